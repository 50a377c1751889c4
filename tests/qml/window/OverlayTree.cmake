# Copies qml/ and images/ into DEST and adds a stand-in for every file of STANDINS that the
# tree does not have yet, so that main.qml loads before all of its views exist.
file(REMOVE_RECURSE ${DEST})
file(COPY ${SOURCE}/qml ${SOURCE}/images DESTINATION ${DEST})
file(GLOB standins ${STANDINS}/*)
foreach(standin ${standins})
  get_filename_component(name ${standin} NAME)
  if(NOT EXISTS ${SOURCE}/qml/content/${name})
    file(COPY ${standin} DESTINATION ${DEST}/qml/content)
  endif()
endforeach()
