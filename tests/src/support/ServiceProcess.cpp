/*
 * Starts the service and CLI processes that tests talk to and links them through what the service
 * prints. The ServiceProcess constructor reads the address and CA file from standard output;
 * useService() copies both into this process's settings, and CliClient writes them to a config
 * file in a folder of its own. Both need a service that has started, so started() has to be
 * checked first. Problems met in destructors collect in one list that outlives the service
 * objects.
 */
#include "support/ServiceProcess.h"

#include "settings/QMoravelSettings.h"
#include "shell/CoreSetup.h"

#include "channel/LocalServer.h"

#include "support/qt_service_end.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>

namespace testsupport {

ServiceProcess::ServiceProcess(const QStringList& options) {
    process_.setProgram(QStringLiteral(TRIVANE_SERVICE_PATH));
    // Port 0 lets the system pick a free port, so services can run side by side; the real number
    // comes back in the "listening: " line.
    process_.setArguments(QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                                      QStringLiteral("--data"), data_.path(), QStringLiteral("--api-key"),
                                      apiKey, QStringLiteral("--use-request-address")} +
                          options);
    // A file, not a pipe: nobody has to keep reading it for the service to go on writing.
    process_.setStandardErrorFile(log_.filePath(QStringLiteral("stderr.txt")));
    process_.start();
    QDeadlineTimer deadline(60000);
    QString caLine;
    while (!deadline.hasExpired() && address.isEmpty()) {
        // Buffered lines are looked for first, since waitForReadyRead() waits for new data. It
        // also returns false when the process ends, so a failed start leaves the loop before the
        // minute is over.
        if (!process_.canReadLine() &&
            !process_.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            break;
        while (process_.canReadLine()) {
            const QString line = QString::fromUtf8(process_.readLine()).trimmed();
            if (line.startsWith(QLatin1String("ca-file: ")))
                caFile = line.mid(9);
            else if (line.startsWith(QLatin1String("listening: ")))
                address = line.mid(11);
        }
    }
    if (address.isEmpty())
        errors = errorText();
}

ServiceProcess::~ServiceProcess() {
    if (const QString problem = stop(); !problem.isEmpty())
        serviceProblems().append(problem);
}

QString ServiceProcess::errorText() const {
    QFile file(log_.filePath(QStringLiteral("stderr.txt")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString ServiceProcess::stop() {
    return test_support::endService(process_, log_.filePath(QStringLiteral("stderr.txt")));
}

QStringList& serviceProblems() {
    static QStringList problems;
    return problems;
}

void useService(const ServiceProcess& service) {
    QMoravelSettings* settings = QMoravelSettings::instance();
    settings->setServerAddr(service.address);
    settings->setPushServerAddr(service.address);
    settings->setValue(QStringLiteral("apiKey"), apiKey);
    settings->setValue(QStringLiteral("caFile"), service.caFile);
    settings->sync();
    setApplicationIdentity();
    handApiKeyToCore();
    describeProgramToCore();
    // Tests run side by side: never compete for the local server's fixed ports.
    Moravel::LocalServer::setCandidatePorts({0});
}

std::unique_ptr<ServiceProcess> startServiceForProgram(QString& error, const QStringList& options) {
    auto service = std::make_unique<ServiceProcess>(options);
    if (!service->started()) {
        error = service->errors;
        return nullptr;
    }
    useService(*service);
    // This changes after useService() has synced, so it needs a sync of its own before the program
    // starts.
    QMoravelSettings::instance()->setUseSystemTray(false);
    QMoravelSettings::instance()->sync();
    return service;
}

CliClient::CliClient(const ServiceProcess& service) {
    QDir(home_.path()).mkpath(QStringLiteral("trivane"));
    QFile config(home_.path() + QStringLiteral("/trivane/cli.conf"));
    if (config.open(QIODevice::WriteOnly))
        config.write(QStringLiteral("server = %1\nca-file = %2\napi-key = %3\nlocal-ports = 0\n")
                         .arg(service.address, service.caFile, apiKey)
                         .toUtf8());
}

std::unique_ptr<QProcess> CliClient::start(const QStringList& arguments) const {
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.path());
    process->setProcessEnvironment(environment);
    process->setProgram(QStringLiteral(TRIVANE_CLI_PATH));
    process->setArguments(arguments);
    process->start();
    return process;
}

// Buffered lines are read before the deadline and process state are checked, so the last output of
// an ended process still counts. Waits are slices of at most 200 ms: with 50 ms left it waits 50,
// and the lower bound of 1 keeps out -1, which would wait without limit.
QJsonObject waitForEvent(QProcess& process, const QString& name, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        while (process.canReadLine()) {
            const QJsonObject event = QJsonDocument::fromJson(process.readLine()).object();
            if (event.value(QStringLiteral("event")).toString() == name)
                return event;
        }
        if (deadline.hasExpired() || process.state() == QProcess::NotRunning)
            return {};
        process.waitForReadyRead(int(qMax<qint64>(1, qMin<qint64>(deadline.remainingTime(), 200))));
    }
}

} // namespace testsupport
