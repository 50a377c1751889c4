#include "platform/Updater.h"

namespace trivane::platform {

// Packages are updated by the system's package manager.
void startUpdater() {}

} // namespace trivane::platform
