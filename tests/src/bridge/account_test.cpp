// The account, device-list, nearby, key and version-check objects against the reference service.
#include "support/ServiceProcess.h"
#include "support/TestMain.h"

#include "bridge/PeerDevice.h"
#include "bridge/QDeleteKeyTask.h"
#include "bridge/QGetDeviceListTask.h"
#include "bridge/QSearchNearbyTask.h"
#include "bridge/QUpdateDeviceTask.h"
#include "bridge/QUserTask.h"
#include "settings/QMoravelSettings.h"

#include "task/BaseTask.h"
#include "task/DeviceRecord.h"

#include <QSignalSpy>
#include <QTcpServer>

using namespace testsupport;

namespace {
// Upper limit for a single wait, in milliseconds. The waits end as soon as their condition holds,
// so a passing run doesn't take this long.
constexpr int timeoutMs = 60000;
const QString password = QStringLiteral("correct horse");
} // namespace

// Qt Test runs the slots in the order they are declared, and later ones build on earlier ones: the
// sign-in slots need the account that the first row of signUpStates creates. Moving a slot, or
// running one alone, changes what it finds on the service.
class AccountTest : public QObject {
    Q_OBJECT
private:
    // One service process serves all the slots, so accounts made in one slot are still there in
    // the next.
    std::unique_ptr<ServiceProcess> service;

    // Runs `start` on `task` and waits for its task's end.
    template <class Start> void runToEnd(QMoravelTask& task, Start start) {
        // Has to create the worker before it returns, or refuse nothing: if `task()` stays null,
        // the wait below runs into its timeout. On failure the wait leaves just this helper, and
        // the calling slot goes on to its own checks.
        start();
        QTRY_VERIFY_WITH_TIMEOUT(task.task() && !task.task()->isRunning(), timeoutMs);
        // The last report was queued before the worker ended: deliver it.
        QCoreApplication::sendPostedEvents();
    }

private slots:
    void initTestCase() {
        // The version given here is the one that versionCheckTellsOfANewerRequiredVersion expects
        // to be told.
        service = std::make_unique<ServiceProcess>(
            QStringList{QStringLiteral("--required-version"), QStringLiteral("9.0.0")});
        // A failure in initTestCase makes Qt Test skip the remaining slots, so they don't run
        // against a service that isn't there.
        QVERIFY2(service->started(), qPrintable(service->errors));
        useService(*service);
    }

    void signUpStates_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("state");
        QTest::newRow("new account") << "ann@example.com" << password << "done";
        QTest::newRow("existing account") << "ann@example.com" << password << "error_exist";
        QTest::newRow("short password") << "bob@example.com"
                                        << "abc"
                                        << "error_pass";
        QTest::newRow("unusable id") << "a b" << password << "error";
    }

    void signUpStates() {
        QFETCH(QString, id);
        // Hides the file's `password` constant, so the lambda below signs up with the password of
        // the row, "abc" in the third one.
        QFETCH(QString, password);
        QFETCH(QString, state);
        QUserTask task;
        QCOMPARE(task.state(), QStringLiteral("ready"));
        runToEnd(task, [&] { task.signup(id, password); });
        QCOMPARE(task.state(), state);
    }

    void signInStates() {
        QMoravelSettings* settings = QMoravelSettings::instance();
        settings->setRememberUser(true);
        QUserTask task;
        QCOMPARE(task.userId(), QString());

        // An empty id is refused inside the call, without a worker. runToEnd can't be used here,
        // since it would wait for a task that doesn't come.
        task.signin(QString(), password);
        QCOMPARE(task.state(), QStringLiteral("error_wrong"));
        QVERIFY(!task.task());

        runToEnd(task,
                 [&] { task.signin(QStringLiteral("ann@example.com"), QStringLiteral("wrong password")); });
        QCOMPARE(task.state(), QStringLiteral("error_wrong"));
        // After a wrong password the id stays stored but the password does not.
        QVERIFY(!settings->logon());
        QCOMPARE(settings->userPassword(), QString());
        QCOMPARE(settings->userId(), QStringLiteral("ann@example.com"));

        // Created after the failed attempt, so it counts signals of the successful sign-in alone.
        QSignalSpy userIdChanged(&task, &QUserTask::userIdChanged);
        runToEnd(task, [&] { task.signin(QStringLiteral("ann@example.com"), password); });
        QCOMPARE(task.state(), QStringLiteral("logon"));
        QVERIFY(settings->logon());
        QVERIFY(userIdChanged.count() >= 1);
        QCOMPARE(task.userId(), QStringLiteral("ann@example.com"));
        QCOMPARE(settings->userPassword(), password);

        // Takes effect within the call, so nothing is waited for. The id stays stored after
        // signing out; just the password and the signed-in state go.
        task.signout();
        QVERIFY(!settings->logon());
        QCOMPARE(settings->userPassword(), QString());
        QCOMPARE(settings->userId(), QStringLiteral("ann@example.com"));
    }

    void signInWithoutRememberingKeepsNothingStored() {
        QMoravelSettings* settings = QMoravelSettings::instance();
        settings->setRememberUser(false);
        QUserTask task;
        runToEnd(task, [&] { task.signin(QStringLiteral("ann@example.com"), password); });
        QCOMPARE(task.state(), QStringLiteral("logon"));
        QVERIFY(settings->logon());
        QCOMPARE(settings->userId(), QString());
        QCOMPARE(settings->userPassword(), QString());
        // Puts back the setting that signInStates had made, for the slots that follow.
        settings->setRememberUser(true);
    }

    void deviceListStartsWithTheChooserRow() {
        QGetDeviceListTask task;
        QSignalSpy changed(&task, &QGetDeviceListTask::deviceModelChanged);
        runToEnd(task, [&] { task.start(); });
        const QList<QObject*> items = task.deviceModel().value<QList<QObject*>>();
        // Also guards the two index accesses below. More rows are allowed.
        QVERIFY2(items.size() >= 2, "the chooser row and this device");
        QCOMPARE(items[0]->property("display").toString(), QStringLiteral("(Select Remote Device)"));
        QCOMPARE(items[0]->property("deviceId").toString(), QString());
        QCOMPARE(items[1]->property("deviceId").toString(), QMoravelSettings::instance()->deviceId());
        QCOMPARE(task.state(), QStringLiteral("ready")); // no transfer handling
        // Exact, because runToEnd has already delivered the reports still queued when the worker
        // ended.
        QCOMPARE(changed.count(), 2);
    }

    void nearbySearchEmptiesTheListAtOnce() {
        QSearchNearbyTask task;
        QSignalSpy changed(&task, &QSearchNearbyTask::peerDeviceModelChanged);
        task.start();
        // No events have been processed since `start`, so this signal was sent from inside the
        // call.
        QCOMPARE(changed.count(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!task.task()->isRunning(), timeoutMs);
        // The worker can end before its last report is delivered, so the second signal needs a
        // wait of its own.
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 2, timeoutMs);
        // Indexes outside the list, below or above, give an empty string.
        QCOMPARE(task.getDeviceId(-1), QString());
        QCOMPARE(task.getProfileName(1000), QString());
    }

    // A second start while a search runs is refused and leaves the list and its views alone. The
    // first search waits on a service that takes the connection and never answers.
    void refusedNearbySearchChangesNothing() {
        QTcpServer silent;
        // No port is given, so the system picks a free one, which `serverPort` reports below. The
        // system completes incoming connections to a listening socket even though the test doesn't
        // accept them.
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        QMoravelSettings* settings = QMoravelSettings::instance();
        const QString address = settings->serverAddr();
        settings->setServerAddr(QStringLiteral("127.0.0.1:%1").arg(silent.serverPort()));
        {
            // The inner block ends the task while `silent` is still listening and before the real
            // address is put back.
            QSearchNearbyTask task;
            QSignalSpy changed(&task, &QSearchNearbyTask::peerDeviceModelChanged);
            task.start();
            QCOMPARE(changed.count(), 1);
            // Without a search still running, the second start would be a normal one and the check
            // after it would prove nothing.
            QVERIFY(task.task()->isRunning());
            task.start();
            QCOMPARE(changed.count(), 1);
            task.cancel();
        }
        settings->setServerAddr(address);
    }

    void peerDeviceDisplay_data() {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("display");
        QTest::newRow("named") << "Ann"
                               << "laptop"
                               << "Ann (laptop)";
        // An empty profile name gives the chooser's text even though the device has a name, so the
        // profile name alone decides.
        QTest::newRow("no profile name") << ""
                                         << "laptop"
                                         << "(Select Remote Device)";
    }

    void peerDeviceDisplay() {
        QFETCH(QString, profile);
        QFETCH(QString, device);
        QFETCH(QString, display);
        Moravel::DeviceRecord record;
        record.profileName = profile.toStdWString();
        record.deviceName = device.toStdString();
        record.deviceId = "d1";
        record.osType = "Linux";
        PeerDevice peer(record);
        QCOMPARE(peer.display(), display);
        QCOMPARE(peer.deviceId(), QStringLiteral("d1"));
        QCOMPARE(peer.osType(), QStringLiteral("Linux"));
    }

    void versionCheckTellsOfANewerRequiredVersion() {
        // The parts are compared as numbers: 9 is less than 10, whereas as text "0.9.27" would
        // sort after "0.10.0". Equal versions don't count as older.
        QVERIFY(QUpdateDeviceTask::isOlder(QStringLiteral("0.9.27"), QStringLiteral("0.10.0")));
        QVERIFY(!QUpdateDeviceTask::isOlder(QStringLiteral("0.9.27"), QStringLiteral("0.9.27")));
        QUpdateDeviceTask task;
        QSignalSpy versionChanged(&task, &QUpdateDeviceTask::versionChanged);
        task.start(true);
        QTRY_COMPARE_WITH_TIMEOUT(versionChanged.count(), 1, timeoutMs);
        QCOMPARE(versionChanged.at(0).at(0).toString(), QStringLiteral("9.0.0"));
    }

    void deletingAnUnknownKeyEnds() {
        QDeleteKeyTask task;
        runToEnd(task, [&] { task.start(QStringLiteral("123456")); });
        // The state stays empty for a deletion, even of a key that doesn't exist, so it can't be
        // used to tell how the deletion went.
        QCOMPARE(task.state(), QString());
    }
};

TRIVANE_QTEST_MAIN(AccountTest)
#include "account_test.moc"
