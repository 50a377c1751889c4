/*
 * Guards a shared counter with a mutex, which FAULT_RACE removes from the increment.
 */
#include "Engine.h"

#include "fault.h"

void Engine::finishPiece() {
#if FAULT_RACE
    ++finished_;
#else
    std::lock_guard lock(mutex_);
    ++finished_;
#endif
}

int Engine::finished() {
    std::lock_guard lock(mutex_);
    return finished_;
}
