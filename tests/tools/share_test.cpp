// trivane-share as a file manager runs it: handing the paths to a running window through the
// block and message 0x501 and saying what the window answered, starting the program and then
// handing them over when no window answers, and refusing a selection that does not fit the block.
#include "platform/SharedBlock.h"
#include "platform/WindowMessage.h"
#include "shell/HandOff.h"

#include <QAbstractNativeEventFilter>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using namespace trivane;

namespace {

QString text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

struct Result {
    int status = -1;
    QString errors;
    QString output;
};

// The program's side of the hand-off: answers 0x501 with `answer` and counts the messages.
class AnsweringFilter : public QAbstractNativeEventFilter {
public:
    explicit AnsweringFilter(qint64 answer) : answer_(answer) { qApp->installNativeEventFilter(this); }
    ~AnsweringFilter() override { qApp->removeNativeEventFilter(this); }
    bool nativeEventFilter(const QByteArray& type, void* message, long* result) override {
        if (type != platform::nativeEventType ||
            static_cast<platform::WindowMessage*>(message)->message != platform::Message::FilesHandedOver) {
            return false;
        }
        ++handOffs;
        *result = long(answer_);
        return true;
    }
    int handOffs = 0;

private:
    qint64 answer_;
};

} // namespace

class ShareTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir home;
    QString recordFile;

    // Runs trivane-share in `folder` with the test's runtime and configuration folders, and no
    // display, so that a failure is only written, never shown in a dialog. This process's events
    // are handled meanwhile (its window answers), and `meanwhile` is called between them.
    Result share(const QStringList& arguments, const QString& folder,
                 const std::function<void()>& meanwhile = {}) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(text("DISPLAY"));
        environment.remove(text("WAYLAND_DISPLAY"));
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(folder);
        process.start(text(TRIVANE_SHARE_PATH), arguments);
        QDeadlineTimer deadline(150000);
        while (!process.waitForFinished(20)) {
            if (deadline.hasExpired() || process.state() == QProcess::NotRunning) {
                return {};
            }
            QCoreApplication::processEvents();
            if (meanwhile) {
                meanwhile();
            }
        }
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromUtf8(process.readAllStandardError()),
                QString::fromUtf8(process.readAllStandardOutput())};
    }

    // What the recording stand-in for the program was started with, one argument a line.
    QStringList recordedArguments() {
        QFile file(recordFile);
        if (!file.open(QIODevice::ReadOnly)) {
            return {text("<not started>")};
        }
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private slots:
    void initTestCase() {
        QVERIFY(home.isValid());
        QDir(home.path()).mkpath(text("runtime"));
        QDir(home.path()).mkpath(text("config/Vellmark"));
        QFile::setPermissions(home.filePath(text("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", home.filePath(text("runtime")).toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath(text("config")).toUtf8());

        // The installation names the program to start; here a script that records its arguments.
        recordFile = home.filePath(text("started-with"));
        const QString program = home.filePath(text("program"));
        QFile script(program);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > %1.part\n"
                                    "mv %1.part %1\n")
                         .arg(recordFile)
                         .toUtf8());
        script.close();
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile config(home.filePath(text("config/Vellmark/Trivane.conf")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(QStringLiteral("[General]\nexepath=%1\n").arg(program).toUtf8());
    }

    void init() {
        platform::SharedBlock::remove();
        QFile::remove(recordFile);
    }
    void cleanup() { platform::SharedBlock::remove(); }

    // The tool's exit status and line follow the window's answer.
    void saysWhatTheRunningWindowAnswered_data() {
        QTest::addColumn<qint64>("answer");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("line");
        QTest::newRow("accepted") << qint64(HandOff::Accepted) << 0 << text("Trivane is sending 2 items.");
        QTest::newRow("busy") << qint64(HandOff::Busy) << 3 << text("busy with another send");
        QTest::newRow("nothing to send") << qint64(HandOff::NothingToSend) << 1 << text("did not take");
        QTest::newRow("message unknown") << qint64(0) << 1 << text("did not take");
    }
    void saysWhatTheRunningWindowAnswered() {
        QFETCH(qint64, answer);
        QFETCH(int, status);
        QFETCH(QString, line);
        platform::WindowMessageReceiver window;
        QVERIFY(window.listen(text(HandOff::windowTitle)));
        AnsweringFilter program(answer);

        const Result result = share({text("a b"), text("/tmp/ü;x")}, home.path());
        QCOMPARE(result.status, status);
        QVERIFY2((result.output + result.errors).contains(line), qPrintable(result.output + result.errors));
        QCOMPARE(program.handOffs, 1);
        QCOMPARE(HandOff::readBlock(),
                 std::optional<QString>(home.filePath(text("a b")) + text(";/tmp/ü;x")));
        QCOMPARE(recordedArguments(), QStringList{text("<not started>")});
    }

    // A window that is still starting keeps the message until it can act on it, then answers; one
    // that goes away without answering leaves the tool with a failure, not a success.
    void waitsForAWindowThatIsStillStarting() {
        platform::WindowMessageReceiver window;
        window.hold();
        QVERIFY(window.listen(text(HandOff::windowTitle)));
        AnsweringFilter program(HandOff::Accepted);
        QElapsedTimer started;
        started.start();
        const Result result = share({text("/x")}, home.path(), [&] {
            if (started.elapsed() > 1500) {
                window.release();
            }
        });
        QCOMPARE(result.status, 0);
        QCOMPARE(program.handOffs, 1);
        window.close();

        platform::WindowMessageReceiver closing;
        closing.hold();
        QVERIFY(closing.listen(text(HandOff::windowTitle)));
        started.restart();
        const Result unanswered = share({text("/x")}, home.path(), [&] {
            if (started.elapsed() > 1500) {
                closing.close();
            }
        });
        QCOMPARE(unanswered.status, 1);
        QVERIFY2(unanswered.errors.contains(text("did not answer")), qPrintable(unanswered.errors));
        QCOMPARE(program.handOffs, 1);
    }

    // No window: the program is started without arguments and its window, once there, is handed
    // the list; the answer is the one that counts.
    void startsTheProgramThenHandsItTheListWhenNoWindowAnswers() {
        const QString folder = home.path();
        platform::WindowMessageReceiver window;
        AnsweringFilter program(HandOff::Accepted);
        const Result result = share({text("a"), text("sub/../b c"), text("/abs/d")}, folder, [&] {
            if (QFile::exists(recordFile) && !window.isListening()) {
                QVERIFY(window.listen(text(HandOff::windowTitle)));
            }
        });
        QCOMPARE(result.status, 0);
        QVERIFY2(result.output.contains(text("Trivane started and is sending 3 items.")),
                 qPrintable(result.output + result.errors));
        QCOMPARE(recordedArguments(), QStringList());
        QCOMPARE(program.handOffs, 1);
        QCOMPARE(HandOff::readBlock(),
                 std::optional<QString>(folder + text("/a;") + folder + text("/b c;/abs/d")));
    }

    void refusesASelectionThatDoesNotFitTheBlock() {
        platform::WindowMessageReceiver window;
        QVERIFY(window.listen(text(HandOff::windowTitle)));
        AnsweringFilter program(HandOff::Accepted);

        // 130 paths of 100 characters: 13129 characters joined, 12999 fit.
        QStringList paths;
        for (int i = 0; i < 130; ++i) {
            paths << text("/") + QString(95, QLatin1Char('p')) + QString::asprintf("%04d", i);
        }
        const Result tooMany = share(paths, home.path());
        QCOMPARE(tooMany.status, 1);
        QVERIFY2(tooMany.errors.contains(text("Too many items")), qPrintable(tooMany.errors));
        QVERIFY(!HandOff::readBlock().has_value());

        // Without a window the program is not started with a part of them either.
        window.close();
        QCOMPARE(share(paths, home.path()).status, 1);
        QTest::qWait(200);
        QCOMPARE(program.handOffs, 0);
        QCOMPARE(recordedArguments(), QStringList{text("<not started>")});

        // The longest selection that fits is handed over whole.
        paths = paths.mid(0, 129);
        paths.last().chop(129 * 101 - 1 - 12999);
        QVERIFY(window.listen(text(HandOff::windowTitle)));
        QCOMPARE(share(paths, home.path()).status, 0);
        QCOMPARE(program.handOffs, 1);
        QCOMPARE(HandOff::readBlock()->size(), 12999);
    }

    void withoutPathsPrintsUsage() {
        const Result result = share({}, home.path());
        QCOMPARE(result.status, 2);
        QVERIFY(result.errors.contains(text("usage: trivane-share PATH...")));
    }
};

QTEST_GUILESS_MAIN(ShareTest)
#include "share_test.moc"
