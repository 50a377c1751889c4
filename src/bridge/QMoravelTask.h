// Base of every bridge object that runs a core task for the interface. It owns
// at most one core task, hands it the shared credential record and the
// settings-backed options, and applies the task's reports on the GUI thread in
// report order: each report is copied on the thread that makes it and handed
// over through a queue that one queued call drains.
#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace Moravel {
class BaseTask;
class ReportQueue;
struct AuthTokenValue;
struct TaskReport;
} // namespace Moravel

class QMoravelTask : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString state READ state WRITE setState NOTIFY stateChanged)

public:
    explicit QMoravelTask(QObject* parent = nullptr);
    // Cancels and joins a running task; its reports that wait are dropped.
    ~QMoravelTask() override;

    QString state() const { return state_; }
    // Assigns and emits, also when the text did not change.
    void setState(const QString& state);

    Q_INVOKABLE void cancel();
    // Cancels and joins a running task and drops its reports that wait, as the destructor does;
    // the object can start a new task afterwards. For the objects that live until the process
    // ends: at quit, no task may outlive the objects it reports to or the hooks it calls.
    void stop();

    // The core task of the current or last operation; null before the first start.
    Moravel::BaseTask* task() const { return task_.get(); }

signals:
    void stateChanged();

protected:
    // Handles one report on the GUI thread. Overrides call their base class first.
    virtual void callback(const Moravel::TaskReport& report);

    // Makes room for a new task: false (with a console line) while one runs and
    // `force` is false; else cancels it when forced, joins it, applies its
    // remaining reports and deletes it.
    bool resetTask(bool force);
    // Makes `token` the current credential record, reading a new one from the
    // settings when there is none or `renew` is set. False when the device's
    // password could not be read (a locked keyring): the next startTask then
    // does not start, so that the core never registers a new device in place
    // of the one whose password it was not given.
    bool attachToken(bool renew);
    // Takes `task`, gives it the credential record and the options, binds its
    // reports to this object and starts it. Call after resetTask and attachToken.
    // Without credentials the task ends at once with ERROR_SERVER_NETWORK and
    // FINISHED_ERROR, applied like any report.
    void startTask(std::unique_ptr<Moravel::BaseTask> task);

    std::shared_ptr<Moravel::AuthTokenValue> token;

private:
    void drainReports();
    void applyReports(Moravel::ReportQueue& queue);

    std::unique_ptr<Moravel::BaseTask> task_;
    std::shared_ptr<Moravel::ReportQueue> reports_;      // of task_
    std::shared_ptr<Moravel::AuthTokenValue> taskToken_; // the record task_ uses, alive as long as it
    QString typeName_;                                   // of task_, for the debug lines
    QString state_;
    bool credentialsUnreadable_ = false; // set by attachToken
    bool applying_ = false;              // reports are being handled (see applyReports)
};
