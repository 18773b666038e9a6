#pragma once

#include <functional>
#include <optional>

#include "pin_status/port_list_view.h"

// The port picker dialog ("Add Port") over a list of ports and groups. The window library that
// owns the dialog gives it here at start-up, so the other windows reach it without linking
// that library; nothing is given when that library is not part of the program.
using PortPicker = std::function<std::optional<PortPickResult>(const PortPickRequest&)>;

void SetPortPicker(PortPicker picker);
// Empty when no library gave a picker.
const PortPicker& GetPortPicker();
