/*
 * Translates between the boundary cells of a port and its pin values. DecodePortCells turns
 * captured bits into a direction and levels, and EncodePortCells chooses the cell values that
 * drive a level or switch the driver off. Both judge the driver by the map's disableValue, and
 * neither keeps state between calls.
 */
#include "engine/jtag/scan_cells.h"

namespace {

// Anything but 1 reads as low, including the -1 of a cell the port lacks.
PINVALUE Level(int bit) {
    return bit == 1 ? kPinHigh : kPinLow;
}
bool IsLevel(PINVALUE value) {
    return value == kPinLow || value == kPinHigh;
}

}  // namespace

bool DecodePortCells(const CPortCellmap& cells, const CapturedCells& captured,
                     bool keepCapturedInputs, PortReading& reading) {
    // With disableValue 1, a captured control bit of 1 means the driver is off, and a three-state
    // output then reads as Z.
    const bool disabled = captured.control == cells.disableValue;
    switch (cells.portType) {
        case kPortInput:
            reading = {0, Level(captured.input), kPinNoValue};
            return true;
        case kPortOutput:
        case kPortOutput3: {
            const PINVALUE output =
                (cells.controlCell != kNoCell && disabled) ? kPinHighZ : Level(captured.output);
            // Without an input cell the input repeats the output, Z included.
            const PINVALUE input = cells.inputCell != kNoCell ? Level(captured.input) : output;
            reading = {1, input, output};
            return true;
        }
        case kPortBidir:
        case kPortBidir3:
            if (disabled) {
                const PINVALUE input = Level(captured.input);
                // When one cell serves as both input and output, it captured the pin, so that
                // level is shown for both. With separate cells the switched-off output reads as Z.
                reading = {0, input, cells.inputCell == cells.outputCell ? input : kPinHighZ};
            } else {
                const PINVALUE output = Level(captured.output);
                reading = {1, keepCapturedInputs ? Level(captured.input) : output, output};
            }
            return true;
        default:
            return false;
    }
}

bool EncodePortCells(COutputPortCellmap& entry, PINVALUE value, int direction,
                     bool hasControlCell) {
    // The enabling bit is the opposite of the disabling one: disableValue 0 gives 1, any other
    // value gives 0.
    const std::int32_t enable = entry.disableValue == 0 ? 1 : 0;
    switch (entry.portType) {
        case kPortOutput:
        case kPortOutput3:
            if (IsLevel(value)) {
                entry.outputValue = value;
                entry.controlValue = hasControlCell ? enable : -1;
                return true;
            }
            // This check comes before any write, which keeps the entry unchanged on failure.
            if (!hasControlCell)
                return false;
            entry.controlValue = entry.disableValue;
            entry.outputValue = -1;
            return true;
        case kPortBidir:
        case kPortBidir3:
            if (direction == 0) {
                entry.controlValue = entry.disableValue;
                entry.outputValue = -1;
            } else if (IsLevel(value)) {
                entry.outputValue = value;
                entry.controlValue = enable;
            } else {
                // A driving port without a definite level sets neither cell: -1 makes
                // ForEachDrivenCell pass over both, and the call still succeeds.
                entry.outputValue = -1;
                entry.controlValue = -1;
            }
            return true;
        default:
            return false;
    }
}
