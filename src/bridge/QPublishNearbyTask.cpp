#include "bridge/QPublishNearbyTask.h"

#include "nearby/PublishNearbyTask.h"

void QPublishNearbyTask::start() {
    // A second start while the first still runs is ignored, not queued.
    if (!resetTask(false))
        return;
    attachToken(false);
    startTask(std::make_unique<Moravel::PublishNearbyTask>());
}
