#pragma once

// String-table ids of the pin status list's texts.
enum : int {
    kIdsDeletePorts = 2092,
    kIdsSampleFailed = 2093,
    kIdsExtestFailed = 2094,
    kIdsPinStatusList = 2099,
};
