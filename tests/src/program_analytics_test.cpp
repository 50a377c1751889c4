// The real program's usage hits as the reference service's collect endpoint receives them: the
// session start at start-up, events of a transfer with their parameters in order and a label
// holding "&", "=" and non-ASCII text escaped, and the session end when the window is closed.
#include "support/ProgramDriver.h"
#include "support/ServiceProcess.h"
#include "support/TestMain.h"
#include "support/X11Windows.h"

#include "bridge/QUpdateDeviceTask.h"
#include "settings/QMoravelSettings.h"

#include "task/BaseTask.h"

#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

using namespace testsupport;

namespace {

const QString common =
    QStringLiteral("v=1&tid=UA-000000-1&cid=%1&an=Trivane&av=0.9.27"
                   "&aid=com.vellmark.trivane&aiid=linux"); // the platform the test runs on

} // namespace

class ProgramAnalyticsTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<ServiceProcess> service;
    std::unique_ptr<ProgramDriver> program;

    // Every hit the service stored, as it arrived.
    QStringList hits() {
        QStringList payloads;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("hits"));
            db.setDatabaseName(service->dataFolder() + QStringLiteral("/service.db"));
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            if (db.open()) {
                QSqlQuery query(QStringLiteral("SELECT payload FROM analytics_hits ORDER BY id"), db);
                while (query.next())
                    payloads << query.value(0).toString();
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("hits"));
        return payloads;
    }

    bool arrives(const QString& payload) {
        QStringList last;
        if (ProgramDriver::waitUntil([&] { return (last = hits()).contains(payload); }))
            return true;
        qWarning().noquote() << "hits:" << last.join(QLatin1Char('\n'));
        return false;
    }

    QString storedDeviceId() {
        QString id;
        ProgramDriver::waitUntil([&] {
            id = storedSetting(QStringLiteral("deviceId")).toString();
            return !id.isEmpty();
        });
        return id;
    }

private slots:
    void initTestCase() {
        if (!ProgramDriver::available())
            QSKIP("needs the driven program and an X display (run under xvfb-run)");
        QString error;
        service = startServiceForProgram(error);
        QVERIFY2(service, qPrintable(error));
        // The device is registered before the program starts, so that its hits carry the id (a
        // first run reports with an empty client id until the next start).
        QUpdateDeviceTask registration;
        registration.start(true);
        QTRY_VERIFY_WITH_TIMEOUT(registration.task() && !registration.task()->isRunning(), programTimeoutMs);
        QVERIFY(!QMoravelSettings::instance()->deviceId().isEmpty());
        QMoravelSettings::instance()->sync();
    }

    void sessionAndEventHits() {
        program = std::make_unique<ProgramDriver>();
        QVERIFY2(program->start(), qPrintable(program->lastError()));
        // The client id is this device's id.
        const QString start = QStringLiteral("&sc=start&t=screenview&cd=Trivane%20Desktop");
        QVERIFY(arrives(common.arg(storedDeviceId()) + start));

        // A sent file's type becomes an event label: "&", "=" and "é" arrive escaped inside it.
        QTemporaryDir folder;
        const QString file = folder.filePath(QString::fromUtf8("notes.a&b=\xc3\xa9"));
        {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write("analytics\n");
        }
        QVERIFY2(program->drop(QStringLiteral("transferView"), {QUrl::fromLocalFile(file).toString()}),
                 qPrintable(program->lastError()));
        QVERIFY(program->waitForVisible(QStringLiteral("sendButton")));
        QVERIFY(
            ProgramDriver::waitUntil([&] { return program->find(QStringLiteral("sendButton")).enabled; }));
        QVERIFY(program->click(QStringLiteral("sendButton")));
        QString key;
        // The digits show "?" until the key arrives.
        QVERIFY(ProgramDriver::waitUntil([&] {
            key = shownKey(*program);
            return key.contains(QRegularExpression(QStringLiteral("^[0-9]{6,8}$")));
        }));
        CliClient cli(*service);
        auto receiver = cli.start(
            {QStringLiteral("receive"), key, QStringLiteral("--to"), folder.filePath(QStringLiteral("in"))});
        QVERIFY(receiver->waitForFinished(programTimeoutMs));
        QVERIFY2(receiver->exitCode() == 0, receiver->readAllStandardError().constData());

        const QString cid = storedDeviceId();
        const QString event = common.arg(cid) + QStringLiteral("&t=event&ec=send&ea=transfer_success");
        QVERIFY(arrives(event + QStringLiteral("&el=transfer_file_type_a%26b%3D%C3%A9&ev=1")));
        QVERIFY(arrives(event + QStringLiteral("&el=transfer_file_number&ev=1")));
        // Events with the value 0 (the transfer's mode and network) carry no "ev".
        QVERIFY(hits().filter(QRegularExpression(QStringLiteral("&ev=0(&|$)"))).isEmpty());
        QVERIFY(!hits().filter(QRegularExpression(QStringLiteral("&el=transfer_mode_[a-z]+$"))).isEmpty());

        // Closed by its close button (closing to the tray is off), the program ends its session.
        QVERIFY(closeWindowTitled(QStringLiteral("Trivane Desktop")));
        QVERIFY(program->process().waitForFinished(programTimeoutMs));
        QCOMPARE(program->process().exitCode(), 0);
        QVERIFY(arrives(common.arg(cid) + QStringLiteral("&sc=end&t=screenview&cd=Trivane%20Desktop")));
    }
};

TRIVANE_QTEST_MAIN(ProgramAnalyticsTest)
#include "program_analytics_test.moc"
