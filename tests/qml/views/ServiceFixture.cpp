#include "ServiceFixture.h"

#include "support/sanitizer_report.h"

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
    stop();
}

QString ServiceFixture::stop() {
    if (process_.state() == QProcess::NotRunning)
        return {};
    process_.terminate();
    QString problem;
    if (!process_.waitForFinished(60000)) {
        process_.kill();
        process_.waitForFinished(60000);
        problem = "the service did not end within a minute of SIGTERM";
    } else if (process_.exitStatus() != QProcess::NormalExit) {
        problem = "the service crashed";
    } else if (process_.exitCode() != 0) {
        problem = QString("the service ended with status %1").arg(process_.exitCode());
    }
    QFile errors(logDir_.filePath("stderr.txt"));
    if (errors.open(QIODevice::ReadOnly)) {
        const std::string report = test_support::sanitizerReport(errors.readAll().toStdString());
        if (!report.empty())
            problem += (problem.isEmpty() ? "" : "; ") + QString("its sanitizer reported:\n") +
                       QString::fromStdString(report);
    }
    return problem;
}

QString ServiceFixture::start() {
    if (!address_.isEmpty() || !dataDir_.isValid())
        return address_;
    // Kept in a file, to be searched for a sanitizer report when the service stops.
    process_.setStandardErrorFile(logDir_.filePath("stderr.txt"));
    process_.start(TRIVANE_SERVICE_BINARY, {"--listen", "127.0.0.1:0", "--data", dataDir_.path(), "--api-key",
                                            "0123456789abcdef0123456789abcdef", "--use-request-address"});
    QString caFile;
    // The service prints its CA file and then its address; a loaded machine may take a while.
    while (address_.isEmpty() && process_.waitForReadyRead(120000)) {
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
    QSslConfiguration::setDefaultConfiguration(ssl);
    emit started();
    return address_;
}

QVariantList ServiceFixture::hits() const {
    QVariantList out;
    {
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
