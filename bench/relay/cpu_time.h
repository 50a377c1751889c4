// CPU time of processes, for putting a throughput figure next to what it cost.
#pragma once

#include <sys/types.h>

// User plus system CPU seconds of `root` and every live process descended from it.
double cpuSecondsOfTree(pid_t root);
// User plus system CPU seconds of this process's children that have been waited for.
double cpuSecondsOfWaitedChildren();
