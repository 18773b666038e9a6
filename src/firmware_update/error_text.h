#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The library's one error text, kept between calls so that the host can ask for it. The
// first text set during an operation wins; it holds at most 1024 characters.
namespace rivetta {

inline constexpr std::size_t kErrorTextLimit = 1024;

void ClearError();
// Appends the text (cut to the limit) only while the error text is empty.
void SetError(std::string_view text);
bool HasError();
std::string ErrorText();

}  // namespace rivetta
