#pragma once

#include <memory>

class CDocumentKind;

// The waveform document kinds the program registers (tests add them again over fakes).
std::unique_ptr<CDocumentKind> MakeWaveformKind();
std::unique_ptr<CDocumentKind> MakeWaveViewerKind();
