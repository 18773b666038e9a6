#pragma once

#include <QString>

#include <vector>

class CConnectionTest;

// Command ids of the connection test window.
enum : int {
    kCmdCtOpenNetList = 32862,
    kCmdCtSaveNetList = 32864,
    kCmdCtConnectionTest = 32865,
    kCmdCtSaveResults = 32866,
    kCmdCtLearnExpectedValues = 32867,
    kCmdCtAddNet = 32868,
    kCmdCtDeleteNet = 32869,
    kCmdCtMoveNetUp = 32870,
    kCmdCtMoveNetDown = 32871,
    kCmdCtEditOutputPinList = 32872,
    kCmdCtEditInputPinList = 32873,
    kCmdCtAddOutputPattern = 32874,
    kCmdCtDeleteOutputPattern = 32875,
    kCmdCtCreatePatterns = 32876,
    kCmdCtGroups = 32877,
    kCmdCtHex = 32878,
    kCmdCtBinary = 32879,
    kCmdCtShowPortNames = 32882,
    kCmdCtShowPinNames = 32883,
};

// The toolbar's buttons in order; 0 is a separator.
inline const std::vector<int> kCtToolbar = {
    kCmdCtOpenNetList,
    kCmdCtSaveNetList,
    kCmdCtSaveResults,
    0,
    kCmdCtAddNet,
    kCmdCtDeleteNet,
    kCmdCtMoveNetUp,
    kCmdCtMoveNetDown,
    0,
    kCmdCtBinary,
    kCmdCtHex,
    0,
    kCmdCtShowPortNames,
    kCmdCtShowPinNames,
    0,
    kCmdCtCreatePatterns,
    kCmdCtLearnExpectedValues,
    kCmdCtConnectionTest,
};

// The context menu's entries in order; 0 is the separator after Connection Test.
inline const std::vector<int> kCtContextMenu = {
    kCmdCtOpenNetList,
    kCmdCtSaveNetList,
    kCmdCtSaveResults,
    kCmdCtCreatePatterns,
    kCmdCtLearnExpectedValues,
    kCmdCtConnectionTest,
    0,
    kCmdCtAddNet,
    kCmdCtDeleteNet,
    kCmdCtMoveNetUp,
    kCmdCtMoveNetDown,
    kCmdCtEditOutputPinList,
    kCmdCtEditInputPinList,
    kCmdCtAddOutputPattern,
    kCmdCtDeleteOutputPattern,
    kCmdCtGroups,
    kCmdCtHex,
    kCmdCtBinary,
    kCmdCtShowPortNames,
    kCmdCtShowPinNames,
};

// The context menu entries that stay for the clicked cell (the separator included), in menu
// order. A test without rows, or a cell outside them, keeps Add Net and the group command.
std::vector<int> ContextMenuEntries(const CConnectionTest* test, int row, int column);

// The menu text of a command (string 1000000 + id), its status-bar prompt and its tooltip
// (the two lines of string id).
QString CtMenuText(int id);
QString CtPrompt(int id);
QString CtTooltip(int id);
// The text of a string id.
QString CtText(int id);
