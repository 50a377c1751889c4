#include "platform/WindowMessage.h"

#include <QAbstractEventDispatcher>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QtEndian>

#include <algorithm>

#include <sys/socket.h>
#include <unistd.h>

namespace trivane::platform {

namespace {

constexpr int connectTimeoutMs = 2000;
constexpr int writeTimeoutMs = 2000;

class SocketWindow : public WindowTarget {
public:
    explicit SocketWindow(std::unique_ptr<QLocalSocket> socket) : socket_(std::move(socket)) {}
    ~SocketWindow() override {
        socket_->disconnectFromServer();
        if (socket_->state() != QLocalSocket::UnconnectedState)
            socket_->waitForDisconnected(writeTimeoutMs);
    }

    bool post(const WindowMessage& message) override {
        const QByteArray wire = toWire(message);
        if (socket_->write(wire) != wire.size())
            return false;
        while (socket_->bytesToWrite() > 0)
            if (!socket_->waitForBytesWritten(writeTimeoutMs))
                return false;
        ++unanswered_;
        return true;
    }

    std::optional<qint64> request(const WindowMessage& message, int timeoutMs) override {
        if (!post(message))
            return std::nullopt;
        // The window answers every message in order; the answers to earlier posts come first.
        QDeadlineTimer deadline(timeoutMs);
        while (unanswered_ > 0) {
            while (socket_->bytesAvailable() < answerSize) {
                if (socket_->state() != QLocalSocket::ConnectedState ||
                    !socket_->waitForReadyRead(int(std::max<qint64>(deadline.remainingTime(), 0))))
                    return std::nullopt;
            }
            const QByteArray answer = socket_->read(answerSize);
            --unanswered_;
            if (unanswered_ == 0)
                return qFromLittleEndian<qint64>(answer.constData());
        }
        return std::nullopt;
    }

private:
    std::unique_ptr<QLocalSocket> socket_;
    int unanswered_ = 0; // messages sent whose answer has not been read
};

// Only processes of the user who owns the window may talk to it.
bool peerIsThisUser(const QLocalSocket& socket) {
    struct ucred credentials {};
    socklen_t length = sizeof(credentials);
    if (::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == ::getuid();
}

} // namespace

QString windowSocketPath(const QString& title) {
    QString name = title;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    // Qt makes sure the runtime folder belongs to this user and is private to them.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return folder + QLatin1Char('/') + name + QStringLiteral(".window");
}

std::unique_ptr<WindowTarget> findWindow(const QString& title) {
    auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(windowSocketPath(title), QIODevice::ReadWrite);
    if (!socket->waitForConnected(connectTimeoutMs))
        return nullptr;
    return std::make_unique<SocketWindow>(std::move(socket));
}

bool postWindowMessage(const QString& title, quint32 message, quint64 wParam, qint64 lParam) {
    auto window = findWindow(title);
    return window && window->post(WindowMessage{message, wParam, lParam});
}

WindowMessageReceiver::WindowMessageReceiver(QObject* parent) : QObject(parent) {}

WindowMessageReceiver::~WindowMessageReceiver() {
    close();
}

bool WindowMessageReceiver::listen(const QString& title) {
    close();
    const QString path = windowSocketPath(title);
    if (findWindow(title))
        return false; // a live window answers already
    // Nobody answers: what lies there is left over from a process that ended.
    QLocalServer::removeServer(path);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path)) {
        qWarning() << "Cannot listen for window messages:" << server_->errorString();
        delete server_;
        server_ = nullptr;
        return false;
    }
    connect(server_, &QLocalServer::newConnection, this, &WindowMessageReceiver::acceptConnections);
    return true;
}

void WindowMessageReceiver::close() {
    kept_.clear();
    for (QLocalSocket* sender : findChildren<QLocalSocket*>(QString(), Qt::FindDirectChildrenOnly)) {
        sender->abort();
        sender->deleteLater();
    }
    if (!server_)
        return;
    server_->close(); // also removes the socket file
    delete server_;
    server_ = nullptr;
}

void WindowMessageReceiver::hold() {
    held_ = true;
}

void WindowMessageReceiver::release() {
    // From the event loop: whoever releases may still be in the middle of starting up.
    QMetaObject::invokeMethod(
        this,
        [this] {
            held_ = false;
            deliverKept();
        },
        Qt::QueuedConnection);
}

void WindowMessageReceiver::acceptConnections() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        socket->setParent(this);
        if (!peerIsThisUser(*socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // A handler may run a local event loop in which the socket's deferred delete
        // happens, so the loop checks that the socket still exists before each read.
        auto readMessages = [this, socket = QPointer<QLocalSocket>(socket)] {
            while (socket && socket->bytesAvailable() >= wireSize) {
                const QByteArray bytes = socket->read(wireSize);
                receive(socket, fromWire(bytes.constData()));
            }
        };
        connect(socket, &QLocalSocket::readyRead, this, readMessages);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        readMessages();
    }
}

void WindowMessageReceiver::receive(QLocalSocket* sender, const WindowMessage& message) {
    kept_.append({sender, message});
    if (!held_)
        deliverKept();
}

void WindowMessageReceiver::deliverKept() {
    // A handler may run a local event loop in which more messages arrive: they wait in the list
    // behind this one, and only the outermost call hands them over.
    if (delivering_)
        return;
    delivering_ = true;
    while (!held_ && !kept_.isEmpty()) {
        const Kept next = kept_.takeFirst();
        const qint64 result = deliver(next.message);
        // A sender that only posted may be gone; nobody waits for its answer then.
        if (next.sender && next.sender->state() == QLocalSocket::ConnectedState) {
            QByteArray answer(answerSize, '\0');
            qToLittleEndian<qint64>(result, answer.data());
            next.sender->write(answer);
            next.sender->flush();
        }
    }
    delivering_ = false;
}

qint64 WindowMessageReceiver::deliver(const WindowMessage& message) {
    WindowMessage copy = message;
    long result = 0;
    if (auto* dispatcher = QAbstractEventDispatcher::instance(thread()))
        if (dispatcher->filterNativeEvent(QByteArray(nativeEventType), &copy, &result))
            return result; // a filter consumed it
    emit messageReceived(message.message, message.wParam, message.lParam);
    return result;
}

} // namespace trivane::platform
