// Ends a reference service run under QProcess and says what went wrong with it, for the Qt tests.
#pragma once

#include "support/sanitizer_report.h"

#include <QFile>
#include <QProcess>
#include <QString>

namespace test_support {

// Terminates `process` and waits for it; "" when it ended cleanly, else what happened, with what
// its sanitizer wrote into `errorFile`.
inline QString endService(QProcess& process, const QString& errorFile) {
    if (process.state() == QProcess::NotRunning)
        return {};
    process.terminate();
    QString problem;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(60000);
        problem = QStringLiteral("the service did not end within a minute of SIGTERM");
    } else if (process.exitStatus() != QProcess::NormalExit) {
        problem = QStringLiteral("the service crashed");
    } else if (process.exitCode() != 0) {
        problem = QStringLiteral("the service ended with status %1").arg(process.exitCode());
    }
    QFile errors(errorFile);
    if (errors.open(QIODevice::ReadOnly)) {
        const std::string report = sanitizerReport(errors.readAll().toStdString());
        if (!report.empty())
            problem += (problem.isEmpty() ? QString() : QStringLiteral("; ")) +
                       QStringLiteral("its sanitizer reported:\n") + QString::fromStdString(report);
    }
    return problem;
}

} // namespace test_support
