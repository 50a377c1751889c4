/*
 * Runs the account operations and maps their reports to state names for the interface. Each
 * operation that needs the service records itself in operation_ before its task starts, and
 * callback uses that to pick the handler. Sign-out starts no task and just edits the settings. The
 * stored id and password change along the way, depending on rememberUser and on the outcome.
 */
#include "bridge/QUserTask.h"

#include "settings/QMoravelSettings.h"

#include "account/ChangeUserTask.h"
#include "account/LoginUserTask.h"
#include "account/RegisterUserTask.h"
#include "net/AuthTokenValue.h"
#include "task/StateNames.h"
#include "task/TaskReport.h"

using namespace Moravel;

QUserTask::QUserTask(QObject* parent) : QMoravelTask(parent) {
    setState(QStringLiteral("ready"));
}

QString QUserTask::userId() const {
    // Without a credential record there is no id to read, hence the null check.
    return token ? QString::fromStdString(token->userId.get()) : QString();
}

void QUserTask::signin(const QString& id, const QString& password) {
    // Empty input is turned down before resetTask, so neither a running task nor the stored
    // credentials are touched.
    if (id.isEmpty() || password.isEmpty()) {
        setState(QStringLiteral("error_wrong"));
        return;
    }
    if (!resetTask(false))
        return;
    QMoravelSettings* settings = QMoravelSettings::instance();
    // LoginUserTask is given no id or password, so both are stored in the settings before the
    // token is attached and the task starts.
    settings->setUserId(id);
    settings->setUserPassword(password);
    attachToken(true);
    // Set before startTask, because callback chooses its handler by this value and would otherwise
    // use the previous operation's.
    operation_ = Operation::SignIn;
    startTask(std::make_unique<LoginUserTask>());
}

void QUserTask::signup(const QString& id, const QString& password) {
    if (!resetTask(false))
        return;
    attachToken(false);
    operation_ = Operation::SignUp;
    startTask(std::make_unique<RegisterUserTask>(id.toStdString(), password.toStdString(), std::wstring()));
}

void QUserTask::signout() {
    QMoravelSettings* settings = QMoravelSettings::instance();
    // The id stays for the next sign-in if the user is to be remembered; the password is erased in
    // either case.
    if (!settings->rememberUser())
        settings->setUserId(QString());
    settings->setUserPassword(QString());
    settings->setLogon(false);
}

void QUserTask::change(const QString& password) {
    // Unlike signin and signup, a refused change is made visible, as the state "change_failed".
    if (!resetTask(false)) {
        setState(QStringLiteral("change_failed"));
        return;
    }
    attachToken(false);
    operation_ = Operation::Change;
    // Held here until the result is known, since the report is not used to get the password back.
    newPassword_ = password;
    setState(QStringLiteral("changing"));
    startTask(std::make_unique<ChangeUserTask>(password.toStdString(), std::wstring()));
}

void QUserTask::callback(const TaskReport& report) {
    QMoravelTask::callback(report);
    if (operation_ == Operation::SignIn)
        handleSignIn(report);
    else if (operation_ == Operation::SignUp)
        handleSignUp(report);
    else if (operation_ == Operation::Change)
        handleChange(report);
}

void QUserTask::handleChange(const TaskReport& report) {
    // Error reports are passed over; the Finished report decides, so a cancel also ends in
    // "change_failed".
    if (report.kind != Kind::Finished)
        return;
    // The new password is kept only once the service took it: until then the old one is the
    // one that signs in.
    if (report.code == Code::FINISHED_SUCCESS) {
        QMoravelSettings::instance()->setUserPassword(newPassword_);
        setState(QStringLiteral("changed"));
    } else {
        setState(QStringLiteral("change_failed"));
    }
    // Dropped after success and failure alike, so the password stays in this object no longer than
    // the change.
    newPassword_.clear();
}

void QUserTask::handleSignIn(const TaskReport& report) {
    QMoravelSettings* settings = QMoravelSettings::instance();
    // The token now has its user data, so the views must read userId again.
    if (report.code == Code::PREPARING_UPDATED_AUTH_TOKEN) {
        emit userIdChanged();
    } else if (report.kind == Kind::Finished) {
        // This applies to every outcome, including cancel: an unremembered user leaves no id or
        // password in the settings.
        if (!settings->rememberUser()) {
            // The session goes on with the credential record in memory.
            settings->setUserId(QString());
            settings->setUserPassword(QString());
        }
        if (report.code == Code::FINISHED_SUCCESS)
            setState(QStringLiteral("logon"));
        else if (report.code == Code::FINISHED_ERROR)
            attachToken(true);
    } else if (report.kind == Kind::Error) {
        // Rejected credentials get their own state. A remembered user keeps the id but loses the
        // password, so the rejected one is not kept; for others the Finished branch erases both.
        if (report.code == Code::ERROR_SERVER_AUTHENTICATAION) {
            setState(QStringLiteral("error_wrong"));
            if (settings->rememberUser())
                settings->setUserPassword(QString());
        } else {
            setState(QStringLiteral("error"));
        }
        // Any error ends the stored logon, not just rejected credentials.
        settings->setLogon(false);
    }
}

// A FINISHED_ERROR report matches no branch, so the more precise state set by the earlier Error
// report remains. The two specific codes must be tested before the general Error case, which would
// otherwise take them.
void QUserTask::handleSignUp(const TaskReport& report) {
    if (report.code == Code::FINISHED_SUCCESS)
        setState(QStringLiteral("done"));
    else if (report.kind == Kind::Error && report.code == RegisterUserTask::ERROR_EXIST_USER_ID)
        setState(QStringLiteral("error_exist"));
    else if (report.kind == Kind::Error && report.code == RegisterUserTask::ERROR_INVALID_USER_PASSWORD)
        setState(QStringLiteral("error_pass"));
    else if (report.kind == Kind::Error)
        setState(QStringLiteral("error"));
}
