#pragma once

namespace quordll {

// The name of the C function, void(int held), by which the program that loaded the library
// learns that the callbacks it gets next come from a wait behind another party's hold (1 just
// before them, 0 right after), not from a wait for an answer: its message pump may serve more
// then, as such a wait can last.
inline constexpr const char* kProgramHeldWaitSink = "KelmoraProbeHeldWait";

// Tells the program's sink, when the program exports one.
void TellProgramHeldWait(bool held);

}  // namespace quordll
