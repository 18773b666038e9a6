#pragma once

class CWaveViewPattern;

// What changed in a waveform document; the views react to these alone.
enum WaveHint : int {
    kWaveHintRebuild = 0,          // pattern set (pattern given) or a device's rows removed
    kWaveHintGroupAdded = 1,       // first: the new group's row
    kWaveHintSignalDeleted = 2,    // first: the row, second: rows removed (1)
    kWaveHintPortsAdded = 3,       // first: the first new row, second: rows added
    kWaveHintMovedUp = 4,          // first: the row moved, second: its new row
    kWaveHintMovedDown = 5,        // as kWaveHintMovedUp
    kWaveHintGroupFormat = 6,      // first: the group's row
    kWaveHintSampleAdded = 7,      // first: index of the newest sample (count - 1)
    kWaveHintIntervalChanged = 8,  // the interval changed and the samples were cleared
    kWaveHintSamplingStarted = 9,  // the samples were cleared at the start of sampling
};

struct WaveUpdate {
    int hint = kWaveHintRebuild;
    int first = 0;
    int second = 0;
    const CWaveViewPattern* pattern = nullptr;
};

// A view of a waveform document. Views are told of every change, never called otherwise.
class IWaveView {
public:
    virtual ~IWaveView() = default;
    // sender is the view that caused the change, or null.
    virtual void OnWaveUpdate(const IWaveView* sender, const WaveUpdate& update) = 0;
};
