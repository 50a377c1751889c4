/*
 * Runs a service process for the tests and gives them access to what it stored and to pictures of
 * their windows. Starting it reads the service's output for a CA file and an address, adds that CA
 * to the process-wide TLS defaults and then announces the address. The stored payloads are read
 * straight from the service's SQLite file in the temporary data folder, so they stay readable for
 * as long as the fixture lives.
 */
#include "ServiceFixture.h"

#include "support/qt_service_end.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSslCertificate>
#include <QSslConfiguration>

ServiceFixture::~ServiceFixture() {
    // Members are destroyed after this body, so the process has been dealt with before its data
    // and log folders are deleted.
    stop();
}

QString ServiceFixture::stop() {
    return test_support::endService(process_, logDir_.filePath("stderr.txt"));
}

QString ServiceFixture::start() {
    if (!address_.isEmpty() || !dataDir_.isValid())
        return address_;
    // Kept in a file, to be searched for a sanitizer report when the service stops.
    process_.setStandardErrorFile(logDir_.filePath("stderr.txt"));
    // Port 0 lets the system pick a free port, so the real address is known only from the
    // service's output.
    process_.start(TRIVANE_SERVICE_BINARY, {"--listen", "127.0.0.1:0", "--data", dataDir_.path(), "--api-key",
                                            "0123456789abcdef0123456789abcdef", "--use-request-address"});
    QString caFile;
    // The service prints its CA file and then its address; a loaded machine may take a while.
    while (address_.isEmpty() && process_.waitForReadyRead(120000)) {
        // Only whole lines are taken; a partly received one stays buffered until the next wait.
        while (process_.canReadLine()) {
            const QString line = QString::fromUtf8(process_.readLine()).trimmed();
            if (line.startsWith("ca-file: "))
                caFile = line.mid(9);
            else if (line.startsWith("listening: "))
                address_ = line.mid(11);
        }
    }
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    auto certificates = ssl.caCertificates();
    certificates += QSslCertificate::fromPath(caFile);
    ssl.setCaCertificates(certificates);
    // Connections take the default configuration when they are created, so this comes before the
    // signal that lets users of the address connect.
    QSslConfiguration::setDefaultConfiguration(ssl);
    emit started();
    return address_;
}

QVariantList ServiceFixture::hits() const {
    QVariantList out;
    {
        // The inner block destroys the query and the connection object before removeDatabase,
        // which must not run while either still uses the connection.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "hits");
        db.setDatabaseName(dataDir_.filePath("service.db"));
        if (db.open()) {
            QSqlQuery query("SELECT payload FROM analytics_hits ORDER BY id", db);
            while (query.next())
                out << query.value(0);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase("hits");
    return out;
}

bool ServiceFixture::saveScreenshot(QObject* item, const QString& name) const {
    auto quickItem = qobject_cast<QQuickItem*>(item);
    const QString folder = qEnvironmentVariable("TRIVANE_VIEWS_ARTIFACTS");
    if (!quickItem || !quickItem->window() || folder.isEmpty())
        return false;
    QDir().mkpath(folder);
    const QImage image = quickItem->window()->grabWindow();
    if (!image.save(folder + "/" + name + ".png"))
        qWarning() << "screenshot" << name << "not saved:" << image.size();
    return true;
}
