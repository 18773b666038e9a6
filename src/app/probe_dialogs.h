#pragma once

#include <optional>

class CLocalProbeInfo;
class JtagClockPresenter;
class QWidget;

// "Select Probe": the position of the chosen probe in the probe list; nothing on Close.
std::optional<int> RunSelectProbeDialog(CLocalProbeInfo& probes, QWidget* parent);
// "Set JTAG Clock": true on OK (the presenter holds the choice).
bool RunJtagClockDialog(JtagClockPresenter& presenter, QWidget* parent);
