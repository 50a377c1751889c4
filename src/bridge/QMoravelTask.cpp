#include "bridge/QMoravelTask.h"

#include "settings/OptionValue.h"
#include "settings/QMoravelSettings.h"

#include "auth/AuthBaseTask.h"
#include "net/AuthTokenValue.h"
#include "task/BaseTask.h"
#include "task/ReportQueue.h"
#include "task/StateNames.h"
#include "task/TaskReport.h"

#include <QDebug>

#include <cstdio>
#include <cxxabi.h>
#include <typeinfo>

namespace {

QString typeNameOf(const Moravel::BaseTask& task) {
    const char* mangled = typeid(task).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    QString name = QString::fromLatin1(status == 0 && demangled ? demangled : mangled);
    std::free(demangled);
    if (name.startsWith(QLatin1Char('*')))
        name.remove(0, 1);
    return name;
}

QString nameOf(const char* name, int code) {
    return name ? QString::fromLatin1(name) : QString::number(code);
}

} // namespace

QMoravelTask::QMoravelTask(QObject* parent) : QObject(parent) {}

QMoravelTask::~QMoravelTask() {
    stop();
}

void QMoravelTask::stop() {
    // First make sure no report of the task reaches this object any more.
    if (reports_)
        reports_->close();
    if (task_) {
        if (task_->isRunning())
            task_->cancel();
        task_->wait();
        task_.reset();
    }
    reports_.reset();
    taskToken_.reset();
}

void QMoravelTask::setState(const QString& state) {
    state_ = state;
    emit stateChanged();
}

void QMoravelTask::cancel() {
    if (task_ && task_->isRunning())
        task_->cancel();
}

bool QMoravelTask::resetTask(bool force) {
    if (!task_)
        return true;
    if (task_->isRunning()) {
        if (!force) {
            std::fputs("Invalid request! The task is already running \n", stdout);
            std::fflush(stdout);
            return false;
        }
        task_->cancel();
    }
    task_->wait();
    // The old task's last reports take effect before the new operation changes anything, also
    // when this runs inside the handling of one of them.
    for (const Moravel::TaskReport& report : reports_->drain())
        callback(report);
    reports_->close();
    task_.reset();
    reports_.reset();
    taskToken_.reset();
    return true;
}

bool QMoravelTask::attachToken(bool renew) {
    QMoravelSettings* settings = QMoravelSettings::instance();
    credentialsUnreadable_ = false;
    if (!settings->authToken() || renew) {
        const QString deviceId = settings->deviceId();
        std::optional<QString> devicePassword = settings->readDevicePassword();
        if (!devicePassword && settings->authToken() &&
            settings->authToken()->deviceId.get() == deviceId.toStdString())
            devicePassword = QString::fromStdString(settings->authToken()->devicePassword.get());
        if (!devicePassword && !deviceId.isEmpty()) {
            // Without its password the device would be registered anew and lose its identity.
            credentialsUnreadable_ = true;
            token.reset();
            return false;
        }
        auto record = std::make_shared<Moravel::AuthTokenValue>();
        record->deviceId = deviceId.toStdString();
        record->devicePassword = devicePassword.value_or(QString()).toStdString();
        const QString userId = settings->userId();
        const QString userPassword = settings->readUserPassword().value_or(QString());
        if (!userId.isEmpty() && !userPassword.isEmpty()) {
            record->userId = userId.toStdString();
            record->userPassword = userPassword.toStdString();
        }
        settings->setAuthToken(record);
    }
    token = settings->authToken();
    return true;
}

void QMoravelTask::startTask(std::unique_ptr<Moravel::BaseTask> task) {
    task_ = std::move(task);
    typeName_ = typeNameOf(*task_);
    reports_ = std::make_shared<Moravel::ReportQueue>(
        [this] { QMetaObject::invokeMethod(this, &QMoravelTask::drainReports, Qt::QueuedConnection); });
    if (credentialsUnreadable_) {
        // The task is kept, never started; the interface hears of a failure as from any task.
        QMetaObject::invokeMethod(
            this,
            [this] {
                Moravel::TaskReport report;
                report.kind = Moravel::Kind::Error;
                report.code = Moravel::Code::ERROR_SERVER_NETWORK;
                callback(report);
                report.kind = Moravel::Kind::Finished;
                report.code = Moravel::Code::FINISHED_ERROR;
                callback(report);
            },
            Qt::QueuedConnection);
        return;
    }
    taskToken_ = token;
    task_->setAuthToken(taskToken_.get());
    task_->setOptions(OptionValue::instance());
    // The wake-up runs on the reporting thread and only posts; close() in the
    // destructor guarantees this object is alive while it runs.
    task_->callback = reports_->callbackFor(*task_);
    task_->start();
}

void QMoravelTask::drainReports() {
    if (reports_)
        applyReports(*reports_);
}

void QMoravelTask::applyReports(Moravel::ReportQueue& queue) {
    // A report's handling may wait in a local event loop (the secret store answering), in which
    // this object's next queued drain runs. That drain leaves the reports where they are: the
    // outer one takes them once the report before has been handled in full, so reports are
    // applied strictly in order.
    if (applying_)
        return;
    applying_ = true;
    // A handler may replace the task and its queue (having applied what was left of it).
    const std::shared_ptr<Moravel::ReportQueue> current = reports_;
    const auto stillCurrent = [&] { return current && current.get() == &queue && reports_ == current; };
    for (std::vector<Moravel::TaskReport> batch = queue.drain(); !batch.empty() && stillCurrent();
         batch = queue.drain()) {
        for (const Moravel::TaskReport& report : batch)
            callback(report);
    }
    applying_ = false;
}

void QMoravelTask::callback(const Moravel::TaskReport& report) {
    qDebug().noquote() << typeName_
                       << nameOf(task_ ? task_->stateName(report.kind) : nullptr, report.kind) +
                              QLatin1Char(':') +
                              nameOf(report.codeName.empty() ? nullptr : report.codeName.c_str(),
                                     report.code);

    QMoravelSettings* settings = QMoravelSettings::instance();
    switch (report.code) {
    case Moravel::Code::PREPARING_UPDATED_DEVICE_ID: // the core has just filled in the task's record
        if (taskToken_) {
            settings->setDeviceId(QString::fromStdString(taskToken_->deviceId.get()));
            settings->setDevicePassword(QString::fromStdString(taskToken_->devicePassword.get()));
        }
        [[fallthrough]];
    case Moravel::Code::PREPARING_UPDATED_AUTH_TOKEN: // later tasks reuse the new access token
        if (taskToken_)
            settings->setAuthToken(taskToken_);
        break;
    case Moravel::Code::FINISHED_SUCCESS:
        if (!settings->userId().isEmpty() && !settings->userPassword().isEmpty())
            settings->setLogon(true);
        break;
    case Moravel::Code::ERROR_SERVER_AUTHENTICATAION: {
        // Only a signed-in user has a password to forget; for a device alone the secret store
        // is left alone (asking it may prompt for a keyring, at start-up too). A session that
        // is not remembered has its user only in the record.
        const bool userInRecord = taskToken_ && !taskToken_->userPassword.get().empty();
        const bool signedIn = !settings->userId().isEmpty();
        if (!settings->rememberUser())
            settings->setUserId(QString());
        if (signedIn)
            settings->setUserPassword(QString());
        // The rejected password must not reach any later task through the shared record: the
        // next task reads a record without the user, so sends by key go on for the device.
        if (const auto shared = settings->authToken();
            userInRecord && shared && shared->userPassword.get() == taskToken_->userPassword.get())
            settings->setAuthToken(nullptr);
        settings->setLogon(false);
        token.reset();
        break;
    }
    default:
        break;
    }
}
