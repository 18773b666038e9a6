#pragma once

#include <QString>

#include <vector>

class CWaveBaseWaveView;

// The text block under a printed waveform: interval, time range and scale, then the cursor
// and marker times that are placed.
std::vector<QString> PrintTextLines(const CWaveBaseWaveView& view);
// The rows of text the printout's rectangle is extended by: one more than the block's lines.
int PrintTextRowCount(double cursor, double marker1, double marker2);
