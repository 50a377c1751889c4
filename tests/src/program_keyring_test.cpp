// The real program under Xvfb with a real Secret Service (a private gnome-keyring, see
// with-secret-service.sh) and the reference service: what it does with its passwords when the
// keyring is locked, and with a user password the service has stopped taking.
#include "support/Files.h"
#include "support/Keyring.h"
#include "support/ProgramDriver.h"
#include "support/ServiceProcess.h"
#include "support/TestMain.h"

#include "settings/OptionValue.h"
#include "settings/QMoravelSettings.h"
#include "settings/SecretStore.h"

#include "account/ChangeUserTask.h"
#include "account/RegisterUserTask.h"
#include "net/AuthTokenValue.h"
#include "task/StateNames.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <atomic>
#include <memory>

using namespace testsupport;

namespace {

const QString email = QStringLiteral("kim@example.com");
const QString firstPassword = QStringLiteral("first password");
const QString secondPassword = QStringLiteral("second password");
const QRegularExpression digitsKey(QStringLiteral("^[0-9]{6,8}$"));

// Runs a core task as another device of the account would, with a record of its own; whether it
// finished with success.
bool runAsAnotherDevice(Moravel::BaseTask& task, Moravel::AuthTokenValue& record) {
    std::atomic<int> finished{0};
    task.callback = [&](int kind, int code, const void*) {
        if (kind == Moravel::Kind::Finished)
            finished = code;
    };
    task.setAuthToken(&record);
    task.setOptions(OptionValue::instance());
    task.start();
    task.wait();
    return finished == Moravel::Code::FINISHED_SUCCESS;
}

QString stored(const QString& key) {
    QMoravelSettings::instance()->sync();
    return storedSetting(key).toString();
}

} // namespace

class ProgramKeyringTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<ServiceProcess> service;
    std::unique_ptr<ProgramDriver> program;
    QTemporaryDir sources;
    QString shots;

    void start() {
        program = std::make_unique<ProgramDriver>();
        QVERIFY2(program->start(), qPrintable(program->lastError()));
    }

    void quit() { QVERIFY2(program->quit(), qPrintable(program->lastError())); }

    QString textOf(const QString& path) { return program->property(path, QStringLiteral("text")).toString(); }

    void fill(const QString& path, const QString& value) {
        QVERIFY2(program->click(path), qPrintable(program->lastError()));
        while (!textOf(path).isEmpty())
            QVERIFY(program->key(QStringLiteral("Backspace")));
        QVERIFY(program->type(value));
    }

    void signIn(const QString& password) {
        QVERIFY2(program->click(QStringLiteral("navigationView/loginButton")),
                 qPrintable(program->lastError()));
        QVERIFY2(program->waitForVisible(QStringLiteral("loginView")), qPrintable(program->lastError()));
        fill(QStringLiteral("loginView/emailField"), email);
        fill(QStringLiteral("loginView/passwordField"), password);
        QVERIFY(program->click(QStringLiteral("loginView/loginButton")));
        QVERIFY2(program->waitForVisible(QStringLiteral("navigationView/logoutButton")),
                 qPrintable(program->lastError()));
    }

    // Drops a file on the send pane and presses Send; true when a key is shown, false when the
    // send ended in error (backToPanes() then leaves its view).
    bool send() {
        const QString file = sources.filePath(QStringLiteral("note.txt"));
        const QString url = QUrl::fromLocalFile(file).toString();
        if (!program->drop(QStringLiteral("transferView"), {url}) ||
            !program->click(QStringLiteral("sendButton")))
            return false;
        bool keyShown = false, failed = false;
        ProgramDriver::waitUntil([&] {
            keyShown = shownKey(*program).contains(digitsKey);
            failed = program->property(QStringLiteral("transferView"), QStringLiteral("state")).toString() ==
                     QLatin1String("error");
            return keyShown || failed;
        });
        return keyShown;
    }

    void backToPanes() {
        program->grab(shots + QStringLiteral("/after-failed-send.png"));
        QVERIFY(ProgramDriver::waitUntil([&] {
            return program->find(QStringLiteral("panes")).visible ||
                   program->find(QStringLiteral("goMainButton")).visible;
        }));
        if (!program->find(QStringLiteral("panes")).visible)
            QVERIFY2(program->click(QStringLiteral("goMainButton")), qPrintable(program->lastError()));
        QVERIFY2(program->waitForVisible(QStringLiteral("panes")), qPrintable(program->lastError()));
    }

private slots:
    void initTestCase() {
        if (!ProgramDriver::available())
            QSKIP("needs the driven program and an X display (run under xvfb-run)");
        if (qEnvironmentVariableIsEmpty("TRIVANE_TEST_SESSION_BUS"))
            QSKIP("needs a private session bus with a secret service");
        QVERIFY(!keyringLocked());
        QString error;
        service = startServiceForProgram(error);
        QVERIFY2(service, qPrintable(error));
        writeFile(sources.filePath(QStringLiteral("note.txt")), "note\n");
        Moravel::AuthTokenValue other;
        Moravel::RegisterUserTask registering(email.toStdString(), firstPassword.toStdString(),
                                              std::wstring());
        QVERIFY(runAsAnotherDevice(registering, other));
        shots = screenshotFolder(QStringLiteral("keyring"));
        start();
        QVERIFY(ProgramDriver::waitUntil([] { return !stored(QStringLiteral("deviceId")).isEmpty(); }));
        // The device's password went to the keyring, not to the file.
        QVERIFY(ProgramDriver::waitUntil([] {
            return SecretStore::read(
                       QMoravelSettings::instance()->secretName(QStringLiteral("devicePassword")))
                       .status == SecretStore::Status::Ok;
        }));
        QVERIFY(stored(QStringLiteral("dp")).isEmpty());
    }

    // Each case starts with the keyring open, whatever the one before left.
    void init() { QVERIFY(keyringLocked() ? unlockKeyring() : true); }

    void cleanupTestCase() {
        unlockKeyring();
        if (program && program->process().state() == QProcess::Running)
            QVERIFY2(program->quit(), qPrintable(program->lastError()));
    }

    // A start with the keyring locked cannot read the device's password: the program asks for the
    // keyring to be unlocked and keeps the device it is, instead of registering a new one.
    void lockedKeyringKeepsTheDevice() {
        const QString device = stored(QStringLiteral("deviceId"));
        quit();
        QVERIFY(lockKeyring());
        start();
        ProgramDriver::Dialog dialog;
        QVERIFY2(program->waitForDialog(QStringLiteral("Keyring locked"), &dialog),
                 qPrintable(program->lastError()));
        QVERIFY2(dialog.text.contains(QStringLiteral("Unlock the keyring")), qPrintable(dialog.text));
        program->grabDialog(QStringLiteral("Keyring locked"), shots + QStringLiteral("/keyring-locked.png"));
        QCOMPARE(stored(QStringLiteral("deviceId")), device);
        QVERIFY(program->pressDialogButton(QStringLiteral("Keyring locked"), QStringLiteral("Cancel")));
        // A send meanwhile fails without reaching the service, and the question comes again.
        QVERIFY(!send());
        QVERIFY2(program->waitForDialog(QStringLiteral("Keyring locked")), qPrintable(program->lastError()));
        QCOMPARE(stored(QStringLiteral("deviceId")), device);

        QVERIFY(unlockKeyring());
        QVERIFY(program->pressDialogButton(QStringLiteral("Keyring locked"), QStringLiteral("Retry")));
        backToPanes();
        QVERIFY(send());
        QCOMPARE(stored(QStringLiteral("deviceId")), device);
        quit();
        start();
    }

    // Signed out while the keyring is locked: the keyring keeps the old password, but the
    // program's word is that the user signed out, and the next start is signed out too.
    void signOutWhileLockedStaysSignedOut() {
        signIn(firstPassword);
        QVERIFY(lockKeyring());
        QVERIFY(program->click(QStringLiteral("navigationView/logoutButton")));
        QVERIFY2(program->waitForVisible(QStringLiteral("navigationView/loginButton")),
                 qPrintable(program->lastError()));
        quit();
        QVERIFY(unlockKeyring());
        start();
        QVERIFY(send()); // the start-up's own requests have been answered by now
        QVERIFY(program->find(QStringLiteral("navigationView/loginButton")).visible);
        QVERIFY(!program->find(QStringLiteral("navigationView/logoutButton")).visible);
        quit();
        // The keyring's old entry went once it answered again, and no copy stays in the file.
        QCOMPARE(SecretStore::read(QMoravelSettings::instance()->secretName(QStringLiteral("userPassword")))
                     .status,
                 SecretStore::Status::NotFound);
        QVERIFY(!QMoravelSettings::instance()->contains(QStringLiteral("ua")));
        start();
    }

    // A device password written while the keyring refused it (a new registration) is the one the
    // next start uses, not the older one the keyring still holds.
    void passwordWrittenWhileLockedWins() {
        quit();
        QMoravelSettings::instance()->remove(QStringLiteral("deviceId"));
        QMoravelSettings::instance()->sync();
        QVERIFY(lockKeyring());
        start();
        QVERIFY(ProgramDriver::waitUntil([] { return !stored(QStringLiteral("deviceId")).isEmpty(); }));
        const QString device = stored(QStringLiteral("deviceId"));
        quit();
        QVERIFY(!stored(QStringLiteral("dp")).isEmpty()); // the keyring refused it
        QVERIFY(unlockKeyring());
        start();
        QVERIFY(send());
        QCOMPARE(stored(QStringLiteral("deviceId")), device);
        quit();
        QVERIFY(!QMoravelSettings::instance()->contains(QStringLiteral("dp")));
        start();
    }

    // The password changed on another device: the first send is refused with the old password,
    // the program shows the signed-out state, and the next send goes on for the device alone.
    void rejectedPasswordIsDropped() {
        signIn(firstPassword);
        Moravel::AuthTokenValue other;
        other.userId = email.toStdString();
        other.userPassword = firstPassword.toStdString();
        Moravel::ChangeUserTask change(secondPassword.toStdString(), std::wstring());
        QVERIFY(runAsAnotherDevice(change, other));

        QVERIFY(!send());
        QVERIFY2(program->waitForVisible(QStringLiteral("navigationView/loginButton")),
                 qPrintable(program->lastError()));
        backToPanes();
        QVERIFY(send());
        QVERIFY(program->find(QStringLiteral("navigationView/loginButton")).visible);
    }
};

TRIVANE_QTEST_MAIN(ProgramKeyringTest)
#include "program_keyring_test.moc"
