#include <gtest/gtest.h>

#include <map>
#include <string>

#include "app/window_system.h"

namespace {

// A Wayland session with an X display runs the program on X11, where the close box is
// answered during a probe command's wait; whatever QT_QPA_PLATFORM names is kept.
TEST(WindowSystem, AWaylandSessionWithAnXDisplayRunsOnX11) {
    const struct {
        const char* name;
        std::map<std::string, std::string> environment;
        const char* platform;
    } cases[] = {
        {"Wayland with XWayland", {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}}, "xcb"},
        {"Wayland told by the session type",
         {{"XDG_SESSION_TYPE", "wayland"}, {"DISPLAY", ":1"}},
         "xcb"},
        {"a platform asked for",
         {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", "wayland"}},
         ""},
        {"Wayland without an X display", {{"WAYLAND_DISPLAY", "wayland-0"}}, ""},
        {"an empty Wayland display", {{"WAYLAND_DISPLAY", ""}, {"DISPLAY", ":0"}}, ""},
        {"X11", {{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "x11"}}, ""},
        {"no display", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DefaultPlatform([&](const char* name) -> std::optional<std::string> {
                      const auto found = c.environment.find(name);
                      return found == c.environment.end() ? std::nullopt
                                                          : std::optional(found->second);
                  }),
                  c.platform);
    }
}

}  // namespace
