#pragma once

#include <QString>

// Command ids of the waveform windows.
enum : int {
    kCmdWaveDown = 32795,
    kCmdWaveMoveToMarker1 = 32796,
    kCmdWaveMoveToMarker2 = 32797,
    kCmdWaveMoveToCursor = 32798,
    kCmdWaveAdd = 32799,
    kCmdWaveDelete = 32800,
    kCmdWaveUp = 32807,
    kCmdWaveBinary = 32810,
    kCmdWaveHex = 32811,
    kCmdWaveSetMarker1 = 32812,
    kCmdWaveSetMarker2 = 32813,
    kCmdWaveZoomIn = 32814,
    kCmdWaveZoomOut = 32815,
    kCmdWaveStart = 32816,
    kCmdWaveStop = 32817,
    kCmdWaveInterval = 32818,
    kCmdWaveCreateGroup = 32820,
    kCmdWaveCursorToMarker1 = 32823,
    kCmdWaveCursorToMarker2 = 32824,
    kCmdWaveSave = 32827,
    kCmdWaveViewerInterval = 32832,
    kCmdWavePrint = 57607,
    kCmdWavePrintPreview = 57609,
};

// Status panes of the cursor and marker times, in the status bar's order.
enum : int {
    kPaneCursor = 340,
    kPaneCursorMarker1 = 336,
    kPaneCursorMarker2 = 337,
    kPaneMarker1 = 341,
    kPaneMarker1Marker2 = 338,
    kPaneMarker2 = 342,
    kPaneTickTime = 339,
};
inline constexpr int kTimePanes[] = {kPaneCursor,  kPaneCursorMarker1,  kPaneCursorMarker2,
                                     kPaneMarker1, kPaneMarker1Marker2, kPaneMarker2,
                                     kPaneTickTime};

// A pane's command: whether it handles the id, and then whether it is enabled.
struct WaveCommandState {
    bool handled = false;
    bool enabled = false;
};

// The menu text of a command (the string 1000000 + id), the prompt and the tooltip (the two
// parts of the string id).
QString WaveMenuText(int id);
QString WavePrompt(int id);
QString WaveTooltip(int id);
