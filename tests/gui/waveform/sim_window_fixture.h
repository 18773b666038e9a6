#pragma once

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <chrono>
#include <memory>

#include "project/jtag_project_engine.h"
#include "project/project.h"
#include "unit/engine/jtag/engine_fixture.h"
#include "unit/waveform/wave_fakes.h"
#include "waveform/gui/wave_frame.h"
#include "waveform/gui/wave_name_view.h"
#include "waveform/gui/wave_view.h"
#include "waveform/wave_doc.h"

// The demo board on the probe's scan interpreter, connected and handed to a project, a
// clock source on the buffer's input A(3) (net D3) and a live waveform window that samples it
// at 10 ms once it is made. The board's time moves only with the ticks: sample s sees the board at
// 10 s + 5 ms.
class SamplingWindowTest : public EngineOnSim {
protected:
    static constexpr int kClockPeriodMs = 200;

    void SetUp() override {
        UseDemoBoard();
        ASSERT_NO_FATAL_FAILURE(ConnectDemoProject());
        projectEngine = std::make_unique<JTAGProjectEngine>(*engine);
        document->SetServices(projectEngine.get(), nullptr);
        document->SetDetectedDevices(project.Devices(), 17);
        messages.Clear();
        board->SetTimeSource([this] { return boardNow; });
        board->SetNetSource("D3", SignalSource::Clock(kClockPeriodMs));
        boardNow -= std::chrono::milliseconds(5);
        doc = std::make_unique<CWaveDoc>(document, host, timer);
        doc->SetPattern(document->NewWavePattern());
        doc->AddPorts({project.Port(1, "A(3)"), project.Port(1, "A(4)")});
        doc->AddGroup("A", {project.Port(1, "A(3)"), project.Port(1, "A(4)")}, kGroupBinary);
    }
    void TearDown() override {
        frame.reset();
        doc.reset();
    }
    CWaveFrame& Frame(int width, int height) {
        frame = std::make_unique<CWaveFrame>(*doc, WaveNameViewHost{}, 0);
        frame->resize(width, height);
        frame->show();
        QApplication::processEvents();
        doc->SetInterval(10);
        return *frame;
    }
    void Tick() {
        boardNow += std::chrono::milliseconds(10);
        timer.Fire();
    }
    // The clock's level at sample s.
    static bool HighAt(std::int64_t s) {
        return (s * 10 + 5) % kClockPeriodMs >= kClockPeriodMs / 2;
    }

    std::chrono::steady_clock::time_point boardNow = std::chrono::steady_clock::now();
    std::unique_ptr<JTAGProjectEngine> projectEngine;
    std::shared_ptr<CProject> document = std::make_shared<CProject>();
    FakeWaveHost host;
    ManualTimer timer;
    std::unique_ptr<CWaveDoc> doc;
    std::unique_ptr<CWaveFrame> frame;
};
