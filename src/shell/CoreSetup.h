// The process-wide facts the core needs, set once at start-up before any task
// runs: the installation's API key and CA file, the log sinks and the texts
// that describe this program and system.
#pragma once

#include <QString>

extern const QString applicationVersion; // "0.9.27"

// Sets the application identity used by the settings store and the version.
void setApplicationIdentity();
// Hands the API key (and the extra CA file) to the core.
void handApiKeyToCore();
// Installs printLog and printLog2 as the core's log hooks.
void installLogSinks();
// appName, appVersion, osVersion (when known) and deviceLanguage.
void describeProgramToCore();
