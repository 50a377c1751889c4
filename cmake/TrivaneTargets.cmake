# Helpers shared by every component's CMakeLists.

# Our own code builds with all warnings as errors.
function(trivane_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  # GCC 12 reports false maybe-uninitialized warnings inside libstdc++ (std::regex,
  # std::function) once the sanitizers instrument the code.
  if((TRIVANE_SANITIZE OR TRIVANE_TSAN) AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
  endif()
  # GCC warns that ThreadSanitizer does not model std::atomic_thread_fence (used inside Boost.Asio).
  if(TRIVANE_TSAN AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-tsan)
  endif()
endfunction()

# One GoogleTest executable per test source; tests are discovered at build time and carry the
# executable's name as their label (scripts/test picks its ThreadSanitizer run by label).
# Usage: trivane_add_tests(PREFIX name SOURCES a_test.cpp ... LIBS lib ... [DEPENDS program ...])
# DEPENDS names the programs the tests start, built before them.
function(trivane_add_tests)
  cmake_parse_arguments(T "" "PREFIX" "SOURCES;LIBS;SUPPORT;DEPENDS" ${ARGN})
  foreach(src ${T_SOURCES})
    get_filename_component(name ${src} NAME_WE)
    set(exe ${T_PREFIX}_${name})
    add_executable(${exe} ${src} ${T_SUPPORT})
    trivane_warnings(${exe})
    target_link_libraries(${exe} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    if(T_DEPENDS)
      add_dependencies(${exe} ${T_DEPENDS})
    endif()
    gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS ${exe})
  endforeach()
endfunction()
