// Hands a key to another device (QML PushKeyTask). Its state says how the last push went:
// "pushing", then "done" or "error".
#pragma once

#include "bridge/QMoravelTask.h"

class QPushKeyTask : public QMoravelTask {
    Q_OBJECT
public:
    using QMoravelTask::QMoravelTask;

    Q_INVOKABLE void pushKey(const QString& key, const QString& deviceId);

protected:
    void callback(const Moravel::TaskReport& report) override;
};
