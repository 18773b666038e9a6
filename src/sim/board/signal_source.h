#pragma once

#include <cstdint>
#include <vector>

// A level imposed on a net from outside the chain (an oscillator, a switch, a logic source),
// as a function of the board's time in milliseconds.
struct SignalSource {
    enum class Kind : std::uint8_t { Constant, Clock, Pattern };

    static SignalSource Constant(int level);
    // Low for the first half of each period, then high; periodMs > 0.
    static SignalSource Clock(double periodMs);
    // values[k] from k*stepMs on, repeating; values not empty, stepMs > 0.
    static SignalSource Pattern(std::vector<std::uint8_t> values, double stepMs);

    int LevelAt(double ms) const;

    Kind kind = Kind::Constant;
    int level = 0;
    double periodMs = 0;
    std::vector<std::uint8_t> values;
    double stepMs = 0;
};
