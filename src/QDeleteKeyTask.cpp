/*
 * Starts deleting a key unless resetTask() refuses; the token is attached before the start.
 */
#include "QDeleteKeyTask.h"

#include "keys/DeleteKeyTask.h"

void QDeleteKeyTask::start(const QString& key) {
    if (!resetTask(false))
        return;
    attachToken(false);
    startTask(std::make_unique<Moravel::DeleteKeyTask>(key.toStdWString()));
}
