// A loopback HTTP server for QML tests: records each request and answers with the replies the
// test queued, holding requests (like a long poll) while none is queued.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QVariantList>
#include <deque>

class ScriptedHttpServer : public QObject {
    Q_OBJECT
    Q_PROPERTY(int port READ port CONSTANT)
    Q_PROPERTY(QString baseUrl READ baseUrl CONSTANT)
    Q_PROPERTY(QVariantList requests READ requests NOTIFY requestsChanged)
    Q_PROPERTY(int held READ held NOTIFY requestsChanged)

public:
    explicit ScriptedHttpServer(QObject* parent = nullptr);

    int port() const { return static_cast<int>(server_.serverPort()); }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }
    QVariantList requests() const { return requests_; }
    int held() const { return static_cast<int>(waiting_.size()); }

    // Queues the answer to the oldest held request, or to the next one.
    Q_INVOKABLE void reply(int status, const QString& body);
    Q_INVOKABLE void clear();

signals:
    void requestsChanged();

private:
    struct Pending {
        int status;
        QByteArray body;
    };
    void readFrom(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const Pending& reply);
    void serve();

    QTcpServer server_;
    QVariantList requests_;
    std::deque<QPointer<QTcpSocket>> waiting_;
    std::deque<Pending> replies_;
};
