/*
 * One mutex guards both strings, so text and reason are replaced and cleared as a pair. The
 * getters return copies made under the lock.
 */
#include "firmware_update/error_text.h"

#include <mutex>

namespace rivetta {

namespace {

std::mutex g_mutex;
std::string g_text;
std::string g_reason;

}  // namespace

void ClearError() {
    std::lock_guard lock(g_mutex);
    g_text.clear();
    g_reason.clear();
}

void SetError(std::string_view text, std::string_view reason) {
    std::lock_guard lock(g_mutex);
    // HasError looks at the text alone, so a reason given with an empty text does not block the
    // next error.
    if (g_text.empty()) {
        g_text = text.substr(0, kErrorTextLimit);
        g_reason = reason.substr(0, kErrorTextLimit);
    }
}

bool HasError() {
    std::lock_guard lock(g_mutex);
    return !g_text.empty();
}

std::string ErrorText() {
    std::lock_guard lock(g_mutex);
    return g_text;
}

std::string ErrorReason() {
    std::lock_guard lock(g_mutex);
    return g_reason;
}

}  // namespace rivetta
