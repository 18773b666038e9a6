/*
 * Passes the start and end of a held wait to the loading program's sink, looked up once.
 */
#include "probe_interface/program_held_wait.h"

#include <dlfcn.h>

namespace quordll {

void TellProgramHeldWait(bool held)
{
    using Sink = void (*)(int);
    static const auto sink = reinterpret_cast<Sink>(dlsym(RTLD_DEFAULT, kProgramHeldWaitSink));
    if (sink != nullptr) {
        sink(held ? 1 : 0);
    }
}

}  // namespace quordll
