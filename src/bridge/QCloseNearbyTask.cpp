#include "bridge/QCloseNearbyTask.h"

#include "nearby/CloseNearbyTask.h"

void QCloseNearbyTask::close() {
    // A call made while an earlier one still runs is ignored, not queued.
    if (!resetTask(false))
        return;
    attachToken(false);
    startTask(std::make_unique<Moravel::CloseNearbyTask>());
}
