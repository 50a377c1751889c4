// Which deliberate fault this checkout carries; the runner's self-test rewrites this file.
#pragma once

#define FAULT_SKIP 0   // a QtTest suite skips
#define FAULT_BRIDGE 0 // the bridge reads past a buffer, in a program a test starts
#define FAULT_RACE 0   // the engine counts from two threads without a lock
