#pragma once

// Commands of the pin status list window.
enum : int {
    kCmdSample = 32787,
    kCmdExtest = 32788,
    kCmdAddPort = 32789,
    kCmdDeletePort = 32790,
    kCmdMoveUp = 32791,
    kCmdMoveDown = 32792,
    kCmdSaveCsv = 32793,
    kCmdDisplayBinary = 32836,
    kCmdDisplayHex = 32837,
    kCmdCreateGroup = 32838,
};

// The view's Create Group is on the context menu only.
inline constexpr int kPinStatusMenuOnly[] = {kCmdCreateGroup};

// The toolbar, in order.
inline constexpr int kPinStatusToolbar[] = {kCmdSaveCsv,  kCmdSample,        kCmdExtest,
                                            kCmdAddPort,  kCmdDeletePort,    kCmdMoveUp,
                                            kCmdMoveDown, kCmdDisplayBinary, kCmdDisplayHex};
