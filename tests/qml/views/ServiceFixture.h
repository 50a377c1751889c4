// A reference service started on loopback for the interface tests, whose CA the test process trusts,
// and a look into the hits its collector kept.
#pragma once

#include <QObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QVariantList>

class ServiceFixture : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString address READ address NOTIFY started)

public:
    ~ServiceFixture() override;

    // Ends the service with SIGTERM, waiting up to a minute before it is killed. Returns "" when it
    // was never started or ended with status 0 and no sanitizer report, else what went wrong.
    QString stop();

    QString address() const { return address_; }

    // Starts the service once; later calls only return its address ("" when it could not start).
    Q_INVOKABLE QString start();
    // The payloads the collector kept, oldest first.
    Q_INVOKABLE QVariantList hits() const;
    // Saves a picture of the window that shows `item` under the artifacts folder, as NAME.png.
    Q_INVOKABLE bool saveScreenshot(QObject* item, const QString& name) const;

signals:
    void started();

private:
    QTemporaryDir dataDir_;
    QTemporaryDir logDir_;
    QProcess process_;
    QString address_;
};
