#pragma once

// A millisecond count split into units, each the quotient of what the larger units left
// (signed division truncating toward zero).
struct SplitTime {
    int days = 0;
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    int milliseconds = 0;
};

SplitTime SplitMilliseconds(int milliseconds);
