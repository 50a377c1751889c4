// The real program as a screen reader meets it: its accessibility tree read over AT-SPI (the
// reader accessibility_tree.py) under Xvfb, inside a private session bus with an accessibility bus
// of its own. In each view every shown control has a name and the role a reader announces, the
// icon-only buttons included, and no name speaks of another platform.
#include "support/ProgramDriver.h"
#include "support/ServiceProcess.h"
#include "support/TestMain.h"
#include "support/X11Windows.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <memory>

using namespace testsupport;

namespace {

#ifndef TRIVANE_ACCESSIBILITY_READER
#define TRIVANE_ACCESSIBILITY_READER ""
#endif

struct Node {
    QString role;
    QString name;
    QString description;
    QString window;
    bool showing = false;
};

// What a reader announces for a control: its role and its name.
struct Control {
    const char* role;
    const char* name;
};

// Roles a user acts on: a reader has nothing to say for one without a name.
const QStringList actedOn =
    texts({"push button", "toggle button", "check box", "radio button", "page tab", "text", "password text",
           "combo box", "spin button", "slider", "menu item", "link", "table", "list"});

// What a reader announces as the control's name. Qt gives a password field no name over AT-SPI
// (a name may carry the typed text); a reader announces its description, which says what it asks.
QString spokenName(const Node& node) {
    return node.role == QLatin1String("password text") && node.name.isEmpty() ? node.description : node.name;
}

QString describe(const QList<Node>& tree) {
    QStringList lines;
    for (const Node& node : tree)
        lines.append(QStringLiteral("  %1 [%2] \"%3\" (%4)%5")
                         .arg(node.window, node.role, node.name, node.description,
                              node.showing ? QString() : QStringLiteral(" hidden")));
    return lines.join(QLatin1Char('\n'));
}

} // namespace

class ProgramAccessibilityTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<ServiceProcess> service;
    std::unique_ptr<RootProperty> busAddress;
    std::unique_ptr<ProgramDriver> program;
    QTemporaryDir sources;

    // The accessibility bus's address: asking the session bus for it starts the bus, as a desktop
    // session does for a screen reader.
    static QString accessibilityBus() {
        QDeadlineTimer deadline(programTimeoutMs);
        while (!deadline.hasExpired()) {
            const QDBusMessage reply = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
                QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")));
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
                !reply.arguments().constFirst().toString().isEmpty())
                return reply.arguments().constFirst().toString();
            QTest::qWait(100);
        }
        return {};
    }

    // One reading of the program's tree; empty when the reader failed (reported by `error`).
    QList<Node> readTree(QString& error) {
        QProcess reader;
        reader.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral(TRIVANE_ACCESSIBILITY_READER),
                      QString::number(program->process().processId()), QStringLiteral("30")});
        if (!reader.waitForFinished(programTimeoutMs) || reader.exitStatus() != QProcess::NormalExit ||
            reader.exitCode() != 0) {
            reader.kill();
            error = QString::fromLocal8Bit(reader.readAllStandardError());
            return {};
        }
        QList<Node> tree;
        for (const QByteArray& line : reader.readAllStandardOutput().split('\n')) {
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            if (object.isEmpty())
                continue;
            tree.append({object.value(QStringLiteral("role")).toString(),
                         object.value(QStringLiteral("name")).toString(),
                         object.value(QStringLiteral("description")).toString(),
                         object.value(QStringLiteral("window")).toString(),
                         object.value(QStringLiteral("showing")).toBool()});
        }
        return tree;
    }

    // Reads the tree until every control of `expected` is shown in `window` (a reader sees a view
    // a moment after it appears), then checks every shown control of that window.
    void checkView(const QString& window, std::initializer_list<Control> expected) {
        QList<Node> tree;
        QStringList missing;
        QString error;
        QDeadlineTimer deadline(programTimeoutMs);
        do {
            tree = readTree(error);
            missing.clear();
            for (const Control& control : expected) {
                const bool shown = std::any_of(tree.cbegin(), tree.cend(), [&](const Node& node) {
                    return node.showing && node.window == window &&
                           node.role == QLatin1String(control.role) &&
                           spokenName(node) == QString::fromUtf8(control.name);
                });
                if (!shown)
                    missing.append(QStringLiteral("[%1] \"%2\"")
                                       .arg(QLatin1String(control.role), QString::fromUtf8(control.name)));
            }
        } while (!missing.isEmpty() && !deadline.hasExpired() && (QTest::qWait(250), true));
        QVERIFY2(!tree.isEmpty(), qPrintable(QStringLiteral("no tree read: ") + error));
        if (!missing.isEmpty())
            qInfo().noquote() << "The tree as read:\n" + describe(tree);
        QVERIFY2(missing.isEmpty(),
                 qPrintable(
                     QStringLiteral("not shown in %1: %2").arg(window, missing.join(QStringLiteral(", ")))));
        QStringList unnamed;
        QStringList platformWords;
        for (const Node& node : tree) {
            if (!node.showing || node.window != window)
                continue;
            if (actedOn.contains(node.role) && spokenName(node).trimmed().isEmpty())
                unnamed.append(node.role);
            if (node.name.contains(QLatin1String("Windows")))
                platformWords.append(node.name);
        }
        if (!unnamed.isEmpty())
            qInfo().noquote() << "The tree as read:\n" + describe(tree);
        QVERIFY2(unnamed.isEmpty(), qPrintable(QStringLiteral("shown without a name in %1: %2")
                                                   .arg(window, unnamed.join(QStringLiteral(", ")))));
        QVERIFY2(platformWords.isEmpty(), qPrintable(QStringLiteral("names of another platform: ") +
                                                     platformWords.join(QStringLiteral(", "))));
    }

private slots:
    void initTestCase() {
        if (!ProgramDriver::available())
            QSKIP("needs the driven program and an X display (run under xvfb-run)");
        QVERIFY2(!qEnvironmentVariableIsEmpty("TRIVANE_TEST_SESSION_BUS"),
                 "runs inside a private session bus (with-secret-service.sh)");
        QVERIFY(QFile::exists(QStringLiteral(TRIVANE_ACCESSIBILITY_READER)));
        QString error;
        service = startServiceForProgram(error);
        QVERIFY2(service, qPrintable(error));

        const QString address = accessibilityBus();
        QVERIFY2(!address.isEmpty(), "the accessibility bus did not answer on the session bus");
        // A program finds the bus by the root window's AT_SPI_BUS at once. Asked over the session bus
        // instead, Qt may offer its tree before its connection to the bus is made, and the program
        // is then never listed (it was, in about half of the runs). The X server forgets the
        // property when its last client leaves: the test holds it for the program's whole run.
        busAddress = std::make_unique<RootProperty>("AT_SPI_BUS", address.toUtf8());
        QVERIFY(busAddress->isSet());

        // As with a screen reader running: the program offers its tree.
        qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        program = std::make_unique<ProgramDriver>();
        QVERIFY2(program->start(), qPrintable(program->lastError()));
    }

    void cleanupTestCase() {
        if (program)
            QVERIFY2(program->quit(), qPrintable(program->lastError()));
        program.reset();
        busAddress.reset();
    }

    void sendReceive() {
        checkView(QStringLiteral("Trivane Desktop"), {{"page tab", "Send/Receive"},
                                                      {"page tab", "History"},
                                                      {"push button", "Settings"},
                                                      {"push button", "Add files"},
                                                      {"push button", "Send"},
                                                      {"push button", "Save 24hr"},
                                                      {"text", "Key to receive"},
                                                      {"push button", "Receive"}});
    }

    // The key's view: the key-mode buttons are icons, so are the nearby list's refresh and stop.
    void waitingKey() {
        const QString file = sources.filePath(QStringLiteral("notes.txt"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write("notes\n") == 6);
        out.close();
        QVERIFY(program->drop(QStringLiteral("transferView"), {QUrl::fromLocalFile(file).toString()}));
        QVERIFY(program->waitUntil([&] { return program->find(QStringLiteral("sendButton")).enabled; }));
        QVERIFY(program->click(QStringLiteral("sendButton")));
        QVERIFY2(program->waitForVisible(QStringLiteral("waitView")), qPrintable(program->lastError()));
        checkView(QStringLiteral("Trivane Desktop"), {{"push button", "Number key"},
                                                      {"push button", "Secure key"},
                                                      {"push button", "Search nearby devices again"},
                                                      {"push button", "Cancel"}});
        QVERIFY(program->click(QStringLiteral("cancelWaitButton")));
        QVERIFY2(program->waitForVisible(QStringLiteral("panes")), qPrintable(program->lastError()));
    }

    void history() {
        QVERIFY(program->click(QStringLiteral("historyTab")));
        QVERIFY2(program->waitForVisible(QStringLiteral("historyView")), qPrintable(program->lastError()));
        checkView(QStringLiteral("Trivane Desktop"), {{"page tab", "History"}});
        QVERIFY(program->click(QStringLiteral("transferTab")));
    }

    // The settings: every box says what it does in this platform's words.
    void settings() {
        QVERIFY(program->click(QStringLiteral("settingButton")));
        QVERIFY2(program->waitForVisible(QStringLiteral("settingView")), qPrintable(program->lastError()));
        checkView(QStringLiteral("Setting"),
                  {{"text", "Profile name"},
                   {"check box", "Receive hidden files (names starting with a dot)"},
                   {"text", "Download folder"},
                   {"push button", "Choose the download folder"},
                   {"check box", "Start Trivane when I log in"}});
        QVERIFY(closeWindowTitled(QStringLiteral("Setting")));
        QVERIFY2(program->waitForHidden(QStringLiteral("settingView")), qPrintable(program->lastError()));
    }

    // The sign-in form's fields are named by what they ask for.
    void signIn() {
        QVERIFY(program->click(QStringLiteral("loginButton")));
        QVERIFY2(program->waitForVisible(QStringLiteral("loginView")), qPrintable(program->lastError()));
        checkView(QStringLiteral("Login"),
                  {{"text", "Email Address"}, {"password text", "Password"}, {"push button", "Login"}});
    }
};

TRIVANE_QTEST_MAIN(ProgramAccessibilityTest)
#include "program_accessibility_test.moc"
