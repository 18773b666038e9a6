#pragma once

#include "app/command_registry.h"

// A window that handles commands of its own while it is active (a document frame). The
// registry asks the active target first; a command that neither the target nor the registry
// handles is disabled.
class CCommandTarget {
public:
    virtual ~CCommandTarget() = default;
    virtual bool HandlesCommand(int id) const = 0;
    // Only asked for ids that HandlesCommand accepts.
    virtual CommandState CommandStateOf(int /*id*/) const { return {}; }
    virtual void RunCommand(int id) = 0;
};
