// trivane-share PATH...: hands files and folders to the running program, or starts the program
// with them. File-manager menus run it with the chosen paths.
#include "platform/WindowMessage.h"
#include "shell/HandOff.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QSettings>

#include <QDeadlineTimer>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>

#include <cstdio>
#include <memory>
#include <unistd.h>

using namespace trivane;

namespace {

constexpr char usage[] =
    "usage: trivane-share PATH... | --help | --version\n"
    "Shares the files and folders with Trivane: the running program starts sending them, or the\n"
    "program is started and then given them. Waits for the program's answer:\n"
    "  exit 0  the program took the files and sends them\n"
    "  exit 1  the files could not be handed over (the program did not start or did not answer)\n"
    "  exit 2  wrong usage\n"
    "  exit 3  the program is busy with another send and did not take the files\n";

// Exit statuses besides 0 and the usage's 2.
constexpr int failed = 1;
constexpr int busy = 3;

// How long the program may take to answer: one that is still starting answers once it is ready,
// which can include a keyring read.
constexpr int answerTimeoutMs = 120000;
// How long a program started here may take before its window can be found.
constexpr int startTimeoutMs = 60000;

// A file manager runs us without a terminal: then nobody reads our standard error, and failures
// are shown in a dialog as well.
bool showsDialogs() {
    const bool hasDisplay =
        !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    return hasDisplay && !isatty(STDERR_FILENO);
}

// The application object; replaced by one that can show a dialog only when one is needed.
std::unique_ptr<QCoreApplication> application;

int fail(const QString& message, int& argc, char** argv, int status = failed) {
    std::fprintf(stderr, "trivane-share: %s\n", qUtf8Printable(message));
    if (showsDialogs()) {
        application.reset();
        application = std::make_unique<QApplication>(argc, argv);
        QMessageBox::warning(nullptr, QStringLiteral("Error"), message);
    }
    return status;
}

// The program to start: the installation's "exepath" setting when there is one, else the
// program beside this tool, else the one on the search path.
QString programPath() {
    QSettings settings(QStringLiteral("Vellmark"), QStringLiteral("Trivane"));
    const QString configured = settings.value(QStringLiteral("exepath")).toString();
    if (!configured.isEmpty()) {
        return configured;
    }
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/trivane");
    return QFileInfo(beside).isExecutable() ? beside : QStringLiteral("trivane");
}

int run(int& argc, char** argv) {
    application = std::make_unique<QCoreApplication>(argc, argv);
    QStringList paths;
    {
        QStringList arguments = application->arguments().mid(1);
        if (!arguments.isEmpty() && arguments.first() == QLatin1String("--")) {
            arguments.removeFirst();
        } else if (!arguments.isEmpty() && (arguments.first() == QLatin1String("--help") ||
                                            arguments.first() == QLatin1String("-h"))) {
            std::fputs(usage, stdout);
            return 0;
        } else if (!arguments.isEmpty() && arguments.first() == QLatin1String("--version")) {
            std::fputs("trivane-share " TRIVANE_VERSION "\n", stdout);
            return 0;
        }
        if (arguments.isEmpty()) {
            std::fputs(usage, stderr);
            return 2;
        }
        // The program may run in another folder: hand over paths that mean the same there.
        for (const QString& argument : arguments) {
            paths << QDir::cleanPath(QDir::current().absoluteFilePath(argument));
        }
    }
    const QString joined = HandOff::joinPaths(paths);
    // Refused as a whole rather than cut, so that no chosen file is silently left out.
    if (!HandOff::fitsBlock(joined)) {
        return fail(QStringLiteral("Too many items are selected to share at once (%1 characters of "
                                   "paths, at most %2 fit). Please select fewer items.")
                        .arg(joined.size())
                        .arg(platform::SharedBlock::longestText),
                    argc, argv);
    }
    const QString title = QString::fromLatin1(HandOff::windowTitle);
    // Hidden windows count: a program closed to the tray is still found.
    std::unique_ptr<platform::WindowTarget> window = platform::findWindow(title);
    bool started = false;
    if (!window) {
        // Started bare, then handed the files like a running program: whichever instance ends up
        // running answers for them, also when another start won the race to run.
        const QString program = programPath();
        if (!QProcess::startDetached(program, {})) {
            return fail(QStringLiteral("Trivane is not running and %1 cannot be started.").arg(program), argc,
                        argv);
        }
        started = true;
        const QDeadlineTimer deadline(startTimeoutMs);
        while (!(window = platform::findWindow(title)) && !deadline.hasExpired()) {
            QThread::msleep(100);
        }
        if (!window) {
            return fail(QStringLiteral("Trivane was started but did not come up; the files were not "
                                       "handed over."),
                        argc, argv);
        }
    }
    // One hand-off at a time: the block holds one list, and each answer must be about its own.
    QLockFile turn(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) +
                   QStringLiteral("/Trivane.hand-off.lock"));
    turn.setStaleLockTime(0); // a holder waits for its answer as long as it takes; only its end frees it
    if (!turn.tryLock(answerTimeoutMs)) {
        return fail(QStringLiteral("Another hand-off to Trivane does not finish; the files were not "
                                   "handed over."),
                    argc, argv);
    }
    QString error;
    if (!HandOff::writeBlock(joined, &error)) {
        return fail(QStringLiteral("Cannot hand the files over: %1").arg(error), argc, argv);
    }
    const std::optional<qint64> answer =
        window->request({platform::Message::FilesHandedOver, 0, 0}, answerTimeoutMs);
    window->setForeground();
    const int count = int(paths.size());
    switch (answer.value_or(0)) {
    case HandOff::Accepted:
        std::printf("trivane-share: %s\n",
                    qUtf8Printable(QStringLiteral("Trivane %1 %2 %3.")
                                       .arg(started ? QStringLiteral("started and is sending")
                                                    : QStringLiteral("is sending"))
                                       .arg(count)
                                       .arg(count == 1 ? QStringLiteral("item") : QStringLiteral("items"))));
        return 0;
    case HandOff::Busy:
        return fail(QStringLiteral("Trivane is busy with another send and did not take the files; "
                                   "please share them again when it has finished."),
                    argc, argv, busy);
    default:
        return fail(answer ? QStringLiteral("Trivane did not take the files; please try again.")
                           : QStringLiteral("Trivane did not answer; the files were not handed over."),
                    argc, argv);
    }
}

} // namespace

int main(int argc, char** argv) {
    const int status = run(argc, argv);
    application.reset();
    return status;
}
