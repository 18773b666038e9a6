#include "engine/probe/library_objects.h"

#include "base/ipc/ipc_folder.h"
#include "base/ipc/ipc_name.h"
#include "base/ipc/process_liveness.h"
#include "base/ipc/shared_memory.h"

namespace {

constexpr const char* kNames[] = {
    "Quordll_Quor_SharedInfo",    "Quordll_Rcvans_SharedInfo", "Quordll_Tamrik_SharedInfo",
    "Quordll_Handshk_SharedInfo", "Quordll_Handshk_Mutex",     "Quordll_Peep_SharedInfo",
};

}  // namespace

std::string ForeignLibraryObject() {
    for (const char* name : kNames) {
        const std::string posix = IpcName(SharedObjectName(name));
        if (IsForeignObject(posix))
            return DescribeIpcObject(posix);
    }
    return {};
}

std::string NoOwnObjectFolder() {
    return IpcFolder().empty() ? IpcFolderProblem() : std::string();
}

std::string LibraryObjectOfAnotherNamespace() {
    for (const char* name : kNames) {
        if (NamedSharedMemory::IsInUseElsewhere(SharedObjectName(name)))
            return IpcObjectPath(IpcName(SharedObjectName(name)));
    }
    return {};
}

bool CanJudgeProcesses() {
    LivenessScope scope;
    return CurrentLivenessScope(scope);
}
