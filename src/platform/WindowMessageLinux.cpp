#include "platform/WindowMessage.h"

#include <QAbstractEventDispatcher>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>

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
        return true;
    }

private:
    std::unique_ptr<QLocalSocket> socket_;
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
    socket->connectToServer(windowSocketPath(title), QIODevice::WriteOnly);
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
    if (!server_)
        return;
    server_->close(); // also removes the socket file
    delete server_;
    server_ = nullptr;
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
                deliver(fromWire(bytes.constData()));
            }
        };
        connect(socket, &QLocalSocket::readyRead, this, readMessages);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        readMessages();
    }
}

void WindowMessageReceiver::deliver(const WindowMessage& message) {
    WindowMessage copy = message;
    long result = 0;
    if (auto* dispatcher = QAbstractEventDispatcher::instance(thread()))
        if (dispatcher->filterNativeEvent(QByteArray(nativeEventType), &copy, &result))
            return; // a filter consumed it
    emit messageReceived(message.message, message.wParam, message.lParam);
}

} // namespace trivane::platform
