#pragma once

#include <QMdiSubWindow>

#include "app_fixture.h"
#include "waveform/gui/wave_frame.h"
#include "waveform/gui/wave_kinds.h"

// The program with the real waveform kinds in place of the fakes.
class WaveProgramTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        AddDocumentKind(MakeWaveformKind());
        AddDocumentKind(MakeWaveViewerKind());
    }
    // The waveform window of the first open frame of the kind; null when none.
    CWaveBaseFrame* WaveFrameOf(DocumentKindId kind) {
        const auto frames = m_app->FramesOf(kind);
        return frames.empty() ? nullptr : dynamic_cast<CWaveBaseFrame*>(frames.front()->widget());
    }
};
