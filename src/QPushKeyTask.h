// Hands a key to another device (QML PushKeyTask).
#pragma once

#include "QMoravelTask.h"

class QPushKeyTask : public QMoravelTask {
    Q_OBJECT
public:
    using QMoravelTask::QMoravelTask;

    Q_INVOKABLE void pushKey(const QString& key, const QString& deviceId);
};
