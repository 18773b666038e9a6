/*
 * Gives the connection test's code the numbers by which it fetches message texts, and the pin
 * limit of a value. Some ids also serve as error codes that callers compare, so a number has to
 * stay unique and agree with the string table.
 */
#pragma once

// String-table ids of the connection test's problems.
enum : int {
    // LoadFrom takes a net list that failed with any other id as opened, and goes on to the data
    // list.
    kIdsCannotOpenFile = 2008,
    kIdsSharedControlCell = 2028,
    kIdsRedundantReference = 2043,
    kIdsRedundantNetNumber = 2044,
    kIdsNoDataIdentification = 2045,
    kIdsNetNumberDifferent = 2046,
    kIdsDeviceNotFound = 2047,
    kIdsGroupDefinedTwice = 2048,
    kIdsPinNotFound = 2049,
    kIdsNoInputPinList = 2051,
    kIdsRedundantPin = 2052,
    kIdsNotHexadecimal = 2053,
    kIdsNotBinary = 2054,
    kIdsNoPinCount = 2056,
    kIdsInputOnlyInOutputs = 2058,
    kIdsOutputOnlyInInputs = 2059,
    kIdsPinInBothLists = 2060,
    kIdsNoOutputPinList = 2061,
    kIdsGroupNotDefined = 2063,
    kIdsCannotInterpretLine = 2064,
    kIdsPortNameFileError = 2065,
    kIdsNoGroupName = 2066,
    kIdsNoGroupMembers = 2067,
    kIdsNoDeviceName = 2068,
    kIdsNoReferenceName = 2069,
    kIdsNoPortNameFile = 2070,
    kIdsGroupInGroup = 2071,
    kIdsPatternError = 2072,
    kIdsNoNetNumber = 2073,
    kIdsNoOutputValue = 2074,
    kIdsNoExpectedValue = 2075,
    kIdsExtestFailed = 2094,
    kIdsPinListOver64 = 2361,
    kIdsUnwritableField = 2362,
    kIdsResultToolTip = 2363,
    kIdsConnectionTestTitle = 2111,
};

// The pins a value holds.
constexpr int kMaxPinListPins = 64;
