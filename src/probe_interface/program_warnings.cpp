/*
 * Sends a warning to the sink the loading program exports, or to the library's message service
 * when the one lookup found none.
 */
#include "probe_interface/program_warnings.h"

#include <dlfcn.h>

#include <string>

#include "base/messages.h"

namespace quordll {

void ShowProgramWarning(std::string_view text)
{
    using Sink = void (*)(const char*);
    static const auto sink = reinterpret_cast<Sink>(dlsym(RTLD_DEFAULT, kProgramWarningSink));
    if (sink != nullptr) {
        sink(std::string(text).c_str());
        return;
    }
    ShowWarning(text);
}

}  // namespace quordll
