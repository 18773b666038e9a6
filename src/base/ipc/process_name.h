#pragma once

#include <sys/types.h>

#include <string>

// The process a thread id belongs to (its thread group), or 0 when no such thread runs.
pid_t ProcessOfThread(pid_t tid);

// The program name the system keeps for a process (at most 15 characters), empty when no
// process of that id runs.
std::string ProgramName(pid_t pid);

// True while the process is stopped: by a signal (SIGSTOP, a terminal's Ctrl-Z) or at a
// debugger's breakpoint.
bool IsProcessStopped(pid_t pid);
