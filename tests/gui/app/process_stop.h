#pragma once

#include <sys/types.h>

// Stops the process and returns once every thread of it has stopped (serving the test's own
// events meanwhile): the stop reaches the threads one by one, and until then they may still
// answer.
void StopProcess(pid_t pid);
