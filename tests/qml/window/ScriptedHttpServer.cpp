/*
 * Pairs parsed requests with scripted replies, oldest first on both sides. Bytes from a socket
 * collect in readFrom() until a whole request is there; the request is then recorded and its
 * socket joins waiting_, while reply() appends to replies_. Both paths run serve(), which matches
 * the fronts of the two queues, so a test may queue a reply before or after its request arrives.
 */
#include "ScriptedHttpServer.h"

#include <QHostAddress>
#include <QVariantMap>

ScriptedHttpServer::ScriptedHttpServer(QObject* parent) : QObject(parent) {
    // Port 0 lets the system pick a free port, which port() and baseUrl() then report.
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
            // When a held client hangs up and its socket is deleted, the QPointer in waiting_
            // turns null.
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

void ScriptedHttpServer::reply(int status, const QString& body) {
    replies_.push_back({status, body.toUtf8()});
    serve();
}

void ScriptedHttpServer::clear() {
    for (auto& socket : waiting_)
        if (socket)
            socket->abort();
    waiting_.clear();
    requests_.clear();
    replies_.clear();
    emit requestsChanged();
}

void ScriptedHttpServer::readFrom(QTcpSocket* socket) {
    // TCP may split a request anywhere, so the partial bytes stay on the socket as a property
    // between calls.
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    socket->setProperty("buffer", buffer);
    int headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    QVariantMap request;
    QVariantMap headers;
    int contentLength = 0;
    QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request["method"] = QString::fromUtf8(first.value(0));
    request["path"] = QString::fromUtf8(first.value(1));
    for (int i = 1; i < lines.size(); ++i) {
        int colon = lines[i].indexOf(':');
        if (colon < 0)
            continue;
        QString name = QString::fromUtf8(lines[i].left(colon)).trimmed().toLower();
        QString value = QString::fromUtf8(lines[i].mid(colon + 1)).trimmed();
        headers[name] = value;
        if (name == "content-length")
            contentLength = value.toInt();
    }
    // The 4 is the blank line's "\r\n\r\n": with headerEnd 50 and a content-length of 10, parsing
    // waits for 64 bytes.
    if (buffer.size() < headerEnd + 4 + contentLength)
        return;
    request["headers"] = headers;
    request["body"] = QString::fromUtf8(buffer.mid(headerEnd + 4, contentLength));
    socket->setProperty("buffer", QByteArray());
    requests_.append(request);
    waiting_.push_back(socket);
    serve();
    emit requestsChanged();
}

void ScriptedHttpServer::serve() {
    while (!replies_.empty() && !waiting_.empty()) {
        QPointer<QTcpSocket> socket = waiting_.front();
        waiting_.pop_front();
        // A vanished client uses up no reply; the front reply stays for the next live socket.
        if (!socket || socket->state() != QAbstractSocket::ConnectedState)
            continue;
        answer(socket, replies_.front());
        replies_.pop_front();
    }
    emit requestsChanged();
}

void ScriptedHttpServer::answer(QTcpSocket* socket, const Pending& reply) {
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " Scripted\r\n" +
                      "Content-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                      QByteArray::number(reply.body.size()) + "\r\n\r\n";
    socket->write(head + reply.body);
    // Closes only after the pending bytes are written.
    socket->disconnectFromHost();
}
