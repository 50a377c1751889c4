// Withdraws keys (QML DeleteKeyTask). Keys asked for while one is being withdrawn wait their
// turn, so that none is left online; each outcome is announced by keyDeleted.
#pragma once

#include "bridge/QMoravelTask.h"

#include <QStringList>

class QDeleteKeyTask : public QMoravelTask {
    Q_OBJECT
public:
    using QMoravelTask::QMoravelTask;

    Q_INVOKABLE void start(const QString& key);

signals:
    void keyDeleted(QString key, bool deleted);

protected:
    void callback(const Moravel::TaskReport& report) override;

private:
    void startNext();

    QString current_;   // the key being withdrawn; "" when none
    bool gone_ = false; // the service did not know the current key
    QStringList queue_;
};
