/*
 * Runs the program as a child process and steers it over a local socket, with one line of JSON for
 * each request and one for its reply. start() launches the process, connects and waits for the
 * main view, and has to succeed before anything else is asked. Commands, item lookups and dialog
 * queries all go through request(), while the waiting methods repeat such queries through
 * waitUntil(). Failures are mostly reported as false, with the reason left in lastError_. quit()
 * drops the connection and checks that the program ends by itself.
 */
#include "support/ProgramDriver.h"

#include "platform/WindowMessage.h"
#include "settings/QMoravelSettings.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

namespace testsupport {

namespace {

#ifndef TRIVANE_DRIVEN_PATH
#define TRIVANE_DRIVEN_PATH ""
#endif

// quit() addresses the window by this title, so it has to match the one the program shows.
const QString windowTitle = QStringLiteral("Trivane Desktop");
constexpr int requestTimeoutMs = 30000;

} // namespace

ProgramDriver::ProgramDriver()
    : socketPath_(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) +
                  QStringLiteral("/automation")),
      process_(std::make_unique<QProcess>()), socket_(std::make_unique<QLocalSocket>()) {}

// The fallback for a test that ended without quit(): the child is killed, and waited for so that
// it does not outlive its QProcess.
ProgramDriver::~ProgramDriver() {
    socket_->abort();
    if (process_->state() != QProcess::NotRunning) {
        process_->kill();
        process_->waitForFinished(10000);
    }
}

// Needs a program path set at build time, and an X display because start() forces the xcb
// platform.
bool ProgramDriver::available() {
    return !QStringLiteral(TRIVANE_DRIVEN_PATH).isEmpty() && !qEnvironmentVariableIsEmpty("DISPLAY");
}

bool ProgramDriver::start(const QStringList& arguments) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // The child learns from this variable where to listen, so both sides use the same path.
    environment.insert(QStringLiteral("TRIVANE_AUTOMATION_SOCKET"), socketPath_);
    // Frames drawn on the program's own thread: a grab then never waits on a render thread, which
    // on a busy machine with software GL was seen to keep a screenshot unanswered for 30 s.
    environment.insert(QStringLiteral("QSG_RENDER_LOOP"), QStringLiteral("basic"));
    process_->setProcessEnvironment(environment);
    // The child's output goes straight to the test's own, so it appears in the test log.
    process_->setProcessChannelMode(QProcess::ForwardedChannels);
    process_->start(QStringLiteral(TRIVANE_DRIVEN_PATH), arguments);
    if (!process_->waitForStarted(programTimeoutMs)) {
        lastError_ = QStringLiteral("the program did not start: ") + process_->errorString();
        return false;
    }
    if (!connectEndpoint(programTimeoutMs))
        return false;
    // An answering endpoint does not mean that the window is up yet. A reply without "visible"
    // reads as false, so the polling simply goes on.
    if (!waitUntil([this] {
            return request({{QStringLiteral("command"), QStringLiteral("find")},
                            {QStringLiteral("path"), QStringLiteral("transferView")}})
                .value(QStringLiteral("visible"))
                .toBool();
        })) {
        lastError_ = QStringLiteral("the main window was not shown");
        return false;
    }
    return true;
}

bool ProgramDriver::connectEndpoint(int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // Checked in each round, so a program that dies during start-up is reported promptly
        // instead of after the whole timeout.
        if (process_->state() == QProcess::NotRunning) {
            lastError_ = QStringLiteral("the program ended before its endpoint answered");
            return false;
        }
        socket_->connectToServer(socketPath_);
        if (socket_->waitForConnected(1000))
            return true;
        // Returns the socket to the unconnected state for the next attempt. The pause after it
        // matters because connecting fails at once while nobody is listening.
        socket_->abort();
        QTest::qWait(100);
    }
    lastError_ = QStringLiteral("the program's endpoint did not answer at ") + socketPath_;
    return false;
}

// Success takes three things: the message was posted, the process ended in time, and it ended
// normally with exit code 0. A crash therefore fails the test even when it comes during shutdown.
bool ProgramDriver::quit() {
    socket_->abort();
    if (!trivane::platform::postWindowMessage(windowTitle, trivane::platform::Message::Quit)) {
        lastError_ = QStringLiteral("the quit message could not be posted");
        return false;
    }
    if (process_->state() != QProcess::NotRunning && !process_->waitForFinished(programTimeoutMs)) {
        lastError_ = QStringLiteral("the program did not end");
        return false;
    }
    if (process_->exitStatus() != QProcess::NormalExit || process_->exitCode() != 0) {
        lastError_ = QStringLiteral("the program ended with status %1").arg(process_->exitCode());
        return false;
    }
    return true;
}

// Sends one request and blocks until its reply line is complete. A missing connection or reply
// yields an object with "ok" false and an "error", the same shape command() reads from the
// program. Replies carry no identifier here, so they are matched to requests by order alone.
QJsonObject ProgramDriver::request(const QJsonObject& request) {
    if (socket_->state() != QLocalSocket::ConnectedState)
        return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), QStringLiteral("not connected")}};
    // Compact JSON contains no raw line breaks, so the newline marks the end of exactly one
    // request; the indented format would split it.
    socket_->write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    socket_->flush();
    QDeadlineTimer deadline(requestTimeoutMs);
    // Tests for a whole line first, so a reply that arrives in pieces is not parsed early, and one
    // already buffered is still read after the program disconnects.
    while (!socket_->canReadLine()) {
        if (deadline.hasExpired() || socket_->state() != QLocalSocket::ConnectedState)
            return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), QStringLiteral("no reply")}};
        // Waits in slices of at most 200 ms, or less near the end: with 50 ms left it waits 50.
        socket_->waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 200)));
    }
    return QJsonDocument::fromJson(socket_->readLine()).object();
}

bool ProgramDriver::command(const QJsonObject& request) {
    // The parameter hides the method of the same name, hence this->.
    const QJsonObject reply = this->request(request);
    if (reply.value(QStringLiteral("ok")).toBool())
        return true;
    // Names the command before the reason, for example "click: not connected".
    lastError_ = request.value(QStringLiteral("command")).toString() + QStringLiteral(": ") +
                 reply.value(QStringLiteral("error")).toString();
    return false;
}

// Fields absent from the reply become false or 0, so a failed request looks like an item that was
// not found. lastError_ is not set here.
ProgramDriver::Item ProgramDriver::find(const QString& path) {
    const QJsonObject reply =
        request({{QStringLiteral("command"), QStringLiteral("find")}, {QStringLiteral("path"), path}});
    Item item;
    item.found = reply.value(QStringLiteral("found")).toBool();
    item.visible = reply.value(QStringLiteral("visible")).toBool();
    item.enabled = reply.value(QStringLiteral("enabled")).toBool();
    item.x = reply.value(QStringLiteral("x")).toDouble();
    item.y = reply.value(QStringLiteral("y")).toDouble();
    item.width = reply.value(QStringLiteral("width")).toDouble();
    item.height = reply.value(QStringLiteral("height")).toDouble();
    item.count = reply.value(QStringLiteral("count")).toInt();
    return item;
}

// Returns an invalid QVariant on failure and puts the program's reason in lastError_.
QVariant ProgramDriver::property(const QString& path, const QString& name) {
    const QJsonObject reply = request({{QStringLiteral("command"), QStringLiteral("get")},
                                       {QStringLiteral("path"), path},
                                       {QStringLiteral("property"), name}});
    if (!reply.value(QStringLiteral("ok")).toBool()) {
        lastError_ = reply.value(QStringLiteral("error")).toString();
        return {};
    }
    return reply.value(QStringLiteral("value")).toVariant();
}

// Waits until two looks in a row find the item visible with the same position and size, so that
// input is not aimed at something still moving. With x read as 0, 40, 80, 80, it settles on the
// fourth look. Exact comparison of the doubles is fine, because an item at rest reports the same
// numbers again.
bool ProgramDriver::settle(const QString& path) {
    Item last;
    const bool settled = waitUntil([&] {
        const Item now = find(path);
        const bool same = now.visible && last.visible && now.x == last.x && now.y == last.y &&
                          now.width == last.width && now.height == last.height;
        last = now;
        return same;
    });
    if (!settled)
        lastError_ = QStringLiteral("not shown in one place: ") + path;
    return settled;
}

// If the item does not settle, no click is sent and lastError_ keeps the message from settle().
// The other pointer methods work the same way.
bool ProgramDriver::click(const QString& path) {
    return settle(path) &&
           command({{QStringLiteral("command"), QStringLiteral("click")}, {QStringLiteral("path"), path}});
}

bool ProgramDriver::doubleClick(const QString& path) {
    return settle(path) && command({{QStringLiteral("command"), QStringLiteral("doubleClick")},
                                    {QStringLiteral("path"), path}});
}

// Sends the point along as x and y; the overload without one leaves the place to the program.
bool ProgramDriver::click(const QString& path, QPointF at) {
    return settle(path) && command({{QStringLiteral("command"), QStringLiteral("click")},
                                    {QStringLiteral("path"), path},
                                    {QStringLiteral("x"), at.x()},
                                    {QStringLiteral("y"), at.y()}});
}

bool ProgramDriver::doubleClick(const QString& path, QPointF at) {
    return settle(path) && command({{QStringLiteral("command"), QStringLiteral("doubleClick")},
                                    {QStringLiteral("path"), path},
                                    {QStringLiteral("x"), at.x()},
                                    {QStringLiteral("y"), at.y()}});
}

// Names no item, so there is nothing to settle first; the same holds for key().
bool ProgramDriver::type(const QString& text) {
    return command({{QStringLiteral("command"), QStringLiteral("type")}, {QStringLiteral("text"), text}});
}

bool ProgramDriver::key(const QString& key) {
    return command({{QStringLiteral("command"), QStringLiteral("key")}, {QStringLiteral("key"), key}});
}

bool ProgramDriver::drop(const QString& path, const QStringList& fileUrls) {
    return settle(path) && command({{QStringLiteral("command"), QStringLiteral("drop")},
                                    {QStringLiteral("path"), path},
                                    {QStringLiteral("urls"), QJsonArray::fromStringList(fileUrls)}});
}

bool ProgramDriver::grab(const QString& file, const QString& window) {
    return command({{QStringLiteral("command"), QStringLiteral("grab")},
                    {QStringLiteral("file"), file},
                    {QStringLiteral("window"), window}});
}

// A failed request gives an empty list, just as when no dialog is open.
QList<ProgramDriver::Dialog> ProgramDriver::dialogs() {
    QList<Dialog> list;
    const QJsonObject reply = request({{QStringLiteral("command"), QStringLiteral("dialogs")}});
    for (const QJsonValue& value : reply.value(QStringLiteral("dialogs")).toArray()) {
        const QJsonObject dialog = value.toObject();
        QStringList buttons;
        for (const QJsonValue& button : dialog.value(QStringLiteral("buttons")).toArray())
            buttons.append(button.toString());
        list.append({dialog.value(QStringLiteral("title")).toString(),
                     dialog.value(QStringLiteral("text")).toString(), buttons});
    }
    return list;
}

// Does not wait for the dialog to appear, so call waitForDialog() first.
bool ProgramDriver::pressDialogButton(const QString& title, const QString& button) {
    return command({{QStringLiteral("command"), QStringLiteral("pressDialogButton")},
                    {QStringLiteral("title"), title},
                    {QStringLiteral("button"), button}});
}

bool ProgramDriver::grabDialog(const QString& title, const QString& file) {
    return command({{QStringLiteral("command"), QStringLiteral("grabDialog")},
                    {QStringLiteral("title"), title},
                    {QStringLiteral("file"), file}});
}

// The condition is tested before the deadline, so it runs at least once even with a timeout of 0,
// and once more after the last pause. The timeout does not interrupt a condition that is itself
// blocked in request(). qWait() keeps this process's events running between tries.
bool ProgramDriver::waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (condition())
            return true;
        if (deadline.hasExpired())
            return false;
        QTest::qWait(100);
    }
}

bool ProgramDriver::waitForVisible(const QString& path, int timeoutMs) {
    if (waitUntil([&] { return find(path).visible; }, timeoutMs))
        return true;
    lastError_ = QStringLiteral("not shown: ") + path;
    return false;
}

// An item that no longer exists counts as hidden too, since find() reports it as not visible.
bool ProgramDriver::waitForHidden(const QString& path, int timeoutMs) {
    if (waitUntil([&] { return !find(path).visible; }, timeoutMs))
        return true;
    lastError_ = QStringLiteral("still shown: ") + path;
    return false;
}

bool ProgramDriver::waitForProperty(const QString& path, const QString& name, const QVariant& value,
                                    int timeoutMs) {
    // Kept outside the lambda so that the error can show the last value seen, as in
    // "keyDigit0.text is 4, not 7".
    QVariant last;
    if (waitUntil(
            [&] {
                last = property(path, name);
                return last == value;
            },
            timeoutMs))
        return true;
    lastError_ = QStringLiteral("%1.%2 is %3, not %4").arg(path, name, last.toString(), value.toString());
    return false;
}

// Takes the first dialog with exactly this title. The out parameter may be null when only its
// presence matters, and is left untouched on a timeout.
bool ProgramDriver::waitForDialog(const QString& title, Dialog* dialog, int timeoutMs) {
    const bool shown = waitUntil(
        [&] {
            for (const Dialog& candidate : dialogs())
                if (candidate.title == title) {
                    if (dialog)
                        *dialog = candidate;
                    return true;
                }
            return false;
        },
        timeoutMs);
    if (!shown)
        lastError_ = QStringLiteral("no dialog titled ") + title;
    return shown;
}

QString screenshotFolder(const QString& testName) {
    // The slash is joined to the macro at compile time, so the macro must be a string literal.
    const QString folder = QStringLiteral(TRIVANE_SCREENSHOT_ROOT "/") + testName;
    QDir().mkpath(folder);
    return folder;
}

// Joins the texts of keyDigit0 to keyDigit7 in index order and skips those not shown, so six
// visible digits give a key of six.
QString shownKey(ProgramDriver& program) {
    QString key;
    for (int i = 0; i < 8; ++i) {
        const QString digit = QStringLiteral("keyDigit%1").arg(i);
        if (program.find(digit).visible)
            key += program.property(digit, QStringLiteral("text")).toString();
    }
    return key;
}

// The program is a separate process, so what it saved is read from the settings file itself. A key
// that is absent gives an invalid QVariant.
QVariant storedSetting(const QString& key) {
    QSettings file(QMoravelSettings::instance()->fileName(), QSettings::IniFormat);
    return file.value(key);
}

} // namespace testsupport
