// Repaint time of the wave pane for a full ring (32768 samples) and 10, 64 and 200 rows, at a
// zoom that shows one screen of samples (a pixel each), one that shows all of them, one
// between (five samples to a pixel column) and one further out than all (500 to a column:
// zoomed out, the block summaries keep the cost from growing with the samples a column covers),
// beside the 16 ms of one frame at 60 Hz. Every eighth row is a group of seven members.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <memory>
#include <string>

#include "project/project.h"
#include "unit/model/model_fixtures.h"
#include "unit/waveform/wave_fakes.h"
#include "waveform/gui/wave_view.h"
#include "waveform/wave_doc.h"

namespace {

constexpr int kWidth = 1000;
constexpr std::uint32_t kSamples = 32768;

struct FullWindow {
    std::shared_ptr<CProject> project = std::make_shared<CProject>();
    TogglingSampleEngine engine;
    FakeWaveHost host;
    ManualTimer timer;
    std::unique_ptr<CWaveDoc> doc;
    std::unique_ptr<CWaveView> view;

    explicit FullWindow(int rows) {
        project->SetServices(&engine, nullptr);
        auto device = project->AddDevice();
        PortPtrList ports;
        for (int i = 0; i < rows; ++i)
            ports.push_back(AddTestPort(device, std::to_string(i), "P" + std::to_string(i)));
        doc = std::make_unique<CWaveDoc>(project, host, timer);
        doc->SetPattern(project->NewWavePattern());
        PortPtrList pins;
        for (int i = 0; i < rows; ++i)
            if (i % 8 != 7)
                pins.push_back(ports[static_cast<std::size_t>(i)]);
        doc->AddPorts(pins);
        for (int i = 7; i < rows; i += 8)
            doc->AddGroup("G" + std::to_string(i),
                          PortPtrList(pins.begin() + (i / 8) * 7, pins.begin() + (i / 8) * 7 + 7),
                          kGroupHex);
        doc->SetInterval(10);
        doc->OnStartSampling();
        for (std::uint32_t i = 0; i < kSamples; ++i) timer.Fire();
        doc->OnStopSampling();
        view = std::make_unique<CWaveView>(*doc);
        // Tall enough for every row: the window shows them all.
        view->resize(kWidth + 20, 21 + (rows + 1) * view->Rows().rowHeight + 20);
        view->show();
        QApplication::processEvents();
    }
};

void Repaint(benchmark::State& state, std::uint32_t product) {
    FullWindow window(static_cast<int>(state.range(0)));
    CWaveView& view = *window.view;
    while (view.Scale().Product() > product) view.RunCommand(kCmdWaveZoomOut);
    while (view.Scale().Product() < product) view.RunCommand(kCmdWaveZoomIn);
    view.SetHorzPosition(view.Scale().TotalTicks());  // the newest samples, as while sampling
    QImage image(view.viewport()->size(), QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter p(&image);
        view.PaintTo(p, image.rect());
    }
    state.counters["rows"] = static_cast<double>(window.doc->GetPattern()->GetSignals().size());
    state.counters["samples_per_px"] = 1.0 / view.Scale().PixelsPerSample();
    state.counters["visible_rows"] = view.VisibleRows();
    state.counters["frame_ms"] = 16;
}

// 10 ms samples: product 10000 is a pixel a sample, 2000 five to a pixel, 200 all 32768 in
// 656 pixels, 20 in 66.
void BM_WaveRepaint_OneScreen(benchmark::State& s) {
    Repaint(s, 10000);
}
void BM_WaveRepaint_Between(benchmark::State& s) {
    Repaint(s, 2000);
}
void BM_WaveRepaint_AllSamples(benchmark::State& s) {
    Repaint(s, 200);
}
void BM_WaveRepaint_FarOut(benchmark::State& s) {
    Repaint(s, 20);
}
BENCHMARK(BM_WaveRepaint_OneScreen)->Arg(10)->Arg(64)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WaveRepaint_Between)->Arg(10)->Arg(64)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WaveRepaint_AllSamples)->Arg(10)->Arg(64)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WaveRepaint_FarOut)->Arg(10)->Arg(64)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
