/*
 * Numbers the project's texts in an unscoped enum, so an id converts to int without a cast; the
 * values have gaps.
 */
#pragma once

// String-table ids of the project's texts.
enum : int {
    kIdsCouldNotOpenProject = 2086,
    kIdsFailedToAcquirePort = 2101,
    kIdsDeletedDevicePort = 2102,
    kIdsScriptRegistered = 2103,
    kIdsConnectionTestRegistered = 2104,
    kIdsConsistencyPassed = 2133,
    kIdsConsistencyFailed = 2134,
    kIdsProjectDamaged = 2200,
    kIdsOverwriteIncomplete = 2201,
    kIdsUntitled = 0xF003,
};
