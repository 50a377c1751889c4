// Withdraws this device from nearby searches (QML CloseNearbyTask).
#pragma once

#include "bridge/QMoravelTask.h"

class QCloseNearbyTask : public QMoravelTask {
    Q_OBJECT
public:
    using QMoravelTask::QMoravelTask;

    Q_INVOKABLE void close();
};
