#include "support/TestMain.h"

#include "support/ServiceProcess.h"

#include <cstdio>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace testsupport {

QString isolateUserFolders() {
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/trivane-qt-XXXXXX"));
    root.setAutoRemove(false);
    const QString path = root.path();
    for (const char* name : {"config", "system-config", "data", "runtime", "downloads"})
        QDir(path).mkpath(QString::fromLatin1(name));
    QFile::setPermissions(path + QStringLiteral("/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(path + QStringLiteral("/config")));
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(path + QStringLiteral("/system-config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(path + QStringLiteral("/data")));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(path + QStringLiteral("/runtime")));
    QFile userDirs(path + QStringLiteral("/config/user-dirs.dirs"));
    if (userDirs.open(QIODevice::WriteOnly))
        userDirs.write("XDG_DOWNLOAD_DIR=\"" + QFile::encodeName(path) + "/downloads\"\n");
    // Tests that want a secret service run inside their own session bus; the
    // others must not reach (or start) the user's.
    // The driven programs these tests start take any free port for their local server, never the
    // fixed ones other tests' programs (or the machine) may hold.
    qputenv("TRIVANE_LOCAL_PORTS", "0");
    if (qEnvironmentVariableIsEmpty("TRIVANE_TEST_SESSION_BUS"))
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(path) + "/no-bus");
    return path;
}

void removeUserFolders(const QString& root) {
    if (!root.isEmpty())
        QDir(root).removeRecursively();
}

int failOnServiceProblems(int status) {
    for (const QString& problem : serviceProblems())
        std::fprintf(stderr, "FAIL: %s\n", qPrintable(problem));
    return serviceProblems().isEmpty() ? status : (status != 0 ? status : 1);
}

} // namespace testsupport
