// main() of a QtTest suite: private XDG folders for configuration, data and
// runtime files (and no session bus unless the test runs inside one), then
// the application object and the test class.
#pragma once

#include <QApplication>
#include <QStringList>
#include <QTest>

#include <initializer_list>

namespace testsupport {

// Points XDG_CONFIG_HOME, XDG_CONFIG_DIRS, XDG_DATA_HOME, XDG_RUNTIME_DIR and the
// download folder at folders under a fresh temporary folder; returns it.
QString isolateUserFolders();
// Removes what isolateUserFolders made.
void removeUserFolders(const QString& root);
// `status`, or 1 after printing them when a service stopped at the end of the suite did not end
// cleanly (see ServiceProcess).
int failOnServiceProblems(int status);

// A list of texts written as Latin-1 literals.
inline QStringList texts(std::initializer_list<const char*> items) {
    QStringList list;
    for (const char* item : items)
        list.append(QString::fromLatin1(item));
    return list;
}

} // namespace testsupport

#define TRIVANE_QTEST_MAIN(TestClass)                                                                        \
    int main(int argc, char** argv) {                                                                        \
        const QString folders = testsupport::isolateUserFolders();                                           \
        int status = 0;                                                                                      \
        {                                                                                                    \
            QApplication app(argc, argv);                                                                    \
            TestClass test;                                                                                  \
            status = QTest::qExec(&test, argc, argv);                                                        \
        }                                                                                                    \
        testsupport::removeUserFolders(folders);                                                             \
        return testsupport::failOnServiceProblems(status);                                                   \
    }
