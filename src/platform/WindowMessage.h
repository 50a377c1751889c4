// Window messages between processes of one user: the program's main window is
// found by its title and receives (message, wParam, lParam) triples. On
// Windows these are real window messages; on Linux the window answers on a
// per-user local socket named after its title, in the user's runtime folder.
#pragma once

#include <QObject>
#include <QString>

#include <QList>
#include <QPointer>

#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace trivane::platform {

struct WindowMessage {
    quint32 message = 0;
    quint64 wParam = 0;
    qint64 lParam = 0;
};

namespace Message {
constexpr quint32 Quit = 0x12;             // WM_QUIT
constexpr quint32 FilesHandedOver = 0x501; // read the hand-off block
constexpr quint32 ShowWindow = 0x502;      // bring the window up
} // namespace Message

// The event type under which a received message is offered to the
// application's native event filters (the message pointer is a WindowMessage*).
// On Windows the filters see "windows_generic_MSG" instead.
inline constexpr char nativeEventType[] = "trivane_window_message";

// How long a request waits for the window's answer unless told otherwise.
inline constexpr int defaultRequestTimeoutMs = 10000;

// A window found by its title; messages posted to it arrive in order.
class WindowTarget {
public:
    virtual ~WindowTarget() = default;
    // Hands the message over without waiting for it to be handled.
    virtual bool post(const WindowMessage& message) = 0;
    // Hands the message over and waits until the window has handled it: the window's answer (what
    // its native event filter left in the result, 0 when none did), or nothing when the window is
    // gone or gave no answer within `timeoutMs`.
    virtual std::optional<qint64> request(const WindowMessage& message,
                                          int timeoutMs = defaultRequestTimeoutMs) = 0;
    // request, with only whether an answer came.
    bool send(const WindowMessage& message) { return request(message).has_value(); }
    // Lets the window take the focus (SetForegroundWindow); a no-op where the
    // window raises itself on ShowWindow.
    virtual void setForeground() {}
};

// Null when no window with this title exists for this user.
std::unique_ptr<WindowTarget> findWindow(const QString& title);

// findWindow, then post; false when there is no such window or the post failed.
bool postWindowMessage(const QString& title, quint32 message, quint64 wParam = 0, qint64 lParam = 0);

// The receiving end of a window: on Linux it listens on the title's socket and
// accepts connections of the same user only. Each message is first offered to
// the application's native event filters (type nativeEventType), then emitted
// as messageReceived, on the receiver's thread; the sender then gets the
// filter's result as the answer (8 bytes, little-endian). On Windows it does
// nothing: the messages reach the native filters directly.
class WindowMessageReceiver : public QObject {
    Q_OBJECT
public:
    explicit WindowMessageReceiver(QObject* parent = nullptr);
    ~WindowMessageReceiver() override;

    // Starts answering for windows titled `title`. False when another live
    // window of this user already answers for it or the socket cannot be made.
    bool listen(const QString& title);
    // Stops answering: the senders still connected are let go, their messages unanswered.
    void close();
    bool isListening() const { return server_ != nullptr; }

    // While held, what arrives is kept, in order and unanswered, so that a window can be found
    // before its program is ready to act on messages. release() hands the kept messages over from
    // the event loop, in order, before any that arrive later.
    void hold();
    void release();

signals:
    void messageReceived(quint32 message, quint64 wParam, qint64 lParam);

private:
    struct Kept {
        QPointer<QLocalSocket> sender;
        WindowMessage message;
    };

    void acceptConnections();
    void receive(QLocalSocket* sender, const WindowMessage& message);
    void deliverKept();
    qint64 deliver(const WindowMessage& message);

    QLocalServer* server_ = nullptr;
    bool held_ = false;
    bool delivering_ = false;
    QList<Kept> kept_;
};

// Where the window titled `title` answers: "<runtime folder>/<title>.window"
// ("/" in the title becomes "_"). Empty where windows are not sockets.
QString windowSocketPath(const QString& title);

// The wire form of one message: 20 bytes, little-endian message, wParam, lParam. The window
// answers each with 8 bytes, its little-endian result.
inline constexpr int wireSize = 20;
inline constexpr int answerSize = 8;
QByteArray toWire(const WindowMessage& message);
WindowMessage fromWire(const char* bytes);

} // namespace trivane::platform
