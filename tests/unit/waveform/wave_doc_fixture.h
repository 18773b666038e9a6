#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "project/project.h"
#include "support/recording_messages.h"
#include "unit/model/model_fixtures.h"
#include "unit/pin_status/test_board.h"
#include "unit/waveform/wave_fakes.h"
#include "waveform/wave_doc.h"

// A SAMPLE that takes the time the test sets on the manual clock and gives every port the
// level of the scan's number (odd scans high), or fails on demand.
class FakeSampleEngine : public IProjectEngine {
public:
    explicit FakeSampleEngine(ManualClock& clock) : m_clock(clock) {}
    bool ConnectProjectDevices(const DevicePtrList&, int&) override { return false; }
    bool AttachDeviceBSDL(const std::shared_ptr<CDevice>&) override { return false; }
    bool ExecuteSample(const PortPtrList& ports) override {
        ++scans;
        m_clock.Advance(durationMs);
        if (duringSample)
            duringSample();
        if (fail)
            return false;
        for (const auto& port : ports) {
            port->SetInputValue(scans % 2 ? kPinHigh : kPinLow);
            port->SetDirection(port->GetType() == kPortIn ? 0 : 1);
        }
        return true;
    }

    std::int64_t durationMs = 0;
    bool fail = false;
    int scans = 0;
    std::function<void()> duringSample;

private:
    ManualClock& m_clock;
};

// A project of two devices (U1: A0 output, A1 bidirectional, IN0 input; U2: D0 output), the
// fakes around a live document and the recorded messages.
class WaveDocTest : public testing::Test {
protected:
    WaveDocTest() {
        project->SetServices(&engine, nullptr);
        u1 = project->AddDevice();
        u1->SetReferenceName("U1");
        a0 = AddTestPort(u1, "1", "A0", kPortOut);
        a1 = AddTestPort(u1, "2", "A1", kPortInOut);
        in0 = AddTestPort(u1, "3", "IN0", kPortIn);
        u2 = project->AddDevice();
        u2->SetReferenceName("U2");
        d0 = AddTestPort(u2, "4", "D0", kPortOut);
        pattern = project->NewWavePattern();
        doc = std::make_unique<CWaveDoc>(project, host, timer, clock.Function());
        doc->SetPattern(pattern);
        doc->AddView(&view);
        project->ClearModified();
    }
    ~WaveDocTest() override {
        if (doc)
            doc->RemoveView(&view);
    }

    // Samples n ticks with the pattern's ports; answers nothing.
    void Sample(int n) {
        if (!doc->IsSampling())
            doc->OnStartSampling();
        for (int i = 0; i < n; ++i) timer.Fire();
    }

    RecordingMessageService messages;
    ManualClock clock;
    FakeSampleEngine engine{clock};
    FakeWaveHost host;
    ManualTimer timer;
    HintRecorder view;
    std::shared_ptr<CProject> project = std::make_shared<CProject>();
    std::shared_ptr<CDevice> u1, u2;
    std::shared_ptr<CPort> a0, a1, in0, d0;
    std::shared_ptr<CWaveViewPattern> pattern;
    std::unique_ptr<CWaveDoc> doc;
};
