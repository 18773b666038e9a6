/*
 * Answers questions about a process or thread from single lines of its /proc files. ProcLine does
 * the reading; its empty result, for an id that is gone or a file that cannot be opened, becomes
 * 0, an empty name or false in the callers.
 */
#include "base/ipc/process_name.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The first line of /proc/<id>/<file>, without its line end; empty when there is none.
std::string ProcLine(pid_t id, const char* file, const char* prefix = nullptr)
{
    if (id <= 0) {
        return {};
    }
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/%s", static_cast<int>(id), file);
    std::FILE* in = std::fopen(path, "re");
    if (in == nullptr) {
        return {};
    }
    char line[512];
    std::string found;
    while (std::fgets(line, sizeof line, in) != nullptr) {
        if (prefix == nullptr || std::strncmp(line, prefix, std::strlen(prefix)) == 0) {
            // Only the text behind the prefix is kept, so "Tgid:\t1234" leaves a tab in front of
            // the number, which atoi skips.
            found = line + (prefix != nullptr ? std::strlen(prefix) : 0);
            break;
        }
    }
    std::fclose(in);
    while (!found.empty() && (found.back() == '\n' || found.back() == ' ' || found.back() == '\t')) {
        found.pop_back();
    }
    return found;
}

}  // namespace

pid_t ProcessOfThread(pid_t tid)
{
    const std::string group = ProcLine(tid, "status", "Tgid:");
    return group.empty() ? 0 : static_cast<pid_t>(std::atoi(group.c_str()));
}

std::string ProgramName(pid_t pid)
{
    return ProcLine(pid, "comm");
}

bool IsProcessStopped(pid_t pid)
{
    const std::string state = ProcLine(pid, "status", "State:");
    const auto at = state.find_first_not_of(" \t");
    // 'T' is a stop by a signal, 't' a stop by a tracer.
    return at != std::string::npos && (state[at] == 'T' || state[at] == 't');
}
