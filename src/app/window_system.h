#pragma once

#include <functional>
#include <optional>
#include <string>

// The window system the program runs on. The main window's close box during a probe command's
// wait is answered from the X server's own events (close_while_waiting.h): in a Wayland
// session that offers X11 as well (XWayland), the program runs on X11 unless QT_QPA_PLATFORM
// names a platform.

// The platform to run on when the environment asks for none: "xcb" in a Wayland session with
// an X display; empty (Qt's own choice) otherwise. variable reads the environment.
std::string DefaultPlatform(
    const std::function<std::optional<std::string>(const char* name)>& variable);

// Sets QT_QPA_PLATFORM to DefaultPlatform of this process's environment, when it names one.
// Before the application object is made.
void ChooseDefaultPlatform();
