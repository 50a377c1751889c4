// The Settings window of the real program under Xvfb: every control written to the settings
// store, read back by a restarted program, and the log-on start entry following its box.
#include "support/ProgramDriver.h"
#include "support/ServiceProcess.h"
#include "support/TestMain.h"
#include "support/X11Windows.h"

#include "bridge/QUserTask.h"
#include "settings/QMoravelSettings.h"

#include "task/BaseTask.h"

#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

using namespace testsupport;

namespace {

const QString email = QStringLiteral("ann@example.com");
const QString password = QStringLiteral("correct horse");

// On Linux GenericConfigLocation is $XDG_CONFIG_HOME, or ~/.config when that is unset, which gives
// for example ~/.config/autostart/Trivane.desktop. The test and the program must resolve the same
// folder for the checks on this file to mean anything.
QString autostartEntry() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/Trivane.desktop");
}

struct Box {
    const char* name; // objectName in the settings view
    const char* key;  // the setting it writes
};
// Each box is clicked once, in this order, and must end up opposite to how it was found. The key
// also indexes the expected values, so it has to be unique. "runStartUp" is the one key that is
// checked through the autostart file instead of the store.
const Box boxes[] = {
    {"overwriteBox", "enableOverwriting"}, {"preserveTimeBox", "preserveFileTime"},
    {"discoverableBox", "enableSearch"},   {"hiddenNamesBox", "allowHiddenNames"},
    {"runStartUpBox", "runStartUp"},       {"trayBox", "useSystemTray"},
};

} // namespace

// One long case runs over two runs of the program, because the second run is compared with what
// the first one was told. Members are destroyed in reverse order of declaration, so the driver
// goes before the service that its program talks to.
class ProgramSettingsTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<ServiceProcess> service;
    // Replaced half-way through the case by a second driver, which is the restarted program.
    std::unique_ptr<ProgramDriver> program;
    QString shots;
    // Only the path is used: the "downloads" folder below it is never created, and the view is
    // compared with the text alone.
    QTemporaryDir folder;
    // Null when no trayer executable is found; the case then expects useSystemTray to be off after
    // the restart.
    std::unique_ptr<QProcess> trayHost;

    // A failed QVERIFY2 in a helper returns from the helper only. The case is marked as failed,
    // but its next statement still runs.
    void shoot(const QString& name, const QString& window = {}) {
        QVERIFY2(program->grab(shots + QLatin1Char('/') + name + QStringLiteral(".png"), window),
                 qPrintable(program->lastError()));
    }

    QString textOf(const QString& path) { return program->property(path, QStringLiteral("text")).toString(); }
    bool checked(const QString& path) { return program->property(path, QStringLiteral("checked")).toBool(); }

    void typeInto(const QString& path, const QString& value) {
        QVERIFY2(program->click(path), qPrintable(program->lastError()));
        // Backspace removes one character per round and the text is read again each time, so
        // "Desk" takes four presses. The guard stops the loop after 200 presses if the field never
        // becomes empty.
        for (int guard = 200; !textOf(path).isEmpty() && guard > 0; --guard)
            QVERIFY(program->key(QStringLiteral("Backspace")));
        // Fails when the guard ran out or when text was left behind the cursor, before the new
        // value could be mixed with the old one.
        QCOMPARE(textOf(path), QString());
        QVERIFY(program->type(value));
    }

    void openSettings() {
        QVERIFY2(program->click(QStringLiteral("settingButton")), qPrintable(program->lastError()));
        QVERIFY2(program->waitForVisible(QStringLiteral("settingView")), qPrintable(program->lastError()));
        // Typing goes to the window with the input focus, which nothing gives a new window here.
        QVERIFY(ProgramDriver::waitUntil([] { return focusWindowTitled(QStringLiteral("Setting")); }));
        QTest::qWait(200);
    }

    bool runStartUpWritten() {
        // The start-up entry is not kept in the settings file: the entry itself is the setting.
        return QFile::exists(autostartEntry());
    }

private slots:
    void initTestCase() {
        if (!ProgramDriver::available())
            QSKIP("needs the driven program and an X display (run under xvfb-run)");
        service = std::make_unique<ServiceProcess>();
        QVERIFY2(service->started(), qPrintable(service->errors));
        useService(*service);
        QMoravelSettings* settings = QMoravelSettings::instance();
        // Starts from off, so that the later click on trayBox turns the setting on and a value of
        // true has to survive the restart.
        settings->setUseSystemTray(false);
        settings->setProfileName(QStringLiteral("Desk"));
        // Signed in, so that the "User" group shows.
        QUserTask user;
        user.signup(email, password);
        // Sign-up runs as a task in the background; the macro keeps the event loop turning until
        // the task exists and has stopped running.
        QTRY_VERIFY_WITH_TIMEOUT(user.task() && !user.task()->isRunning(), programTimeoutMs);
        // Delivers the events still queued from the sign-up before the sign-in begins.
        QCoreApplication::sendPostedEvents();
        user.signin(email, password);
        QTRY_COMPARE_WITH_TIMEOUT(user.state(), QStringLiteral("logon"), programTimeoutMs);
        // The program is a separate process that reads the store when it starts, so the profile
        // name, the tray choice and the account must be written out before start().
        settings->sync();
        shots = screenshotFolder(QStringLiteral("settings"));
        // Without a tray area the program turns "close to tray" off at start-up; a tray host keeps
        // the setting as the box left it.
        if (const QString trayer = QStandardPaths::findExecutable(QStringLiteral("trayer"));
            !trayer.isEmpty()) {
            trayHost = std::make_unique<QProcess>();
            trayHost->start(trayer, QStringList());
        }
        program = std::make_unique<ProgramDriver>();
        QVERIFY2(program->start(), qPrintable(program->lastError()));
    }

    void cleanupTestCase() {
        // Qt Test calls this even after initTestCase skipped or failed, so the driver may be null,
        // or its program may already have ended.
        if (program && program->process().state() == QProcess::Running)
            QVERIFY2(program->quit(), qPrintable(program->lastError()));
        if (trayHost) {
            trayHost->terminate();
            trayHost->waitForFinished(10000);
        }
    }

    void everyControlSurvivesARestart() {
        // A precondition for the start-up box: with an entry left from an earlier run, the click
        // would remove it instead of creating it.
        QVERIFY(!runStartUpWritten());
        openSettings();
        QCOMPARE(textOf(QStringLiteral("settingView/profileField")), QStringLiteral("Desk"));
        QCOMPARE(textOf(QStringLiteral("settingView/userIdField")), email);
        QCOMPARE(textOf(QStringLiteral("settingView/passwordField")), password);
        shoot(QStringLiteral("settings-start"), QStringLiteral("confWindow"));

        // The curly apostrophe, the spaces and the ampersand must come through typing, storing and
        // loading unchanged. fromUtf8 decodes the literal, whose apostrophe is outside ASCII.
        typeInto(QStringLiteral("settingView/profileField"), QString::fromUtf8("Ann’s desk & more"));
        QVERIFY(program->key(QStringLiteral("Return")));
        QVERIFY2(program->waitForProperty(QStringLiteral("navigationView/profileNameText"),
                                          QStringLiteral("text"), QString::fromUtf8("Ann’s desk & more")),
                 qPrintable(program->lastError()));

        // Hidden names from a sender stay refused until the user asks for them.
        QVERIFY(!checked(QStringLiteral("settingView/hiddenNamesBox")));
        // Maps each setting key to the state its box was left in. The tray box is found unticked,
        // for example, so wanted["useSystemTray"] becomes true.
        QMap<QString, bool> wanted;
        for (const Box& box : boxes) {
            const QString path = QStringLiteral("settingView/") + QLatin1String(box.name);
            // Read before the click, since the expected state is the negation of this one.
            const bool before = checked(path);
            QVERIFY2(program->click(path), qPrintable(program->lastError()));
            QVERIFY2(program->waitForProperty(path, QStringLiteral("checked"), !before),
                     qPrintable(program->lastError()));
            wanted[QLatin1String(box.key)] = !before;
        }
        // The store is checked only after all boxes were clicked, so a later box that overwrote an
        // earlier setting would show. Another process does the writing, hence the polling instead
        // of a single look.
        for (const Box& box : boxes) {
            if (qstrcmp(box.key, "runStartUp") == 0)
                QVERIFY(ProgramDriver::waitUntil(
                    [&] { return runStartUpWritten() == wanted[QLatin1String(box.key)]; }));
            else
                QVERIFY(ProgramDriver::waitUntil([&] {
                    return storedSetting(QLatin1String(box.key)).toBool() == wanted[QLatin1String(box.key)];
                }));
        }
        QVERIFY(QFile(autostartEntry()).open(QIODevice::ReadOnly));

        // A new password: refused below 8 characters, else sent, and stored once the service took it.
        QVERIFY(program->click(QStringLiteral("settingView/changeButton")));
        QVERIFY(program->waitForVisible(QStringLiteral("settingView/okButton")));
        // Pressing "change" empties the field, so the next text is typed without clearing it
        // first.
        QCOMPARE(textOf(QStringLiteral("settingView/passwordField")), QString());
        QVERIFY(program->type(QStringLiteral("short")));
        QVERIFY(program->click(QStringLiteral("settingView/okButton")));
        QVERIFY(program->waitForVisible(QStringLiteral("settingView/passwordError")));
        shoot(QStringLiteral("settings-password-refused"), QStringLiteral("confWindow"));
        // Goes through typeInto because the refused "short" may still stand in the field and would
        // otherwise become part of the new password.
        typeInto(QStringLiteral("settingView/passwordField"), QStringLiteral("new password"));
        QVERIFY(program->click(QStringLiteral("settingView/okButton")));
        // The change button coming back marks the end of editing. The item that carried the
        // refusal now carries the success message.
        QVERIFY(program->waitForVisible(QStringLiteral("settingView/changeButton")));
        QCOMPARE(textOf(QStringLiteral("settingView/passwordError")),
                 QStringLiteral("The password was changed."));
        QCOMPARE(textOf(QStringLiteral("settingView/passwordField")), QStringLiteral("new password"));
        shoot(QStringLiteral("settings-changed"), QStringLiteral("confWindow"));

        // Folders are chosen in a dialog of the system's; the view shows what the store holds.
        QVERIFY2(program->quit(), qPrintable(program->lastError()));
        const QString downloads = folder.path() + QStringLiteral("/downloads");
        // The program has quit by now, so nothing else writes the store. The first sync() takes in
        // what the program saved, and the second one writes the path out before the restart.
        QMoravelSettings::instance()->sync();
        QMoravelSettings::instance()->setDownloadPath(downloads);
        QMoravelSettings::instance()->sync();
        // The new driver is constructed before the assignment destroys the old one, whose program
        // has already quit.
        program = std::make_unique<ProgramDriver>();
        QVERIFY2(program->start(), qPrintable(program->lastError()));

        openSettings();
        QCOMPARE(textOf(QStringLiteral("settingView/profileField")), QString::fromUtf8("Ann’s desk & more"));
        QCOMPARE(textOf(QStringLiteral("navigationView/profileNameText")),
                 QString::fromUtf8("Ann’s desk & more"));
        QCOMPARE(textOf(QStringLiteral("settingView/passwordField")), QStringLiteral("new password"));
        QCOMPARE(textOf(QStringLiteral("settingView/downloadPathField")), downloads);
        if (!trayHost)
            wanted[QStringLiteral("useSystemTray")] = false;
        // The box name is passed as the message, so a failure says which box lost its state.
        for (const Box& box : boxes)
            QVERIFY2(checked(QStringLiteral("settingView/") + QLatin1String(box.name)) ==
                         wanted[QLatin1String(box.key)],
                     box.name);
        shoot(QStringLiteral("settings-after-restart"), QStringLiteral("confWindow"));

        // Unticking "run at start-up" removes the entry again.
        QVERIFY(program->click(QStringLiteral("settingView/runStartUpBox")));
        QVERIFY(ProgramDriver::waitUntil([&] { return !runStartUpWritten(); }));
        QVERIFY(program->click(QStringLiteral("settingView/trayBox")));
        QVERIFY(ProgramDriver::waitUntil(
            [&] { return storedSetting(QStringLiteral("useSystemTray")).toBool() == false; }));
    }
};

// The class has Q_OBJECT and is declared in a source file, so the moc output has to be included
// after it.
TRIVANE_QTEST_MAIN(ProgramSettingsTest)
#include "program_settings_test.moc"
