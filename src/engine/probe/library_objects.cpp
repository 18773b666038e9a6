#include "engine/probe/library_objects.h"

#include "base/ipc/ipc_folder.h"
#include "base/ipc/ipc_name.h"

std::string ForeignLibraryObject() {
    static constexpr const char* kNames[] = {
        "Quordll_Quor_SharedInfo",    "Quordll_Rcvans_SharedInfo", "Quordll_Tamrik_SharedInfo",
        "Quordll_Handshk_SharedInfo", "Quordll_Handshk_Mutex",     "Quordll_Peep_SharedInfo",
    };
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
