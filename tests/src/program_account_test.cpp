// The Login window of the real program under Xvfb against the reference service: the sign-up
// form's checks and outcomes, sign-in states, sign-out, and "Remember Account" across a restart.
// Each state leaves a screenshot under the build tree.
#include "support/ProgramDriver.h"
#include "support/ServiceProcess.h"
#include "support/TestMain.h"

#include "settings/QMoravelSettings.h"

#include <QSettings>

#include <memory>

using namespace testsupport;

namespace {

// The account the later tests depend on: the "new account" row of signUp() registers it, and the
// sign-in tests use the same pair. Sign-up rows that stop at a check of the form also use this
// address, which leaves it unregistered until that row.
const QString email = QStringLiteral("ann@example.com");
// Thirteen characters with a space in the middle, so it passes the form's minimum of eight.
const QString password = QStringLiteral("correct horse");

} // namespace

// Drives one running program through its navigation bar and Login window, and compares what the
// window shows with what the settings hold. Qt Test runs the private slots in the order they are
// declared, and that order matters: signUp() creates the account, the two tests after the typing
// test sign in with it, and the last one takes the service away. Each slot expects to start signed
// out with the Login window closed, and leaves the program that way. A check that fails inside a
// helper ends only that helper, so the calling slot goes on with the test already marked as
// failed.
class ProgramAccountTest : public QObject {
    Q_OBJECT
private:
    // Declared before the program, so at destruction the program's driver goes first and the
    // service after it. It keeps running through restart(), which is why accounts outlive the
    // program.
    std::unique_ptr<ServiceProcess> service;
    std::unique_ptr<ProgramDriver> program;
    QString shots;

    // An empty `window` is what the shots of the main view pass; shots of a form name
    // "loginWindow".
    void shoot(const QString& name, const QString& window = {}) {
        QVERIFY2(program->grab(shots + QLatin1Char('/') + name + QStringLiteral(".png"), window),
                 qPrintable(program->lastError()));
    }

    QString textOf(const QString& path) { return program->property(path, QStringLiteral("text")).toString(); }

    // Replaces what a field holds by `value`, typed as a user would.
    void fill(const QString& path, const QString& value) {
        // A field that already holds the value is left alone, without even a click. An empty value
        // for an empty field therefore does nothing.
        if (textOf(path) == value)
            return;
        // A click in the middle of a short text puts the cursor after it.
        QVERIFY2(program->click(path), qPrintable(program->lastError()));
        while (!textOf(path).isEmpty()) {
            const int before = textOf(path).size();
            QVERIFY(program->key(QStringLiteral("Backspace")));
            if (textOf(path).size() == before)
                QFAIL(qPrintable(QStringLiteral("cannot clear ") + path));
        }
        // What the field holds afterwards is not compared with `value`, because the address field
        // may drop characters; addressFieldFiltersTyping() depends on that.
        if (!value.isEmpty())
            QVERIFY(program->type(value));
    }

    // `navButton` is looked up inside the navigation bar, while `view` is the name of the form
    // that must appear. Works only while signed out: the bar hides its join button for a signed-in
    // user.
    void openForm(const QString& navButton, const QString& view) {
        QVERIFY2(program->click(QStringLiteral("navigationView/") + navButton),
                 qPrintable(program->lastError()));
        QVERIFY2(program->waitForVisible(view), qPrintable(program->lastError()));
    }

    // Escape reaches the window only while it has the input focus. Waiting until it is hidden
    // keeps the next openForm() from finding the old form still on screen.
    void closeLoginWindow() {
        QVERIFY(program->key(QStringLiteral("Escape")));
        QVERIFY2(program->waitForHidden(QStringLiteral("loginWindow")), qPrintable(program->lastError()));
    }

    // Returns as soon as the form is submitted, without waiting for the outcome. The caller waits
    // for what it expects: an error text, the window closing or the sign-out button. Two buttons
    // are called "loginButton": the one in the navigation bar opens the form, the one in
    // "loginView" submits it.
    void signIn(const QString& id, const QString& secret) {
        openForm(QStringLiteral("loginButton"), QStringLiteral("loginView"));
        fill(QStringLiteral("loginView/emailField"), id);
        fill(QStringLiteral("loginView/passwordField"), secret);
        QVERIFY(program->click(QStringLiteral("loginView/loginButton")));
    }

    // The old program must have quit before the new one starts, so that the new one reads settings
    // the old one has finished with. If quitting fails, the old driver stays in place.
    void restart() {
        QVERIFY2(program->quit(), qPrintable(program->lastError()));
        program = std::make_unique<ProgramDriver>();
        QVERIFY2(program->start(), qPrintable(program->lastError()));
    }

private slots:
    void initTestCase() {
        if (!ProgramDriver::available())
            QSKIP("needs the driven program and an X display (run under xvfb-run)");
        QString error;
        // Started ahead of the program, so the service is already there when the program comes up.
        service = startServiceForProgram(error);
        QVERIFY2(service, qPrintable(error));
        shots = screenshotFolder(QStringLiteral("account"));
        program = std::make_unique<ProgramDriver>();
        QVERIFY2(program->start(), qPrintable(program->lastError()));
        shoot(QStringLiteral("signed-out"));
    }

    // Runs even when initTestCase() skipped or failed early, when there may be no driver yet or no
    // running process to quit.
    void cleanupTestCase() {
        if (program && program->process().state() == QProcess::Running)
            QVERIFY2(program->quit(), qPrintable(program->lastError()));
    }

    // The form's own checks, in their order, and the service's answers; each row starts from a
    // freshly opened form. The last two rows create the account and then try it again.
    void signUp_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("marked"); // the field with the "*", or ""
        // The password and its confirmation are valid here, so only the address can be at fault.
        QTest::newRow("empty address") << ""
                                       << "password1"
                                       << "password1"
                                       << "Input your email id"
                                       << "emailField";
        // The last label, "c", is one letter long; the next row has no dot after the "@" at all.
        // Both get the same message.
        QTest::newRow("one-letter last label") << "ann@example.c"
                                               << "password1"
                                               << "password1"
                                               << "Invalid email format"
                                               << "emailField";
        QTest::newRow("no domain") << "ann@localhost"
                                   << "password1"
                                   << "password1"
                                   << "Invalid email format"
                                   << "emailField";
        // The confirmation is empty too and so equals the password: the message must come from the
        // check for an empty password, not from the comparison.
        QTest::newRow("empty password") << email << ""
                                        << ""
                                        << "Input your password"
                                        << "passwordField";
        // One character short of the minimum of eight, with a matching confirmation so that only
        // the length is wrong.
        QTest::newRow("seven characters") << email << "passwor"
                                          << "passwor"
                                          << "Password must be at least 8 characters long"
                                          << "passwordField";
        // Both entries have nine characters and pass the length check, which leaves the comparison
        // as the only one to fail.
        QTest::newRow("confirmation differs") << email << "password1"
                                              << "password2"
                                              << "Passwords are different"
                                              << "confirmationField";
        // An empty error text marks the row that must succeed and sends signUp() down its dialog
        // branch.
        QTest::newRow("new account") << email << password << password << ""
                                     << "";
        // The same values as the row before, so the form accepts them and the refusal comes from
        // the service. Run alone, without "new account" before it, this row would register the
        // account instead.
        QTest::newRow("existing account") << email << password << password << "Already existing email"
                                          << "emailField";
    }

    void signUp() {
        QFETCH(QString, address);
        QFETCH(QString, secret);
        QFETCH(QString, confirmation);
        QFETCH(QString, error);
        QFETCH(QString, marked);
        openForm(QStringLiteral("joinButton"), QStringLiteral("registerView"));
        QCOMPARE(program->property(QStringLiteral("loginWindow"), QStringLiteral("title")).toString(),
                 QStringLiteral("Register"));
        fill(QStringLiteral("registerView/emailField"), address);
        fill(QStringLiteral("registerView/passwordField"), secret);
        fill(QStringLiteral("registerView/confirmationField"), confirmation);
        QVERIFY(program->click(QStringLiteral("registerView/signupButton")));
        // The row's name becomes the file's name: "new account" gives "sign-up-new-account".
        const QString shot =
            QStringLiteral("sign-up-") +
            QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
        if (error.isEmpty()) {
            ProgramDriver::Dialog dialog;
            QVERIFY2(program->waitForDialog(QStringLiteral("Registered"), &dialog),
                     qPrintable(program->lastError()));
            QCOMPARE(dialog.text, QStringLiteral("You have successfully registered"));
            QVERIFY(
                program->grabDialog(QStringLiteral("Registered"), shots + QLatin1Char('/') + shot + ".png"));
            QVERIFY(program->pressDialogButton(QStringLiteral("Registered"), QStringLiteral("OK")));
            // The same window goes on with the sign-in form.
            QVERIFY2(program->waitForVisible(QStringLiteral("loginView")), qPrintable(program->lastError()));
            QVERIFY(!program->find(QStringLiteral("registerView")).visible);
            QCOMPARE(program->property(QStringLiteral("loginWindow"), QStringLiteral("title")).toString(),
                     QStringLiteral("Login"));
            shoot(QStringLiteral("sign-up-then-login"), QStringLiteral("loginWindow"));
            // Keys go to the window with the input focus, which the closed dialog took along under
            // a display without a window manager: start afresh instead of pressing Escape.
            restart();
            return;
        }
        // Waited for rather than read once, since the answer for an existing account has to come
        // back from the service.
        QVERIFY2(
            program->waitForProperty(QStringLiteral("registerView/errorText"), QStringLiteral("text"), error),
            qPrintable(program->lastError()));
        // Checks the unmarked fields as well: for "seven characters" the password's marker must
        // show and the other two must not.
        for (const char* field : {"emailField", "passwordField", "confirmationField"})
            QCOMPARE(
                program->find(QStringLiteral("registerView/%1/marker").arg(QLatin1String(field))).visible,
                marked == QLatin1String(field));
        shoot(shot, QStringLiteral("loginWindow"));
        closeLoginWindow();
    }

    // While typing, the address field takes only what can still become an address.
    void addressFieldFiltersTyping() {
        openForm(QStringLiteral("joinButton"), QStringLiteral("registerView"));
        // The space and the "<" are dropped as they are typed, so 22 characters leave 20 in the
        // field.
        fill(QStringLiteral("registerView/emailField"), QStringLiteral("ann smith@exa<mple.com"));
        QCOMPARE(textOf(QStringLiteral("registerView/emailField")), QStringLiteral("annsmith@example.com"));
        closeLoginWindow();
    }

    void signInStates() {
        QMoravelSettings::instance()->sync();
        // Checked in the form: the service is never asked.
        signIn(email, QString());
        QVERIFY2(program->waitForProperty(QStringLiteral("loginView/errorText"), QStringLiteral("text"),
                                          QStringLiteral("Input your password")),
                 qPrintable(program->lastError()));
        QVERIFY(program->find(QStringLiteral("loginView/passwordField/marker")).visible);
        shoot(QStringLiteral("sign-in-empty-password"), QStringLiteral("loginWindow"));
        closeLoginWindow();

        // The account exists by now, so the password alone is wrong. The message does not say
        // which of the two was.
        signIn(email, QStringLiteral("wrong password"));
        QVERIFY2(program->waitForProperty(QStringLiteral("loginView/errorText"), QStringLiteral("text"),
                                          QStringLiteral("Wrong email or password")),
                 qPrintable(program->lastError()));
        QCOMPARE(textOf(QStringLiteral("loginView/emailField")), email); // remembered
        QCOMPARE(textOf(QStringLiteral("loginView/passwordField")), QString());
        shoot(QStringLiteral("sign-in-wrong"), QStringLiteral("loginWindow"));
        closeLoginWindow();

        signIn(email, password);
        QVERIFY2(program->waitForHidden(QStringLiteral("loginWindow")), qPrintable(program->lastError()));
        QVERIFY2(program->waitForVisible(QStringLiteral("navigationView/logoutButton")),
                 qPrintable(program->lastError()));
        QCOMPARE(textOf(QStringLiteral("navigationView/userIdText")), email);
        QVERIFY(program->find(QStringLiteral("navigationView/myDeviceTab")).visible);
        QVERIFY(!program->find(QStringLiteral("navigationView/joinButton")).visible);
        shoot(QStringLiteral("signed-in"));

        // Signed out while on My Devices: back to Send/Receive, not a view without its tab.
        QVERIFY(program->click(QStringLiteral("navigationView/myDeviceTab")));
        QVERIFY2(program->waitForVisible(QStringLiteral("myDeviceView")), qPrintable(program->lastError()));
        QVERIFY(program->click(QStringLiteral("navigationView/logoutButton")));
        // Signing out takes effect some time after the click; once the join button is back, the
        // tab can be checked without waiting.
        QVERIFY2(program->waitForVisible(QStringLiteral("navigationView/joinButton")),
                 qPrintable(program->lastError()));
        QVERIFY(!program->find(QStringLiteral("navigationView/myDeviceTab")).visible);
        QVERIFY2(program->waitForHidden(QStringLiteral("myDeviceView")), qPrintable(program->lastError()));
        QVERIFY(program->find(QStringLiteral("transferView")).visible);
        QCOMPARE(storedSetting(QStringLiteral("userId")).toString(),
                 email); // remembered for the next sign-in
    }

    // Signed in with "Remember Account" the program comes back signed in with the address filled
    // in; without it, nothing of the account is kept.
    void rememberAccountAcrossARestart() {
        // The box is left as the form shows it; further down it is found ticked.
        signIn(email, password);
        QVERIFY2(program->waitForVisible(QStringLiteral("navigationView/logoutButton")),
                 qPrintable(program->lastError()));
        restart();
        QVERIFY2(program->waitForVisible(QStringLiteral("navigationView/logoutButton")),
                 qPrintable(program->lastError()));
        QCOMPARE(textOf(QStringLiteral("navigationView/userIdText")), email);
        shoot(QStringLiteral("restart-remembered"));
        QVERIFY(program->click(QStringLiteral("navigationView/logoutButton")));
        QVERIFY(program->waitForVisible(QStringLiteral("navigationView/loginButton")));

        openForm(QStringLiteral("loginButton"), QStringLiteral("loginView"));
        QCOMPARE(textOf(QStringLiteral("loginView/emailField")), email);
        QCOMPARE(
            program->property(QStringLiteral("loginView/rememberBox"), QStringLiteral("checked")).toBool(),
            true);
        // The form is filled step by step here because signIn() would submit it with no chance to
        // clear the box first. The address is already filled in, so only the password is typed.
        QVERIFY(program->click(QStringLiteral("loginView/rememberBox")));
        QVERIFY(program->waitForProperty(QStringLiteral("loginView/rememberBox"), QStringLiteral("checked"),
                                         false));
        shoot(QStringLiteral("sign-in-not-remembered"), QStringLiteral("loginWindow"));
        fill(QStringLiteral("loginView/passwordField"), password);
        QVERIFY(program->click(QStringLiteral("loginView/loginButton")));
        QVERIFY2(program->waitForVisible(QStringLiteral("navigationView/logoutButton")),
                 qPrintable(program->lastError()));
        // Signing in without the box also erases the address that the earlier sign-in had stored,
        // so the next start finds neither an account nor an address.
        QCOMPARE(storedSetting(QStringLiteral("userId")).toString(), QString());
        QCOMPARE(storedSetting(QStringLiteral("rememberUser")).toBool(), false);

        restart();
        QVERIFY2(program->waitForVisible(QStringLiteral("navigationView/loginButton")),
                 qPrintable(program->lastError()));
        QVERIFY(!program->find(QStringLiteral("navigationView/logoutButton")).visible);
        openForm(QStringLiteral("loginButton"), QStringLiteral("loginView"));
        QCOMPARE(textOf(QStringLiteral("loginView/emailField")), QString());
        QCOMPARE(textOf(QStringLiteral("loginView/passwordField")), QString());
        shoot(QStringLiteral("restart-not-remembered"), QStringLiteral("loginWindow"));
        closeLoginWindow();
    }

    // Runs last: the service goes away.
    void signInWithoutTheService() {
        service.reset();
        // The address and password are the ones that worked before, so the error can only come
        // from the service being gone. It has its own text, distinct from the one for a wrong
        // password, and the window stays open.
        signIn(email, password);
        QVERIFY2(program->waitForProperty(QStringLiteral("loginView/errorText"), QStringLiteral("text"),
                                          QStringLiteral("Server Error! Please try again")),
                 qPrintable(program->lastError()));
        QVERIFY(program->find(QStringLiteral("loginWindow")).visible);
        shoot(QStringLiteral("sign-in-no-service"), QStringLiteral("loginWindow"));
        closeLoginWindow();
    }
};

TRIVANE_QTEST_MAIN(ProgramAccountTest)
#include "program_account_test.moc"
