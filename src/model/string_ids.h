#pragma once

// String-table ids of the model's texts.
enum : int {
    kIdsCantFindPinName = 2040,
    kIdsCantFindPortNameHeader = 2041,
    kIdsNameAlreadyUsed = 2077,
    kIdsInput = 2119,
    kIdsOutput = 2120,
};
