// The real program under Xvfb against the reference service: its window, a
// second start, starting hidden for the tray, and quitting on the window message.
#include "support/ServiceProcess.h"
#include "support/TestMain.h"

#include "platform/WindowMessage.h"
#include "settings/QMoravelSettings.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>

#include <memory>

using namespace testsupport;
using namespace trivane::platform;

namespace {

// Both xwininfo and findWindow look the window up by this text, so it must equal the program's
// window title.
const QString title = QStringLiteral("Trivane Desktop");
constexpr int startTimeoutMs = 60000;

// "IsViewable", "IsUnMapped", ...; empty when there is no such window.
QString mapState() {
    QProcess info;
    info.start(QStringLiteral("xwininfo"), {QStringLiteral("-name"), title});
    info.waitForFinished(10000);
    // The line "  Map State: IsViewable" is trimmed, loses the ten characters of "Map State:" and
    // is trimmed again, which leaves "IsViewable".
    for (const QByteArray& line : info.readAllStandardOutput().split('\n'))
        if (line.trimmed().startsWith("Map State:"))
            return QString::fromLatin1(line.trimmed().mid(10).trimmed());
    return {};
}

// Every round runs xwininfo anew, so the wait can outlast timeoutMs by the length of one such
// call.
bool waitForMapState(const QString& wanted, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (mapState() == wanted)
            return true;
        QTest::qWait(100);
    }
    return false;
}

// Returns without waiting for the program to come up; callers wait for its window instead. The
// caller owns the process, and destroying a QProcess kills a program that still runs, so a failed
// case leaves none behind.
std::unique_ptr<QProcess> startProgram(const QStringList& arguments) {
    auto program = std::make_unique<QProcess>();
    // Starts from a copy of the test's own environment, which keeps DISPLAY, and then forces the
    // X11 platform whatever the test itself runs with.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    program->setProcessEnvironment(environment);
    program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program->start(QStringLiteral(TRIVANE_PROGRAM_PATH), arguments);
    return program;
}

// An answer does not mean the window is visible: a program hidden for the tray is found as well,
// which is why callers check the map state afterwards.
bool windowAnswers(int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (findWindow(title))
            return true;
        QTest::qWait(100);
    }
    return false;
}

// The state is looked at first because waitForFinished() returns false for a process that has
// already ended.
bool ends(QProcess& process, int timeoutMs) {
    return process.state() == QProcess::NotRunning || process.waitForFinished(timeoutMs);
}

} // namespace

// The service and the tray host are shared by all cases, while each case starts its own program
// and ends it through quit(). The tray setting is written before each start, since it decides
// whether the window stays hidden.
class ProgramTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<ServiceProcess> service;
    std::unique_ptr<QProcess> trayHost;

    // Ends the program through the window message and checks that it quits cleanly.
    void quit(QProcess& program) {
        QVERIFY(postWindowMessage(title, Message::Quit));
        QVERIFY(ends(program, startTimeoutMs));
        // An exit code means something only after a normal exit, so a crash is ruled out first.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }

private slots:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs an X display (run under xvfb-run)");
        if (QStandardPaths::findExecutable(QStringLiteral("xwininfo")).isEmpty())
            QSKIP("needs xwininfo");
        service = std::make_unique<ServiceProcess>();
        QVERIFY2(service->started(), qPrintable(service->errors));
        useService(*service);
        // A tray area, so that a program started for the tray may stay hidden.
        if (const QString trayer = QStandardPaths::findExecutable(QStringLiteral("trayer"));
            !trayer.isEmpty()) {
            trayHost = std::make_unique<QProcess>();
            trayHost->start(trayer, QStringList());
        }
    }

    void cleanupTestCase() {
        if (trayHost) {
            trayHost->terminate();
            trayHost->waitForFinished(10000);
        }
    }

    void windowAppearsAndASecondStartBringsItUp() {
        QMoravelSettings::instance()->setUseSystemTray(true);
        auto program = startProgram({QStringLiteral("--tray")});
        QVERIFY(windowAnswers(startTimeoutMs));
        QVERIFY(waitForMapState(QStringLiteral("IsUnMapped"), startTimeoutMs));

        // The second process has to hand over and end with 0 while the first keeps running; the
        // window of the first goes from IsUnMapped to IsViewable.
        auto second = startProgram({QStringLiteral("/some/file;/another")});
        QVERIFY(ends(*second, startTimeoutMs));
        QCOMPARE(second->exitCode(), 0);
        QVERIFY(waitForMapState(QStringLiteral("IsViewable"), startTimeoutMs));
        QCOMPARE(program->state(), QProcess::Running);
        quit(*program);
    }

    void startsHiddenOnlyForTheTray_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("useSystemTray");
        QTest::addColumn<QString>("state");
        // Staying hidden takes both the option and the tray setting. The other two rows each leave
        // one of them out and expect a visible window.
        QTest::newRow("-t with a tray") << QStringList{"-t"} << true << "IsUnMapped";
        QTest::newRow("--tray without a tray") << QStringList{"--tray"} << false << "IsViewable";
        QTest::newRow("no option") << QStringList{} << true << "IsViewable";
    }

    void startsHiddenOnlyForTheTray() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, useSystemTray);
        QFETCH(QString, state);
        QMoravelSettings::instance()->setUseSystemTray(useSystemTray);
        auto program = startProgram(arguments);
        QVERIFY(windowAnswers(startTimeoutMs));
        QVERIFY(waitForMapState(state, startTimeoutMs));
        quit(*program);
        // An empty state means that no window with this title is left, so the next row cannot
        // mistake an old window for its own.
        QCOMPARE(mapState(), QString());
    }
};

TRIVANE_QTEST_MAIN(ProgramTest)
#include "program_test.moc"
