#include "firmware_update/error_text.h"

#include <mutex>

namespace rivetta {

namespace {

std::mutex g_mutex;
std::string g_text;

}  // namespace

void ClearError() {
    std::lock_guard lock(g_mutex);
    g_text.clear();
}

void SetError(std::string_view text) {
    std::lock_guard lock(g_mutex);
    if (g_text.empty())
        g_text = text.substr(0, kErrorTextLimit);
}

bool HasError() {
    std::lock_guard lock(g_mutex);
    return !g_text.empty();
}

std::string ErrorText() {
    std::lock_guard lock(g_mutex);
    return g_text;
}

}  // namespace rivetta
