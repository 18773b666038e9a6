#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <memory>
#include <vector>

#include "project/project.h"
#include "support/recording_messages.h"
#include "unit/model/model_fixtures.h"
#include "unit/pin_status/test_board.h"
#include "unit/waveform/wave_fakes.h"
#include "waveform/gui/wave_frame.h"
#include "waveform/gui/wave_name_view.h"
#include "waveform/gui/wave_view.h"
#include "waveform/wave_doc.h"

// A SAMPLE that gives the ports the status bytes of the next scan of a script, round.
class ScriptedSampleEngine : public IProjectEngine {
public:
    bool ConnectProjectDevices(const DevicePtrList&, int&) override { return false; }
    bool AttachDeviceBSDL(const std::shared_ptr<CDevice>&) override { return false; }
    bool ExecuteSample(const PortPtrList& ports) override {
        const auto& scan = scans[next++ % scans.size()];
        for (std::size_t i = 0; i < ports.size() && i < scan.size(); ++i) {
            ports[i]->SetInputValue(static_cast<PINVALUE>(PinStatusValue(scan[i])));
            ports[i]->SetDirection(PinStatusDirection(scan[i]));
        }
        return true;
    }
    std::vector<std::vector<CPinStatus>> scans{{0}};
    std::size_t next = 0;
};

// A live waveform window on a project of one device with ports P0..P3, its rows U1.P0,
// group G (U1.P0, U1.P1, hexadecimal) and U1.P1, and samples from the scripted engine.
class WaveWindowTest : public testing::Test {
protected:
    WaveWindowTest() {
        project->SetServices(&engine, nullptr);
        auto device = project->AddDevice();
        device->SetReferenceName("U1");
        for (int i = 0; i < 4; ++i)
            ports.push_back(AddTestPort(device, std::to_string(i + 1), "P" + std::to_string(i)));
        doc = std::make_unique<SmallRingWaveDoc>(project, host, timer, clock.Function());
        doc->SetPattern(project->NewWavePattern());
        doc->AddPorts({ports[0], ports[1]});
        doc->AddGroup("G", {ports[0], ports[1]}, kGroupHex);
        doc->MoveSignalUp(2);
        messages.Clear();
    }

    void ShrinkRing(std::uint32_t capacity) {
        static_cast<SmallRingWaveDoc&>(*doc).ShrinkRing(capacity);
    }
    // Takes one sample per scan, count times round the script.
    void Record(std::size_t count) {
        doc->OnStartSampling();
        for (std::size_t i = 0; i < count; ++i) timer.Fire();
        doc->OnStopSampling();
    }
    CWaveFrame& Frame(int width = 700, int height = 300, int firstInterval = 0) {
        frame = std::make_unique<CWaveFrame>(*doc, WaveNameViewHost{}, firstInterval);
        frame->resize(width, height);
        frame->show();
        QApplication::processEvents();
        return *frame;
    }
    CWaveBaseWaveView& Wave() { return frame->WaveView(); }
    // The wave pane as it paints itself.
    QImage PaintWave() {
        QImage image(Wave().viewport()->size(), QImage::Format_RGB32);
        image.fill(Qt::gray);
        QPainter p(&image);
        Wave().PaintTo(p, image.rect());
        return image;
    }
    int RowTop(int row) const { return frame->WaveView().Rows().WaveRowTop(row); }
    int RowHeight() const { return frame->WaveView().Rows().rowHeight; }

    RecordingMessageService messages;
    ManualClock clock;
    ScriptedSampleEngine engine;
    FakeWaveHost host;
    ManualTimer timer;
    std::shared_ptr<CProject> project = std::make_shared<CProject>();
    PortPtrList ports;
    std::unique_ptr<CWaveDoc> doc;
    std::unique_ptr<CWaveFrame> frame;
};
