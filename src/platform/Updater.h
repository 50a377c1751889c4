// The external updater, where the system has one next to the program.
#pragma once

namespace trivane::platform {

// Starts the updater detached with "-v" and the application version. It is
// only ever looked up in the program's own folder, never in the current one.
void startUpdater();

} // namespace trivane::platform
