// FileIO's path and size, and Launcher asking the desktop's file manager over
// D-Bus (a stand-in file manager on a private session bus, see with-secret-service.sh).
#include "support/TestMain.h"

#include "shell/QFileIO.h"
#include "shell/QLauncher.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

// Records the calls a file manager receives.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // One entry per call, with "items" or "folders" telling which slot was reached, so one
    // comparison covers method, arguments and order.
    QStringList calls;
public slots:
    // Exported by name and parameter types, as a string list and a string. Renaming the slot or
    // changing its parameters would keep the calls from arriving.
    void ShowItems(const QStringList& uris, const QString&) {
        calls << QStringLiteral("items ") + uris.join(QLatin1Char(' '));
    }
    void ShowFolders(const QStringList& uris, const QString&) {
        calls << QStringLiteral("folders ") + uris.join(QLatin1Char(' '));
    }
};

class FileUtilitiesTest : public QObject {
    Q_OBJECT
private slots:
    void sizeAndPathOfAFileUrl() {
        QTemporaryDir folder;
        // The spaces and the # need escaping in a URL, where a bare # starts the fragment; path()
        // must return them decoded.
        const QString path = folder.path() + QStringLiteral("/ten bytes #1.txt");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("0123456789");
        // Closing flushes the ten buffered bytes to disk before the size is asked for.
        file.close();

        QFileIO io;
        QSignalSpy changed(&io, &QFileIO::urlChanged);
        io.setUrl(QUrl::fromLocalFile(path));
        QCOMPARE(io.size(), 10);
        QCOMPARE(io.path(), path);
        // setUrl() called from C++ is expected to stay silent.
        QCOMPARE(changed.count(), 0);
    }

    void sizeFailures() {
        QFileIO io;
        // Must be announced before the call, and the test fails if the message never comes. The
        // result -1 keeps a failure apart from an empty file's 0.
        QTest::ignoreMessage(QtDebugMsg, "Empty URL");
        QCOMPARE(io.size(), -1);
        QCOMPARE(io.path(), QString());
        io.setUrl(QUrl::fromLocalFile(QStringLiteral("/no/such/file")));
        QTest::ignoreMessage(QtDebugMsg,
                             QRegularExpression(QStringLiteral("^Failed to open the file: \".+\"$")));
        QCOMPARE(io.size(), -1);
    }

    void launcherAsksTheFileManager() {
        if (qEnvironmentVariableIsEmpty("TRIVANE_TEST_SESSION_BUS"))
            QSKIP("needs a private session bus");
        QDBusConnection bus = QDBusConnection::sessionBus();
        FakeFileManager manager;
        // The object is registered before the service name, so whoever finds the name also finds
        // the object.
        QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager,
                                   QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));

        QLauncher launcher;
        // A folder and a file become one item URL with a single slash between them, the space as
        // %20 and # as %23. Without a file name, the folder itself is shown.
        launcher.openFolder(QStringLiteral("/home/me/My Files/"), QStringLiteral("a #1.txt"));
        launcher.openFolder(QStringLiteral("/home/me/My Files"));
        const QStringList expected = {QStringLiteral("items file:///home/me/My%20Files/a%20%231.txt"),
                                      QStringLiteral("folders file:///home/me/My%20Files")};
        QTRY_COMPARE_WITH_TIMEOUT(manager.calls, expected, 30000);
        bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    }
};

TRIVANE_QTEST_MAIN(FileUtilitiesTest)
#include "file_utilities_test.moc"
