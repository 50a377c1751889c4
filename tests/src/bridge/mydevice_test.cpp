// The own-device objects against the reference service, with a second device
// of the same account played by `trivane-cli listen`.
#include "support/Files.h"
#include "support/ServiceProcess.h"
#include "support/TestMain.h"

#include "bridge/QDeleteKeyTask.h"
#include "bridge/QDownloadReqTask.h"
#include "bridge/QGetFileListTask.h"
#include "bridge/QPushKeyTask.h"
#include "bridge/QTaskManager.h"
#include "bridge/QUploadReqTask.h"
#include "bridge/QUploadResTask.h"
#include "bridge/QUploadTask.h"
#include "bridge/QUserTask.h"
#include "settings/QMoravelSettings.h"

#include "task/BaseTask.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace testsupport;

namespace {

constexpr int timeoutMs = 60000;
const QString userId = QStringLiteral("ann@example.com");
const QString password = QStringLiteral("correct horse");

// Returns a copy of the list, but the objects in it are the manager's bridges: a pointer kept from
// here goes stale once its bridge is closed and deleted.
QList<QObject*> tasksOf(const QTaskManager& manager) {
    return manager.taskListModel().value<QList<QObject*>>();
}

// The bridges' console lines ("PushKeyTask ERROR:...") while one is alive.
class ConsoleLines {
public:
    // Starts with an empty list, then takes over Qt's message output and keeps the former handler
    // for the destructor. While the object lives, messages are collected instead of being passed
    // on. Two of these at once would share one list, and the second would empty it.
    ConsoleLines() {
        lines_.clear();
        previous_ = qInstallMessageHandler(&ConsoleLines::record);
    }
    ~ConsoleLines() { qInstallMessageHandler(previous_); }
    QString joined() const { return lines_.join(QLatin1Char('\n')); }

private:
    // Qt takes a plain function pointer as handler, with no object attached; that is why this
    // function and the list it fills are static.
    static void record(QtMsgType, const QMessageLogContext&, const QString& line) { lines_.append(line); }
    static inline QStringList lines_;
    QtMessageHandler previous_ = nullptr;
};

} // namespace

// The slots share one service and one second device, and run in declaration order. The first slot
// does without the second device; the others call startOtherDevice, which does its work once.
// Files that a slot puts into the shared folder stay there for the later ones.
class MyDeviceTest : public QObject {
    Q_OBJECT
private:
    // Members are destroyed in reverse order, so the listening process and the client go before
    // the service they talk to.
    std::unique_ptr<ServiceProcess> service;
    std::unique_ptr<CliClient> other;
    std::unique_ptr<QProcess> listening;
    // Holds the shared folder, this device's own folder and the source files, and is removed
    // together with the test object.
    QTemporaryDir folder;
    QString otherId;
    // Set before the first attempt rather than after it, so a failed setup isn't repeated by each
    // later slot. A repeat would stumble over the account that the first attempt had already
    // created.
    bool otherDeviceTried = false;

    // Kept apart from "/mine", this device's own folder, so a file found in one of them shows
    // which way it travelled.
    QString sharedFolder() const { return folder.path() + QStringLiteral("/other-shared"); }

    // Calls `start`, then runs the event loop until the worker that it created has ended. The
    // worker's last report may still be queued at that moment, so posted events are delivered
    // before the caller looks at state or signals. A failed wait returns from this helper, not
    // from the slot.
    template <class Start> void runToEnd(QMoravelTask& task, Start start) {
        start();
        QTRY_VERIFY_WITH_TIMEOUT(task.task() && !task.task()->isRunning(), timeoutMs);
        QCoreApplication::sendPostedEvents();
    }

    // Signs this process and a CLI device into one account; the CLI then listens.
    void startOtherDevice() {
        // A failed check in this function returns to the calling slot, which would simply go on.
        // The slots therefore check `listening` after the call: it stays null if the setup fails
        // before the listener is started.
        if (otherDeviceTried)
            return;
        otherDeviceTried = true;
        QUserTask user;
        // Signing up comes first because the service starts without this account; both this
        // process and the client then sign in to it.
        runToEnd(user, [&] { user.signup(userId, password); });
        QCOMPARE(user.state(), QStringLiteral("done"));
        runToEnd(user, [&] { user.signin(userId, password); });
        QCOMPARE(user.state(), QStringLiteral("logon"));

        other = std::make_unique<CliClient>(*service);
        auto login = other->start(
            {QStringLiteral("login"), userId, QStringLiteral("--password-fd"), QStringLiteral("0")});
        // The command was told to read the password from descriptor 0, its standard input, so the
        // password doesn't appear among its arguments. Closing the channel ends that input.
        login->write((password + QStringLiteral("\n")).toUtf8());
        login->closeWriteChannel();
        QVERIFY(login->waitForFinished(timeoutMs));
        QVERIFY2(login->exitCode() == 0, login->readAllStandardError().constData());

        QFile credentials(other->home() + QStringLiteral("/trivane/device.json"));
        QVERIFY(credentials.open(QIODevice::ReadOnly));
        // One entry per service, keyed by its address.
        const QJsonObject entries = QJsonDocument::fromJson(credentials.readAll()).object();
        // With exactly one entry, `begin()` below is sure to be the entry for this service.
        QCOMPARE(entries.size(), 1);
        otherId = entries.begin()->toObject().value(QStringLiteral("device_id")).toString();
        QVERIFY(!otherId.isEmpty());
        // With equal ids the later slots would be sending to themselves, not to a second device.
        QVERIFY(otherId != QMoravelSettings::instance()->deviceId());

        QDir().mkpath(sharedFolder());
        listening = other->start(
            {QStringLiteral("listen"), QStringLiteral("--json"), QStringLiteral("--shared"), sharedFolder()});
        // Waits until the client reports that it is listening, so that no slot sends a request
        // before there is someone to answer it.
        QVERIFY2(!waitForEvent(*listening, QStringLiteral("listening"), timeoutMs).isEmpty(),
                 listening->readAllStandardError().constData());
    }

private slots:
    void initTestCase() {
        service = std::make_unique<ServiceProcess>(
            QStringList{QStringLiteral("--push-timeout"), QStringLiteral("2")});
        QVERIFY2(service->started(), qPrintable(service->errors));
        useService(*service);
        // Downloads land in this folder; the manager and download slots compare target paths with
        // it.
        QMoravelSettings::instance()->setMyDirectoryPath(folder.path() + QStringLiteral("/mine"));
    }

    void cleanupTestCase() {
        // Null if the setup didn't get as far as starting the listener. The process is ended here,
        // while the service is still running, and waited for so that it isn't destroyed while
        // running.
        if (listening) {
            listening->terminate();
            listening->waitForFinished(timeoutMs);
        }
    }

    void managerListsNewestFirstAndAnnouncesBeforeStarting() {
        QTaskManager manager;
        QList<QObject*> firstAtSignal;
        QList<bool> startedAtSignal;
        // The lambda runs inside the manager's call, at the moment of the signal. It records which
        // bridge is first in the list and whether that bridge has a worker yet; looking after the
        // call would miss the state in between.
        connect(&manager, &QTaskManager::taskListModelChanged, this, [&] {
            const QList<QObject*> tasks = tasksOf(manager);
            firstAtSignal << (tasks.isEmpty() ? nullptr : tasks.first());
            startedAtSignal << (!tasks.isEmpty() && static_cast<QMoravelTask*>(tasks.first())->task());
        });

        manager.startDownloadRes(QStringLiteral("000001"));
        manager.startUploadRes(QStringLiteral("000002"));
        // The upload was started last, so it is `tasks[0]` and the download is `tasks[1]`. The
        // signals came in the opposite order, which is why the expected list below names
        // `tasks[1]` first.
        const QList<QObject*> tasks = tasksOf(manager);
        QCOMPARE(tasks.size(), 2);
        QCOMPARE(firstAtSignal,
                 (QList<QObject*>{tasks[1], tasks[0]})); // each signal saw its new bridge first
        // At both signals the new bridge was listed but had no worker, so a listener can connect
        // to it before it reports anything.
        QCOMPARE(startedAtSignal, (QList<bool>{false, false}));
        QVERIFY(static_cast<QMoravelTask*>(tasks[0])->task()); // started after the signal

        auto* response = qobject_cast<QUploadResTask*>(tasks[0]);
        QVERIFY(response);
        QCOMPARE(response->getTransferType(), QStringLiteral("my_send_res"));
        QCOMPARE(response->targetPath(), QString());
        QCOMPARE(response->peerDeviceId(), QString()); // no key report has come
        QCOMPARE(tasks[1]->property("targetPath").toString(), folder.path() + QStringLiteral("/mine"));

        // Counts from zero again. With two bridges the valid indexes are 0 and 1, so the three
        // closes below hit nothing; they still send one signal each, making 3, then `close(0)`
        // makes 4 and `clear` makes 5.
        QSignalSpy changed(&manager, &QTaskManager::taskListModelChanged);
        for (int bad : {-1, 2, 100})
            manager.close(bad);
        QCOMPARE(changed.count(), 3);
        QCOMPARE(tasksOf(manager), tasks);

        // Becomes null when the object is destroyed, which lets the test see the deletion without
        // touching a dead pointer.
        QPointer<QObject> closed = tasks[0];
        manager.close(0);
        QCOMPARE(changed.count(), 4);
        // The bridge leaves the list within the call, while the object itself goes some time
        // later.
        QCOMPARE(tasksOf(manager), tasks.mid(1));
        QTRY_VERIFY_WITH_TIMEOUT(closed.isNull(), timeoutMs); // deleted later, its task joined

        manager.clear();
        QCOMPARE(changed.count(), 5);
        QVERIFY(tasksOf(manager).isEmpty());
    }

    void listingOfTheOtherDevice_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("parentItem");
        // Both paths list the top of the shared folder, but "/" brings an extra first item for the
        // parent and "\\" does not.
        QTest::newRow("root") << "\\" << false;
        QTest::newRow("slash") << "/" << true;
    }

    void listingOfTheOtherDevice() {
        QFETCH(QString, path);
        QFETCH(bool, parentItem);
        startOtherDevice();
        QVERIFY(listening);
        // Six bytes with the newline, which is the size checked below. The second row writes the
        // same content again.
        writeFile(sharedFolder() + QStringLiteral("/hello.txt"), "hello\n");
        QDir().mkpath(sharedFolder() + QStringLiteral("/photos"));

        QGetFileListTask task;
        QSignalSpy changed(&task, &QGetFileListTask::fileListModelChanged);
        task.start(otherId, path);
        // Set inside `start`: no events have been processed yet.
        QCOMPARE(task.state(), QStringLiteral("loading"));
        QCOMPARE(task.currentPath(), path);
        // Waits for the state to leave "loading" rather than to reach "done", so a failure shows
        // at once with its own state instead of as a timeout.
        QTRY_VERIFY_WITH_TIMEOUT(task.state() != QStringLiteral("loading"), timeoutMs);
        QCOMPARE(task.state(), QStringLiteral("done"));
        QCOMPARE(changed.count(), 2); // emptied at the start, then filled

        const QList<QObject*> items = task.fileListModel().value<QList<QObject*>>();
        // Gives 2 for "\\" and 3 for "/". This needs the shared folder to hold just these two
        // entries, so the slot has to run before the upload and download slots, which add more to
        // it.
        QCOMPARE(items.size(), 2 + int(parentItem));
        if (parentItem) {
            QCOMPARE(items[0]->property("path").toString(), QStringLiteral("..."));
            QCOMPARE(items[0]->property("isDir").toBool(), true);
        }
        // Sorted by name, so the check doesn't depend on the order in which the other device lists
        // its files. `mid(1)` leaves out the parent item when there is one.
        QMap<QString, QObject*> byName;
        for (QObject* item : items.mid(int(parentItem)))
            byName[QFileInfo(item->property("path").toString()).fileName()] = item;
        QCOMPARE(byName.keys(), (QStringList{QStringLiteral("hello.txt"), QStringLiteral("photos")}));
        QCOMPARE(byName[QStringLiteral("hello.txt")]->property("isDir").toBool(), false);
        QCOMPARE(byName[QStringLiteral("hello.txt")]->property("size").toInt(), 6);
        QCOMPARE(byName[QStringLiteral("photos")]->property("isDir").toBool(), true);
    }

    // A key of this device pushed to the other one arrives there; once deleted, nobody can use it.
    void pushedKeyArrivesAndADeletedKeyIsGone() {
        startOtherDevice();
        QVERIFY(listening);
        const QString source = folder.path() + QStringLiteral("/keyed/note.txt");
        writeFile(source, "pushed\n");
        // A plain object with a "path" property is enough to stand for a chosen file; `start`
        // takes a list of such objects.
        QObject item;
        item.setProperty("path", source);
        QUploadTask upload;
        upload.start({&item});
        QTRY_VERIFY_WITH_TIMEOUT(!upload.key().contains(QLatin1Char('?')), timeoutMs); // "??????" until then
        // The upload stays open, waiting for a receiver, so the key is live while it is pushed.
        QCOMPARE(upload.state(), QStringLiteral("wait"));
        const QString key = upload.key();

        QPushKeyTask push;
        runToEnd(push, [&] { push.pushKey(key, otherId); });
        // The push task's own end doesn't show delivery, so the check reads the key from the other
        // device's output.
        const QJsonObject pushed = waitForEvent(*listening, QStringLiteral("pushed_key"), timeoutMs);
        QCOMPARE(pushed.value(QStringLiteral("key")).toString(), key);

        {
            // Limits the capture to this one push, so lines of the successful push before it can't
            // satisfy the check.
            ConsoleLines console;
            runToEnd(push, [&] { push.pushKey(key, QStringLiteral("no-such-device")); });
            QVERIFY2(console.joined().contains(QLatin1String("ERROR_SEND_KEY_FAILED")),
                     qPrintable(console.joined()));
        }

        // Cancelling ends the upload but leaves the key in place: the deletion below still reports
        // success, whereas a missing key gives ERROR_NO_EXIST_KEY, as the last block shows.
        upload.cancel();
        QTRY_VERIFY_WITH_TIMEOUT(!upload.task()->isRunning(), timeoutMs);
        QDeleteKeyTask deletion;
        {
            ConsoleLines console;
            runToEnd(deletion, [&] { deletion.start(key); });
            QVERIFY2(console.joined().contains(QLatin1String("FINISHED_SUCCESS")),
                     qPrintable(console.joined()));
        }
        auto receive = other->start({QStringLiteral("receive"), key, QStringLiteral("--to"),
                                     folder.path() + QStringLiteral("/late")});
        QVERIFY(receive->waitForFinished(timeoutMs));
        // Both are checked: the command has to fail, and it must not leave the file behind.
        QVERIFY(receive->exitCode() != 0);
        QVERIFY(!QFile::exists(folder.path() + QStringLiteral("/late/note.txt")));
        {
            ConsoleLines console; // a second deletion finds nothing to delete
            runToEnd(deletion, [&] { deletion.start(key); });
            QVERIFY2(console.joined().contains(QLatin1String("ERROR_NO_EXIST_KEY")),
                     qPrintable(console.joined()));
        }
    }

    void uploadThroughTheManagerArrivesIntact() {
        startOtherDevice();
        QVERIFY(listening);
        QByteArray content;
        // The pattern repeats after 251 bytes, an odd prime length, so blocks of a power-of-two
        // size that are lost or swapped change the content. Byte values run from 0 to 250: index 1
        // gives 7, index 36 gives 252 % 251 = 1. Zero bytes are included.
        for (int i = 0; i < 70000; ++i)
            content.append(char(i * 7 % 251));
        const QString source = folder.path() + QStringLiteral("/send/data.bin");
        writeFile(source, content);

        QTaskManager manager;
        manager.startUploadReq(otherId, QStringLiteral("cli"), QStringLiteral("Ann"), QStringLiteral("linux"),
                               {source}, QStringLiteral("\\"));
        // `value(0)` gives a null pointer for an empty list, so a missing bridge fails the check
        // below instead of crashing.
        auto* task = qobject_cast<QUploadReqTask*>(tasksOf(manager).value(0));
        QVERIFY(task);
        QCOMPARE(task->getTransferType(), QStringLiteral("my_send_req"));
        QCOMPARE(task->targetPath(), QStringLiteral("\\"));
        QCOMPARE(task->peerDeviceId(), otherId);
        QCOMPARE(task->peerOSType(), QStringLiteral("linux"));
        // Accepts either final state, so an error ends the wait early and the comparison below
        // reports it.
        QTRY_VERIFY_WITH_TIMEOUT(
            task->state() == QStringLiteral("done") || task->state() == QStringLiteral("error"), timeoutMs);
        QCOMPARE(task->state(), QStringLiteral("done"));
        // "done" is the sender's state, while the file is written by the other process, so the
        // content gets a wait of its own.
        QTRY_COMPARE_WITH_TIMEOUT(readFile(sharedFolder() + QStringLiteral("/data.bin")), content, timeoutMs);
    }

    void downloadThroughTheManagerLandsInMyFolder() {
        startOtherDevice();
        QVERIFY(listening);
        writeFile(sharedFolder() + QStringLiteral("/fetch/wanted.txt"), "wanted\n");

        QTaskManager manager;
        // The peer signal is sent while startDownloadReq is still running. Connecting after the
        // call would miss it, so the list signal, which comes earlier, is used to connect to the
        // new bridge in time.
        QList<QObject*> peerChangedFor;
        connect(&manager, &QTaskManager::taskListModelChanged, this, [&] {
            auto* task = qobject_cast<QDownloadReqTask*>(tasksOf(manager).value(0));
            if (task)
                connect(task, &QMyDeviceTask::peerDeviceChanged, this, [&, task] { peerChangedFor << task; });
        });
        manager.startDownloadReq(otherId, QStringLiteral("cli"), QStringLiteral("Ann"),
                                 QStringLiteral("linux"), {QStringLiteral("/fetch/wanted.txt")});
        auto* task = qobject_cast<QDownloadReqTask*>(tasksOf(manager).value(0));
        QVERIFY(task);
        // Checked without processing events: the signal has come exactly once, within the call.
        QCOMPARE(peerChangedFor, QList<QObject*>{task});
        QCOMPARE(task->getTransferType(), QStringLiteral("my_recv_req"));
        QCOMPARE(task->peerDeviceName(), QStringLiteral("cli"));
        const QString mine = QMoravelSettings::instance()->myDirectoryPath();
        QCOMPARE(task->targetPath(), mine);
        QTRY_VERIFY_WITH_TIMEOUT(
            task->state() == QStringLiteral("done") || task->state() == QStringLiteral("error"), timeoutMs);
        QCOMPARE(task->state(), QStringLiteral("done"));
        // The requested path starts at the other device's shared folder, and the file arrives
        // under its bare name, without "fetch". This process is the receiver, so after "done" the
        // file is read without a further wait.
        QCOMPARE(readFile(mine + QStringLiteral("/wanted.txt")), QByteArray("wanted\n"));
    }
};

// The test class is declared in this source file, so its generated moc code has to be included
// below, after the class.
TRIVANE_QTEST_MAIN(MyDeviceTest)
#include "mydevice_test.moc"
