#pragma once

#include <string_view>

namespace quordll {

// The name of the C function, void(const char* text), by which the program that loaded the
// library takes the library's warnings into its own windows. The library links a copy of base
// of its own, whose message service no window of the program shows.
inline constexpr const char* kProgramWarningSink = "KelmoraProgramWarning";

// Shows a warning through the program's sink when the program exports one, else through the
// library's own message service (standard error unless a test installed another).
void ShowProgramWarning(std::string_view text);

}  // namespace quordll
