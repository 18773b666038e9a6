#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "integration/jtag_engine/stack_fixture.h"
#include "project/jtag_project_engine.h"
#include "project/project.h"
#include "support/temp_dir.h"
#include "unit/engine/jtag/engine_fixture.h"
#include "unit/waveform/wave_doc_fixture.h"
#include "waveform/wave_viewer_doc.h"

namespace {

// The demo board behind the engine, connected and handed to a project, with a clock source on the
// buffer's input A(3) (net D3) and one live waveform document. The board's time moves only
// with the sampling ticks, so every sample sees the source at a known moment.
template <class Road>
class SamplingOnDemoBoard : public Road {
protected:
    void SetUp() override {
        this->board = DemoBoard(this->library);
        ASSERT_NO_FATAL_FAILURE(this->Start(this->board));
        projectEngine = std::make_unique<JTAGProjectEngine>(*this->engine);
        document->SetServices(projectEngine.get(), nullptr);
        ASSERT_NO_FATAL_FAILURE(this->ConnectDemoProject());
        document->SetDetectedDevices(this->project.Devices(), 17);
        this->messages.Clear();
        this->board->SetTimeSource([this] { return boardNow; });
        doc = std::make_unique<CWaveDoc>(document, host, timer);
        pattern = document->NewWavePattern();
        doc->SetPattern(pattern);
    }
    void TearDown() override { doc.reset(); }

    std::shared_ptr<CPort> Port(std::size_t device, const std::string& name) {
        return this->project.Port(device, name);
    }
    // One tick of the timer, the board's time moving by the interval first.
    void Tick(std::uint32_t ms) {
        boardNow += std::chrono::milliseconds(ms);
        timer.Fire();
    }

    std::chrono::steady_clock::time_point boardNow = std::chrono::steady_clock::now();
    std::unique_ptr<JTAGProjectEngine> projectEngine;
    std::shared_ptr<CProject> document = std::make_shared<CProject>();
    FakeWaveHost host;
    ManualTimer timer;
    std::shared_ptr<CWaveViewPattern> pattern;
    std::unique_ptr<CWaveDoc> doc;
};

using Roads = ::testing::Types<EngineOnStack, EngineOnSim>;
struct RoadNames {
    template <class Road>
    static std::string GetName(int) {
        return std::is_same_v<Road, EngineOnStack> ? "WholeRoad" : "InProcess";
    }
};
TYPED_TEST_SUITE(SamplingOnDemoBoard, Roads, RoadNames);

TYPED_TEST(SamplingOnDemoBoard, SamplingAt10msRecordsTheClocksEdgesWhereTheSourcePutsThem) {
    // The board's time 0 is the moment the source's time is set: a 40 ms clock is low for
    // 0..20 ms and high for 20..40 ms, and each tick samples 10 ms later than the one before.
    this->board->SetNetSource("D3", SignalSource::Clock(40));
    this->board->SetNetSource("D4", SignalSource::Constant(1));
    const auto clock = this->Port(1, "A(3)"), steady = this->Port(1, "A(4)");
    ASSERT_TRUE(this->doc->AddPorts({clock, steady}));
    this->doc->AddGroup("BUS", {clock, steady}, kGroupBinary);
    ASSERT_EQ(this->doc->SetInterval(10), 10u);
    this->doc->OnStartSampling();
    ASSERT_EQ(this->timer.interval, 10u);
    this->boardNow -= std::chrono::milliseconds(5);  // samples fall mid-step: 5, 15, 25 ms ...
    for (int i = 0; i < 12; ++i) this->Tick(10);
    this->doc->OnStopSampling();
    ASSERT_TRUE(this->messages.Texts().empty()) << this->messages.Texts().front();

    const CSamplingResult& samples = this->doc->GetSamples();
    ASSERT_EQ(samples.GetCount(), 12u);
    std::string levels;
    for (std::uint32_t i = 0; i < samples.GetCount(); ++i) {
        EXPECT_EQ(samples.GetResult(i)[1], MakePinStatus(0, kPinHigh));
        levels += static_cast<char>('0' + PinStatusValue(samples.GetResult(i)[0]));
        EXPECT_EQ(PinStatusDirection(samples.GetResult(i)[0]), 0);
    }
    EXPECT_EQ(levels, "001100110011");

    TempDir dir;
    this->host.savePath = dir.Path() / "clock.kxw";
    ASSERT_TRUE(this->doc->OnSaveWaveform());
    CWaveViewerDoc viewer;
    ASSERT_TRUE(viewer.OpenDocument(*this->host.savePath));
    EXPECT_EQ(RowNames(viewer.GetPattern()->GetSignals()), RowNames(this->pattern->GetSignals()));
    EXPECT_EQ(viewer.GetSamplingInterval(), 10u);
    ASSERT_EQ(viewer.GetSamples().GetCount(), 12u);
    for (std::uint32_t i = 0; i < 12; ++i) {
        const auto a = viewer.GetSamples().GetResult(i), b = samples.GetResult(i);
        EXPECT_EQ(std::vector<CPinStatus>(a.begin(), a.end()),
                  std::vector<CPinStatus>(b.begin(), b.end()))
            << i;
    }
}

}  // namespace
