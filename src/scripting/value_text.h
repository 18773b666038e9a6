#pragma once

#include <cstdint>
#include <string>

// A connection-test value as the window's cells show it: binary digits, most significant
// first, from the highest set bit of the value down to bit 0; "x" where the mask bit is 0;
// "0" for the value 0.
std::string FormatValueMask(std::uint64_t value, std::uint64_t mask);
// An expected value of a net with width inputs: as FormatValueMask, and at least width
// digits when a bit below width is don't-care, so that no don't-care bit above the value's
// highest set bit is lost (the cell reads missing digits as required zeros).
std::string FormatExpectedValue(std::uint64_t value, std::uint64_t mask, int width);
