/*
 * Computes the level of an external signal at a given board time. The factories fill in the fields
 * that LevelAt reads for their kind.
 */
#include "sim/board/signal_source.h"

#include <cmath>
#include <utility>

SignalSource SignalSource::Constant(int level) {
    SignalSource source;
    // Reduced to 0 or 1 because the board uses the level as an array index.
    source.level = level ? 1 : 0;
    return source;
}

SignalSource SignalSource::Clock(double periodMs) {
    SignalSource source;
    source.kind = Kind::Clock;
    source.periodMs = periodMs;
    return source;
}

SignalSource SignalSource::Pattern(std::vector<std::uint8_t> values, double stepMs) {
    SignalSource source;
    source.kind = Kind::Pattern;
    source.values = std::move(values);
    source.stepMs = stepMs;
    return source;
}

int SignalSource::LevelAt(double ms) const {
    if (ms < 0)
        ms = 0;
    switch (kind) {
        case Kind::Constant:
            return level;
        case Kind::Clock:
            if (periodMs <= 0)
                return 0;
            // With a period of 10, 12 ms leaves 2 and reads 0; 17 ms leaves 7 and reads 1.
            return std::fmod(ms, periodMs) < periodMs / 2 ? 0 : 1;
        case Kind::Pattern: {
            if (values.empty() || stepMs <= 0)
                return 0;
            // With three values and a step of 5, 17 ms is step 3, which wraps to values[0].
            const auto step = static_cast<std::uint64_t>(std::floor(ms / stepMs));
            return values[step % values.size()] ? 1 : 0;
        }
    }
    return 0;
}
