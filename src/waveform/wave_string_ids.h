#pragma once

// String-table ids of the waveform windows' texts.
enum : int {
    kIdsWaveTemplate = 132,  // "\nWaveform Display\n...": the live document's strings
    kIdsWaveViewerTemplate = 134,
    kIdsWaveformCleared = 309,
    kIdsWaveFileFormat = 310,  // "%1" is the file's name
    kIdsSamplingStopped = 311,
    kIdsSamplingError = 312,
    kIdsSamplingOverrun = 313,
    kIdsAskToSave = 1200312,  // "Save changes to %1?": a modified document closes
    kIdsCantReadFile = 2024,  // "%s Can't read the file.", shared with the file readers
};
