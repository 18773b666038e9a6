#pragma once

#include <cstdint>

#include "engine/bsdl/bsdl.h"
#include "model/pin_value.h"

// What one port's cells captured: 0 or 1 per cell, -1 for a cell the port lacks.
struct CapturedCells {
    int control = -1;
    int input = -1;
    int output = -1;
};

// A port's state decoded from a capture.
struct PortReading {
    int direction = 0;  // 0 input, 1 output
    PINVALUE input = kPinLow;
    PINVALUE output = kPinLow;
};

// Decodes a port of the entry's type (cells as GetPortCells gives them: an observe-only cell
// already serves as input cell). keepCapturedInputs keeps the captured input of a driving
// bidirectional port; without it the port shows its output value as input. False for an
// unknown port type.
bool DecodePortCells(const CPortCellmap& cells, const CapturedCells& captured,
                     bool keepCapturedInputs, PortReading& reading);

// Sets the entry's output and control values to drive a port: value and direction as the
// port holds them, hasControlCell as the port has one. False when the port cannot be driven
// so (a two-state output without control cell asked for Z, an unknown type); the entry is
// then unchanged.
bool EncodePortCells(COutputPortCellmap& entry, PINVALUE value, int direction, bool hasControlCell);

// Calls write(cell, bit) for the control and then the output cell the entry drives (a value
// of -1 leaves its cell alone); keepCapturedPins skips an output cell that is also the
// entry's input cell. An entry with a cell at or beyond bits writes nothing.
template <class Write>
void ForEachDrivenCell(const COutputPortCellmap& entry, std::int32_t bits, bool keepCapturedPins,
                       Write&& write) {
    if (entry.controlCell >= bits || entry.inputCell >= bits || entry.outputCell >= bits)
        return;
    if (entry.controlCell != kNoCell && entry.controlValue != -1)
        write(entry.controlCell, entry.controlValue == 1 ? 1 : 0);
    // A cell that both drives and reads the pin (BC_7) holds what the pin captured.
    if (keepCapturedPins && entry.outputCell == entry.inputCell)
        return;
    if (entry.outputCell != kNoCell && entry.outputValue != -1)
        write(entry.outputCell, entry.outputValue == 1 ? 1 : 0);
}
