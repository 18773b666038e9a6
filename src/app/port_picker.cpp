/*
 * Keeps the program's one picker in a function-local static, constructed on first use.
 */
#include "app/port_picker.h"

namespace {

PortPicker& Picker() {
    static PortPicker picker;
    return picker;
}

}  // namespace

void SetPortPicker(PortPicker picker) {
    Picker() = std::move(picker);
}

const PortPicker& GetPortPicker() {
    return Picker();
}
