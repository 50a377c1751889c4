// Announces this device to devices nearby (QML PublishNearbyTask).
#pragma once

#include "bridge/QMoravelTask.h"

class QPublishNearbyTask : public QMoravelTask {
    Q_OBJECT
public:
    using QMoravelTask::QMoravelTask;

    Q_INVOKABLE void start();
};
