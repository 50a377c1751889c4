// The reference service on a free loopback port with a data folder of its
// own, and trivane-cli clients of it, for tests that drive the real bridge.
#pragma once

#include "support/api_key.h"

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace testsupport {

inline const QString apiKey = QString::fromLatin1(test_support::apiKey);

class ServiceProcess {
public:
    // `options` are added to the service's command line (--required-version 9.0, ...).
    explicit ServiceProcess(const QStringList& options = {});
    // Stops it as stop() does; a problem found then is kept for serviceProblems().
    ~ServiceProcess();

    // Ends the service with SIGTERM, waiting up to a minute before it is killed. Returns "" when it
    // ended with status 0 and no sanitizer report, else what went wrong (with its report).
    QString stop();

    bool started() const { return !address.isEmpty(); }
    QString address; // 127.0.0.1:PORT
    QString caFile;
    QString errors; // what it wrote to stderr when it failed to start
    // Where it keeps its database (service.db) and files.
    QString dataFolder() const { return data_.path(); }

private:
    QString errorText() const;

    QTemporaryDir data_;
    QTemporaryDir log_;
    QProcess process_;
};

// What went wrong when services were stopped by their destructors; TRIVANE_QTEST_MAIN fails the
// suite when it is not empty.
QStringList& serviceProblems();

// Points this process's settings (serverAddr, apiKey, caFile) at `service`,
// hands them to the core and lets local servers take any free port.
void useService(const ServiceProcess& service);

// A service for the desktop program's tests: started with `options`, handed to useService(), and
// the program set to run without a tray icon. Empty, with what went wrong in `error`, when the
// service did not start.
std::unique_ptr<ServiceProcess> startServiceForProgram(QString& error, const QStringList& options = {});

// trivane-cli with a home of its own, talking to `service`.
class CliClient {
public:
    explicit CliClient(const ServiceProcess& service);
    // Starts the CLI with `arguments`; the process is owned by the caller.
    std::unique_ptr<QProcess> start(const QStringList& arguments) const;
    QString home() const { return home_.path(); }

private:
    QTemporaryDir home_;
};

// The first JSON line of `process` whose "event" is `name`, waiting up to
// `timeoutMs`; an empty object when none came. Lines before it are consumed.
QJsonObject waitForEvent(QProcess& process, const QString& name, int timeoutMs);

} // namespace testsupport
