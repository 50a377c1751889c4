// Sign-in, sign-up, sign-out and password change (QML UserTask). A change passes through the
// states "changing", then "changed" or "change_failed".
#pragma once

#include "bridge/QMoravelTask.h"

class QUserTask : public QMoravelTask {
    Q_OBJECT
    Q_PROPERTY(QString userId READ userId NOTIFY userIdChanged)

public:
    explicit QUserTask(QObject* parent = nullptr);

    // The user id of the credential record this object uses; "" without one.
    QString userId() const;

    Q_INVOKABLE void signin(const QString& id, const QString& password);
    Q_INVOKABLE void signup(const QString& id, const QString& password);
    Q_INVOKABLE void signout();
    Q_INVOKABLE void change(const QString& password);

signals:
    void userIdChanged();

protected:
    void callback(const Moravel::TaskReport& report) override;

private:
    enum class Operation { None, SignIn, SignUp, Change };
    void handleSignIn(const Moravel::TaskReport& report);
    void handleSignUp(const Moravel::TaskReport& report);
    void handleChange(const Moravel::TaskReport& report);

    Operation operation_ = Operation::None;
    QString newPassword_; // of the change under way
};
