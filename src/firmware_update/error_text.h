#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The library's one error text, kept between calls so that the host can ask for it. The
// first text set during an operation wins; it holds at most 1024 characters.
namespace rivetta {

inline constexpr std::size_t kErrorTextLimit = 1024;

void ClearError();
// Appends the text (cut to the limit) only while the error text is empty, with why it failed
// when there is more to tell than the text itself (kept and cleared with it).
void SetError(std::string_view text, std::string_view reason = {});
bool HasError();
std::string ErrorText();
std::string ErrorReason();

}  // namespace rivetta
