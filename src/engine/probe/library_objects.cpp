/*
 * Looks for conditions that keep the probe library from using its shared objects, so that an error
 * message can name the cause; an empty string means that nothing was found.
 */
#include "engine/probe/library_objects.h"

#include "base/ipc/area_names.h"
#include "base/ipc/ipc_folder.h"
#include "base/ipc/ipc_name.h"
#include "base/ipc/process_liveness.h"
#include "base/ipc/shared_memory.h"

namespace {

constexpr const auto& kNames = area_names::kProbeAreas;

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
    // CurrentLivenessScope needs a place for its answer, but only its success matters here.
    LivenessScope scope;
    return CurrentLivenessScope(scope);
}
