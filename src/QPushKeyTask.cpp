/*
 * Starts pushing a key to one device, or does nothing when resetTask() refuses.
 */
#include "QPushKeyTask.h"

#include "keys/PushKeyTask.h"

void QPushKeyTask::pushKey(const QString& key, const QString& deviceId) {
    if (!resetTask(false))
        return;
    attachToken(false);
    startTask(std::make_unique<Moravel::PushKeyTask>(key.toStdWString(), deviceId.toStdString()));
}
