// Withdraws a key (QML DeleteKeyTask).
#pragma once

#include "QMoravelTask.h"

class QDeleteKeyTask : public QMoravelTask {
    Q_OBJECT
public:
    using QMoravelTask::QMoravelTask;

    Q_INVOKABLE void start(const QString& key);
};
