#pragma once

#include <utility>

namespace probebus {

// Runs an export's body; no exception crosses the C boundary (failure instead).
template <typename Result, typename Body>
Result Guarded(Result failure, Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        return failure;
    }
}

}  // namespace probebus
