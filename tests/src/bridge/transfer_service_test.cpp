// The send and receive objects against the reference service, with
// trivane-cli on the other side.
#include "support/Files.h"
#include "support/ServiceProcess.h"
#include "support/TestMain.h"

#include "bridge/QDeleteKeyTask.h"
#include "bridge/QDownloadTask.h"
#include "bridge/QUploadTask.h"
#include "settings/QMoravelSettings.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <unistd.h>
#include <vector>

using namespace testsupport;

namespace {

// An upper limit for each wait, not a delay: the waits return as soon as their condition holds, so
// a long limit costs time only when a test fails.
constexpr int transferTimeoutMs = 60000;

// waitForFinished is false for a process whose end was already seen.
bool ends(QProcess& process, int timeoutMs) {
    return process.state() == QProcess::NotRunning || process.waitForFinished(timeoutMs);
}

// Every state text the bridge takes, in order.
class StateRecorder : public QObject {
public:
    // Repeats are folded because setState() emits on each write: wait, wait, transfer is recorded
    // as wait, transfer. The state held before the connection is not recorded. Passing `this` as
    // context ends the connection with the recorder, which the tests declare after the task and
    // which is therefore destroyed first.
    explicit StateRecorder(QMoravelTask& task) {
        connect(&task, &QMoravelTask::stateChanged, this, [this, &task] {
            if (states.isEmpty() || states.constLast() != task.state())
                states.append(task.state());
        });
    }
    QStringList states;
};

// What a piece of code writes to standard output.
class StdoutCapture {
public:
    // Redirects descriptor 1 itself rather than the stdio stream, so output is caught whichever
    // library call writes it. The flush comes first, so that text buffered earlier still goes to
    // the real output and not into the capture.
    StdoutCapture() {
        std::fflush(stdout);
        saved_ = ::dup(1);
        file_ = std::tmpfile();
        ::dup2(::fileno(file_), 1);
    }
    // Puts the real output back and returns the captured text. Nothing else restores descriptor 1,
    // so each capture needs exactly one call; a second would use closed handles.
    QByteArray finish() {
        // Must run while descriptor 1 still leads to the temporary file, or buffered text would
        // end up in the real output.
        std::fflush(stdout);
        ::dup2(saved_, 1);
        ::close(saved_);
        // The duplicated descriptor shares its file position with file_, so after the writes it
        // stands at the end and reading would find nothing.
        std::rewind(file_);
        QByteArray text;
        char buffer[256];
        while (size_t n = std::fread(buffer, 1, sizeof(buffer), file_))
            text.append(buffer, int(n));
        // Closing also deletes the file, as std::tmpfile() promises.
        std::fclose(file_);
        return text;
    }

private:
    // A duplicate of the original descriptor 1, kept open so that finish() can put it back.
    int saved_ = -1;
    FILE* file_ = nullptr;
};

} // namespace

// The slots run in the order of their declaration and build on each other. They share one service
// process, one temporary folder and the settings singleton: the first send registers the device
// and writes the files under /send that later slots send again. Moving a slot ahead of it, or
// running one alone, takes away that ground.
class TransferServiceTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<ServiceProcess> service;
    QTemporaryDir folder;

private slots:
    // The service must be up before useService() is given it. The download path is moved into the
    // temporary folder, so that received files vanish with it.
    void initTestCase() {
        service = std::make_unique<ServiceProcess>();
        QVERIFY2(service->started(), qPrintable(service->errors));
        useService(*service);
        QMoravelSettings::instance()->setDownloadPath(folder.path() + QStringLiteral("/received"));
    }

    void firstSendRegistersTheDeviceAndRunsToDone() {
        QMoravelSettings* settings = QMoravelSettings::instance();
        // Holds only while nothing has registered a device yet, which is why this slot comes
        // first.
        QVERIFY(settings->deviceId().isEmpty());
        const QString root = folder.path() + QStringLiteral("/send");
        // Sizes of 100, 200 and 700 bytes add up to the 1000 checked below, and a different letter
        // in each file would reveal contents that were swapped.
        const QList<QByteArray> contents = {QByteArray(100, 'a'), QByteArray(200, 'b'), QByteArray(700, 'c')};
        QList<QObject*> items;
        // The upload needs no special item type: a plain QObject with a "path" property is enough.
        // These live on the stack and outlast the transfer.
        QObject a, b, c;
        QObject* holders[] = {&a, &b, &c};
        for (int i = 0; i < 3; ++i) {
            const QString path = root + QStringLiteral("/file%1.bin").arg(i);
            writeFile(path, contents[i]);
            holders[i]->setProperty("path", path);
            items.append(holders[i]);
        }

        QUploadTask task;
        // Connected before start(), which sets "wait" before it returns; a later recorder would
        // miss that state.
        StateRecorder recorder(task);
        QStringList order; // settings writes and the end, as they happen
        connect(settings, &QMoravelSettings::deviceIdChanged, &task,
                [&] { order << QStringLiteral("deviceId"); });
        connect(settings, &QMoravelSettings::devicePasswordChanged, &task,
                [&] { order << QStringLiteral("devicePassword"); });
        connect(&task, &QTransferTask::finished, &task, [&] { order << QStringLiteral("finished"); });

        task.start(items);
        QCOMPARE(task.state(), QStringLiteral("wait"));
        QCOMPARE(task.key(), QStringLiteral("??????"));
        // The key comes from the service through queued reports, so the wait has to run the event
        // loop.
        QTRY_VERIFY_WITH_TIMEOUT(task.key() != QStringLiteral("??????"), transferTimeoutMs);
        QVERIFY(task.expirationTime() > 0);

        CliClient receiver(*service);
        const QString destination = folder.path() + QStringLiteral("/cli-in");
        // The command-line client can start only now, since it needs the key.
        auto receiving =
            receiver.start({QStringLiteral("receive"), task.key(), QStringLiteral("--to"), destination});
        QTRY_COMPARE_WITH_TIMEOUT(task.state(), QStringLiteral("done"), transferTimeoutMs);
        // The task may be done before the client process has exited, and exitCode() is meaningful
        // only after that.
        QVERIFY(ends(*receiving, transferTimeoutMs));
        QCOMPARE(receiving->exitCode(), 0);

        QCOMPARE(recorder.states, texts({"wait", "transfer", "done"}));
        QCOMPARE(task.finishedResult(), QStringLiteral("Done"));
        QCOMPARE(task.totalCount(), 3u);
        QCOMPARE(task.totalSize(), 1000ull);
        QCOMPARE(task.count(), 3u);
        QCOMPARE(task.totalProgress(), 100u);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(readFile(destination + QStringLiteral("/file%1.bin").arg(i)), contents[i]);

        QVERIFY(!settings->deviceId().isEmpty());
        QVERIFY(!settings->devicePassword().isEmpty());
        // Each credential is written once, the id before the password, and both before the end is
        // announced, so a listener to finished() already finds them in the settings.
        QCOMPARE(order, texts({"deviceId", "devicePassword", "finished"}));
    }

    void receiveRunsToDone() {
        const QString source = folder.path() + QStringLiteral("/cli-out/greeting.txt");
        writeFile(source, "hello from the terminal\n");
        CliClient sender(*service);
        auto sending = sender.start({QStringLiteral("send"), QStringLiteral("--json"), source});
        // With --json the sender prints events, and the one named "key" carries the key. An empty
        // result means that it did not come in time, so the client's error output is shown as the
        // reason.
        const QString key = waitForEvent(*sending, QStringLiteral("key"), transferTimeoutMs)
                                .value(QStringLiteral("key"))
                                .toString();
        QVERIFY2(!key.isEmpty(), sending->readAllStandardError().constData());

        QDownloadTask task;
        StateRecorder recorder(task);
        task.start(key);
        QCOMPARE(task.key(), key);
        QTRY_COMPARE_WITH_TIMEOUT(task.state(), QStringLiteral("done"), transferTimeoutMs);
        // The sender can exit only after the download, so its end is awaited second.
        QVERIFY(ends(*sending, transferTimeoutMs));
        QCOMPARE(sending->exitCode(), 0);
        // A download goes straight to "transfer", whereas an upload first stands in "wait" until a
        // receiver comes.
        QCOMPARE(recorder.states, texts({"transfer", "done"}));
        // Only the file's own name arrives under the download path, not the folder it was sent
        // from.
        QCOMPARE(readFile(QMoravelSettings::instance()->downloadPath() + QStringLiteral("/greeting.txt")),
                 QByteArray("hello from the terminal\n"));
    }

    void unknownKeyEndsInWrongKey() {
        QDownloadTask task;
        QSignalSpy finished(&task, &QTransferTask::finished);
        task.start(QStringLiteral("000000"));
        // Waits for the end and not for the state, because "wrong_key" is set by an earlier
        // report; checking afterwards shows that the final report left it alone.
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, transferTimeoutMs);
        QCOMPARE(task.state(), QStringLiteral("wrong_key"));
        QCOMPARE(task.finishedResult(), QString());
    }

    void secondStartWhileRunningIsRefused() {
        const QString path = folder.path() + QStringLiteral("/send/file0.bin");
        QUploadTask task;
        task.sendFilesFromShell(path.toStdWString());
        QTRY_VERIFY_WITH_TIMEOUT(task.key() != QStringLiteral("??????"), transferTimeoutMs);
        const QString firstKey = task.key();

        // Started only after the key has arrived, so the refusal is the only text expected in the
        // capture.
        StdoutCapture output;
        task.sendFilesFromShell(path.toStdWString());
        QCOMPARE(output.finish(), QByteArray("Invalid request! The task is already running \n"));
        // The refused call must leave the running send untouched, with the same key and the same
        // state.
        QCOMPARE(task.key(), firstKey);
        QCOMPARE(task.state(), QStringLiteral("wait"));

        // Forcing replaces it: the old one is cancelled first, its end changes nothing.
        QSignalSpy finished(&task, &QTransferTask::finished);
        // The second argument forces a start over a running task. The empty list is checked before
        // that, so even a forced call leaves the old send running.
        task.start({}, true);
        QCOMPARE(finished.count(), 0); // an empty list does nothing, not even a reset
        QObject item;
        item.setProperty("path", path);
        // The old task's end is counted as soon as start() returns, with no event loop in between,
        // so the forced start waits for the cancel to complete.
        task.start({&item}, true);
        QCOMPARE(finished.count(), 1); // the old task's cancel, before the new task started
        QCOMPARE(task.state(), QStringLiteral("wait"));
        task.cancel();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, transferTimeoutMs);
        // A cancel before any receiver came keeps "wait", as in the table of end states in the
        // progress tests.
        QCOMPARE(task.state(), QStringLiteral("wait"));
    }

    // Keys given up one right after another are all withdrawn, in turn, each with its outcome;
    // a key-mode change resends the same files, also when no list in the window holds them.
    void keysAreWithdrawnInTurnAndAModeChangeResends() {
        const QString path = folder.path() + QStringLiteral("/send/file0.bin");
        std::vector<std::unique_ptr<QUploadTask>> senders;
        QStringList keys;
        for (int i = 0; i < 3; ++i) {
            // Held by pointer, because a QObject can be neither copied nor moved when the vector
            // grows.
            senders.push_back(std::make_unique<QUploadTask>());
            senders.back()->sendFilesFromShell(path.toStdWString());
            QTRY_VERIFY_WITH_TIMEOUT(senders.back()->key() != QStringLiteral("??????"), transferTimeoutMs);
            keys.append(senders.back()->key());
        }
        // A mode change of a handed-over send: a new key for the same file.
        senders.back()->setSecure(true);
        // The key must go back to the question marks here, or the wait below would end at once on
        // the old key. The old key stays in `keys` and still has to be withdrawn, since the
        // restart leaves it valid at the service.
        senders.back()->restart();
        QTRY_VERIFY_WITH_TIMEOUT(senders.back()->key() != QStringLiteral("??????"), transferTimeoutMs);
        QVERIFY(senders.back()->key() != keys.constLast());
        QCOMPARE(senders.back()->state(), QStringLiteral("wait"));

        // All starts are made without waiting for an outcome, so the object has to queue the later
        // keys while the first is being withdrawn.
        QDeleteKeyTask deleting;
        QSignalSpy outcomes(&deleting, &QDeleteKeyTask::keyDeleted);
        for (const QString& key : keys)
            deleting.start(key);
        deleting.start(QStringLiteral("??????")); // a send that never got a key: nothing to withdraw
        // Three outcomes for four starts: the placeholder key produces no signal.
        QTRY_COMPARE_WITH_TIMEOUT(outcomes.count(), 3, transferTimeoutMs);
        for (int i = 0; i < 3; ++i) {
            // The first signal argument is the key and the second whether it was withdrawn, in the
            // order in which the keys were given.
            QCOMPARE(outcomes.at(i).at(0).toString(), keys.at(i));
            QVERIFY(outcomes.at(i).at(1).toBool());
        }
        // None of them can be received any more.
        for (const QString& key : keys) {
            // A new task for each key, so that a "wrong_key" left from the previous one cannot
            // satisfy the wait.
            QDownloadTask receiving;
            receiving.start(key);
            QTRY_COMPARE_WITH_TIMEOUT(receiving.state(), QStringLiteral("wrong_key"), transferTimeoutMs);
        }
        for (auto& sender : senders)
            sender->cancel();
    }

    // Objects are created on the heap so that the test decides when they die. The download is
    // deleted right after its start, the upload after 0, 50 and 100 ms, to meet the worker at
    // different stages.
    void destroyedWhileRunning() {
        const QString path = folder.path() + QStringLiteral("/send/file2.bin");
        for (int i = 0; i < 3; ++i) {
            auto* task = new QDownloadTask();
            task->start(QStringLiteral("000000"));
            delete task; // cancels and joins; nothing may reach it afterwards
            auto* upload = new QUploadTask();
            upload->sendFilesFromShell(path.toStdWString());
            QTest::qWait(i * 50);
            delete upload;
        }
        QTest::qWait(200); // queued calls of the deleted objects would run here
    }

    void authenticationFailureClearsTheUser_data() {
        QTest::addColumn<bool>("rememberUser");
        QTest::newRow("user remembered") << true;
        QTest::newRow("user not remembered") << false;
    }

    // A rejected login turns logon off and clears the password in both rows; the user id survives
    // only if the user is to be remembered.
    void authenticationFailureClearsTheUser() {
        QFETCH(bool, rememberUser);
        QMoravelSettings* settings = QMoravelSettings::instance();
        // The user's settings have to be complete before the token is reset below, because the new
        // credential record is filled from them.
        settings->setRememberUser(rememberUser);
        settings->setUserId(QStringLiteral("nobody@example.com"));
        settings->setUserPassword(QStringLiteral("not the password"));
        settings->setLogon(true);
        QDownloadTask task;
        // A new credential record with the user in it.
        settings->setAuthToken(nullptr);
        QSignalSpy finished(&task, &QTransferTask::finished);
        task.start(QStringLiteral("000000"));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, transferTimeoutMs);
        QCOMPARE(settings->logon(), false);
        QCOMPARE(settings->userPassword(), QString());
        QCOMPARE(settings->userId(), rememberUser ? QStringLiteral("nobody@example.com") : QString());
        QCOMPARE(task.state(), QStringLiteral("error"));
        // Renews the record once more from the cleared settings, so the rejected password is not
        // carried into the next row.
        settings->setAuthToken(nullptr);
    }
};

TRIVANE_QTEST_MAIN(TransferServiceTest)
#include "transfer_service_test.moc"
