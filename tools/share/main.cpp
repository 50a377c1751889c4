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

#include <cstdio>
#include <memory>
#include <unistd.h>

using namespace trivane;

namespace {

constexpr char usage[] = "usage: trivane-share PATH... | --help | --version\n"
                         "Shares the files and folders with Trivane: the running program starts sending\n"
                         "them, or the program is started with them.\n";

// A file manager runs us without a terminal: then nobody reads our standard error, and failures
// are shown in a dialog as well.
bool showsDialogs() {
    const bool hasDisplay =
        !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    return hasDisplay && !isatty(STDERR_FILENO);
}

// The application object; replaced by one that can show a dialog only when one is needed.
std::unique_ptr<QCoreApplication> application;

int fail(const QString& message, int& argc, char** argv) {
    std::fprintf(stderr, "trivane-share: %s\n", qUtf8Printable(message));
    if (showsDialogs()) {
        application.reset();
        application = std::make_unique<QApplication>(argc, argv);
        QMessageBox::warning(nullptr, QStringLiteral("Error"), message);
    }
    return 1;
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
    // Hidden windows count: a program closed to the tray is still found.
    if (const auto window = platform::findWindow(QString::fromLatin1(HandOff::windowTitle))) {
        QString error;
        if (!HandOff::writeBlock(joined, &error)) {
            return fail(QStringLiteral("Cannot hand the files over: %1").arg(error), argc, argv);
        }
        if (!window->post({platform::Message::FilesHandedOver, 0, 0})) {
            return fail(QStringLiteral("Trivane did not take the files; please try again."), argc, argv);
        }
        window->setForeground();
        return 0;
    }
    // The paths travel as one argument of their own; no shell ever reads them.
    const QString program = programPath();
    if (!QProcess::startDetached(program, joined.isEmpty() ? QStringList() : QStringList{joined})) {
        return fail(QStringLiteral("Cannot start %1.").arg(program), argc, argv);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const int status = run(argc, argv);
    application.reset();
    return status;
}
