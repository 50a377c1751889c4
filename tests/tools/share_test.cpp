// trivane-share as a file manager runs it: handing the paths to a running window through the
// block and message 0x501, starting the program with the list when no window answers, and
// refusing a selection that does not fit the block.
#include "platform/SharedBlock.h"
#include "platform/WindowMessage.h"
#include "shell/HandOff.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace trivane;

namespace {

QString text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

struct Result {
    int status = -1;
    QString errors;
};

} // namespace

class ShareTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir home;
    QString recordFile;

    // Runs trivane-share in `folder` with the test's runtime and configuration folders, and no
    // display, so that a failure is only written, never shown in a dialog.
    Result share(const QStringList& arguments, const QString& folder) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(text("DISPLAY"));
        environment.remove(text("WAYLAND_DISPLAY"));
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(folder);
        process.start(text(TRIVANE_SHARE_PATH), arguments);
        if (!process.waitForFinished(60000)) {
            return {};
        }
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromUtf8(process.readAllStandardError())};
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

    void handsPathsToTheRunningWindow() {
        platform::WindowMessageReceiver window;
        QVERIFY(window.listen(text(HandOff::windowTitle)));
        QSignalSpy received(&window, &platform::WindowMessageReceiver::messageReceived);

        const Result result = share({text("a b"), text("/tmp/ü;x")}, home.path());
        QCOMPARE(result.status, 0);
        QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, 30000);
        QCOMPARE(received.first().first().toUInt(), quint32(0x501));
        QCOMPARE(HandOff::readBlock(),
                 std::optional<QString>(home.filePath(text("a b")) + text(";/tmp/ü;x")));
        QCOMPARE(recordedArguments(), QStringList{text("<not started>")});
    }

    void startsTheProgramWithTheListWhenNoWindowAnswers() {
        const QString folder = home.path();
        const Result result = share({text("a"), text("sub/../b c"), text("/abs/d")}, folder);
        QCOMPARE(result.status, 0);
        QTRY_COMPARE_WITH_TIMEOUT(QFile::exists(recordFile), true, 30000);
        QCOMPARE(recordedArguments(), QStringList{folder + text("/a;") + folder + text("/b c;/abs/d")});
        QVERIFY(!HandOff::readBlock().has_value());
    }

    void refusesASelectionThatDoesNotFitTheBlock() {
        platform::WindowMessageReceiver window;
        QVERIFY(window.listen(text(HandOff::windowTitle)));
        QSignalSpy received(&window, &platform::WindowMessageReceiver::messageReceived);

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
        QCOMPARE(received.size(), 0);
        QCOMPARE(recordedArguments(), QStringList{text("<not started>")});

        // The longest selection that fits is handed over whole.
        paths = paths.mid(0, 129);
        paths.last().chop(129 * 101 - 1 - 12999);
        QVERIFY(window.listen(text(HandOff::windowTitle)));
        QCOMPARE(share(paths, home.path()).status, 0);
        QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, 30000);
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
