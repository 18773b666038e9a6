/*
 * Takes out the largest unit first and passes the remainder down, so 90061001 becomes 1 in each
 * field.
 */
#include "model/split_time.h"

SplitTime SplitMilliseconds(int milliseconds) {
    SplitTime t;
    t.days = milliseconds / 86400000;
    milliseconds %= 86400000;
    t.hours = milliseconds / 3600000;
    milliseconds %= 3600000;
    t.minutes = milliseconds / 60000;
    milliseconds %= 60000;
    t.seconds = milliseconds / 1000;
    t.milliseconds = milliseconds % 1000;
    return t;
}
