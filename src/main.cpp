// The program's entry point: one instance per user session, the core's
// process-wide facts, the main window, then the event loop.
#include "platform/WindowMessage.h"
#include "settings/QMoravelSettings.h"
#include "shell/CoreSetup.h"
#include "shell/HandOff.h"
#include "shell/SingleApplication.h"
#include "shell/StartupWiring.h"

#include <QCommandLineParser>
#include <QDebug>
#include <QLibraryInfo>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTranslator>

#include <cstdio>
#include <initializer_list>
#include <string_view>

namespace {
constexpr char usage[] =
    "usage: trivane [--tray] [PATH...]\n"
    "Sends files and folders to another device with a short key. The paths given are offered for\n"
    "sending; a second start only brings the running window up.\n"
    "  -t, --tray     start hidden in the system tray (when the setting useSystemTray is on)\n"
    "  -h, --help     show this help\n"
    "  -v, --version  show the name and version\n";

// --help and --version are answered before anything starts: they need no display, no running
// instance and no settings. Returns whether one was.
bool answeredInformation(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (word == "--")
            break;
        if (word == "--help" || word == "-h" || word == "-?") {
            std::fputs(usage, stdout);
            return true;
        }
        if (word == "--version" || word == "-v") {
            std::fputs("trivane " TRIVANE_VERSION "\n", stdout);
            return true;
        }
    }
    return false;
}
} // namespace

int main(int argc, char** argv) {
    if (answeredInformation(argc, argv))
        return 0;
    // Sharp on high-DPI screens: the window is laid out in device-independent pixels and the
    // images come in a size for each scale.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    SingleApplication app(QStringLiteral("Trivane"), argc, argv);
    const QString windowTitle = QString::fromLatin1(trivane::HandOff::windowTitle);
    if (app.isRunning()) {
        // Bring the running window up; this start's command line is not forwarded. The request
        // waits until the window has been shown, so that bringing it forward comes after that.
        if (auto window = trivane::platform::findWindow(windowTitle)) {
            window->send({trivane::platform::Message::ShowWindow, 0, 0});
            window->setForeground();
        }
        return 0;
    }
    // The window can be found from now on, before anything slow (the keyring) is asked: what
    // arrives meanwhile waits, unanswered, until the program can act on it, so that a hand-off
    // or a second start is never lost in between.
    trivane::platform::WindowMessageReceiver messages;
    messages.hold();
    if (!messages.listen(windowTitle))
        qWarning() << "Window messages for" << windowTitle << "cannot be received.";

    QCommandLineParser parser;
    const QCommandLineOption trayOption({QStringLiteral("t"), QStringLiteral("tray")},
                                        QStringLiteral("start in system tray"));
    parser.addOption(trayOption);
    parser.parse(QCoreApplication::arguments());

    setApplicationIdentity();
    handApiKeyToCore();
    installLogSinks();
    describeProgramToCore();

    // The interface's texts in the user's language, when the program carries a translation for it,
    // and Qt's own (the buttons of message boxes and file dialogs, the text fields' menus) from the
    // system's Qt translations when they are installed.
    QTranslator translator;
    if (translator.load(QLocale(), QStringLiteral("trivane"), QStringLiteral("_"), QStringLiteral(":/i18n")))
        app.installTranslator(&translator);
    const QString qtTranslations = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
    for (const char* catalogue : {"qtbase", "qtdeclarative", "qtquickcontrols"}) {
        auto* qtTranslator = new QTranslator(&app);
        if (qtTranslator->load(QLocale(), QString::fromLatin1(catalogue), QStringLiteral("_"),
                               qtTranslations))
            app.installTranslator(qtTranslator);
    }

    StartupWiring wiring;
    wiring.startVersionCheck();
    wiring.registerInterfaceObjects();

    QQmlApplicationEngine engine;
    engine.load(QUrl(QStringLiteral("qrc:/qml/main.qml")));
    if (engine.rootObjects().isEmpty()) {
        qCritical() << "The main window could not be loaded from qrc:/qml/main.qml.";
        return 1;
    }
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
    if (!window) {
        qCritical() << "qrc:/qml/main.qml does not make a window.";
        return 1;
    }
    if (parser.isSet(trayOption) && QMoravelSettings::instance()->useSystemTray()) {
        window->showMinimized();
        window->hide();
    } else {
        window->showNormal();
    }

    wiring.connectAnalytics(window);
    wiring.createTrayMenu();
    wiring.setUpTray(window);
    wiring.installMessageFilter(window);
    wiring.sendCommandLineFiles(parser.positionalArguments());
    wiring.startUpdater();

    // What arrived while starting is handled first, in order, once the event loop runs.
    messages.release();
    const int status = app.exec();
    // The shared send and version-check tasks end here, and the interface's own ones when the
    // engine goes below: no worker runs on into the objects and hooks that go at exit.
    wiring.stopTasks();
    return status;
}
