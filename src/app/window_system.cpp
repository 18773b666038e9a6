/*
 * Works out from environment variables whether Qt should run on X11 and passes the answer on
 * through the environment.
 */
#include "app/window_system.h"

#include <cstdlib>

std::string DefaultPlatform(
    const std::function<std::optional<std::string>(const char* name)>& variable) {
#ifdef KELMORA_HAVE_XCB
    const auto set = [&variable](const char* name) {
        const std::optional<std::string> value = variable(name);
        return value && !value->empty();
    };
    const bool wayland = set("WAYLAND_DISPLAY") || variable("XDG_SESSION_TYPE") == "wayland";
    if (!set("QT_QPA_PLATFORM") && wayland && set("DISPLAY"))
        return "xcb";
#else
    (void)variable;
#endif
    return {};
}

void ChooseDefaultPlatform() {
    const std::string platform = DefaultPlatform([](const char* name) {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    });
    // Overwrites on purpose: DefaultPlatform counts a QT_QPA_PLATFORM that is set but empty as
    // unset, and setenv without the flag would keep the empty value.
    if (!platform.empty())
        setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
}
