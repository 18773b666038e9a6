/*
 * Runs a project document against a simulated three-device board: detection, consistency test,
 * then saving and reopening. The fixture starts the engine through its base class, wraps it in a
 * project engine and hands that, with a counting host, to each document it makes. The cases begin
 * with DetectIntoProject, which fills the document and clears the recorded messages, so later
 * checks see only what the case itself caused. The typed suite repeats every case on both roads.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include "base/string_table.h"
#include "engine/jtag/jtag_manager.h"
#include "integration/jtag_engine/stack_fixture.h"
#include "pin_status/port_list.h"
#include "project/jtag_project_engine.h"
#include "project/project.h"
#include "project/string_ids.h"
#include "sim/board/board_file.h"
#include "support/paths.h"
#include "support/recording_messages.h"
#include "support/temp_dir.h"
#include "unit/engine/jtag/engine_fixture.h"

namespace {

// Answers the project's callbacks with defaults and counts the two calls that the cases check.
class Host : public IProjectHost {
public:
    ProjectOptions GetOptions() const override { return {}; }
    void SetOptions(const ProjectOptions&) override {}
    bool IsProbeProgramRunning() const override { return true; }
    void SetClockByName(const std::string&) override {}
    void ExecuteTimedSample() override { ++timedSamples; }
    void CloseSingleDocuments() override { ++closes; }
    void RebuildScriptGroups() override {}

    int timedSamples = 0;
    int closes = 0;
};

// The demo board (U1 CPLD, U2 buffer, U3 SRAM without IDCODE) behind the engine on a road to
// the probe, a library of its three parts, and a project document on the engine.
template <class Road>
class ProjectOnDemoBoard : public Road {
protected:
    void SetUp() override {
        this->board = DemoBoard(this->library);
        // A fatal failure inside Start returns only from Start; the macro ends SetUp as well, so
        // the engine is not dereferenced below after a failed start.
        ASSERT_NO_FATAL_FAILURE(this->Start(this->board));
        projectEngine = std::make_unique<JTAGProjectEngine>(*this->engine);
        document = NewProject();
    }

    // Every document made here shares one engine and one host, so the host's counters add up over
    // all documents of a case.
    std::shared_ptr<CProject> NewProject() {
        auto p = std::make_shared<CProject>();
        p->SetServices(projectEngine.get(), &host);
        return p;
    }

    // Detection as the connect flow runs it: the devices found become the document's.
    void DetectIntoProject() {
        std::int32_t total = 0;
        ASSERT_NO_FATAL_FAILURE(this->DetectDemoProject(total));
        document->SetDetectedDevices(this->project.Devices(), total);
        this->messages.Clear();
    }

    // Declared before document and so destroyed after it, as is host: the document is given plain
    // pointers to both.
    std::unique_ptr<JTAGProjectEngine> projectEngine;
    Host host;
    std::shared_ptr<CProject> document;
    TempDir dir;
};

// The whole road (probe link, quordll, USB transport stand-in, simulated probe), and the
// probe's scan interpreter in process: a case failing on the whole road only points at the
// road, not at the project or the engine.
using Roads = ::testing::Types<EngineOnStack, EngineOnSim>;
struct RoadNames {
    template <class Road>
    static std::string GetName(int) {
        // Any type but EngineOnStack is named InProcess, so a third road needs a branch of its own
        // or two suites would share a name.
        return std::is_same_v<Road, EngineOnStack> ? "WholeRoad" : "InProcess";
    }
};
TYPED_TEST_SUITE(ProjectOnDemoBoard, Roads, RoadNames);

TYPED_TEST(ProjectOnDemoBoard, DetectedDevicesBecomeTheProjectsDevices) {
    this->DetectIntoProject();
    const auto& devices = this->document->GetBoard().GetDevices();
    // The elements are pointers, so equality means the document holds the very same device
    // objects, not copies.
    EXPECT_EQ(devices, this->project.Devices());
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0]->GetName(), "KLM_CPLD24");
    EXPECT_EQ(devices[2]->GetName(), "KLM_SRAM16");
    EXPECT_EQ(this->document->GetBoard().GetIRLength(), 17);
    // The list of all ports must hold exactly the sum over the devices: none dropped, none listed
    // twice.
    std::size_t ports = 0;
    for (const auto& device : devices) ports += device->GetPorts().size();
    EXPECT_EQ(this->document->GetAllPortsList()->GetPorts().size(), ports);
    EXPECT_TRUE(this->document->IsModified());
}

TYPED_TEST(ProjectOnDemoBoard, ConsistencyTestPassesOnTheDemoBoard) {
    this->DetectIntoProject();
    EXPECT_TRUE(this->document->RunConsistencyTest(true)) << this->messages.Texts().size();
    // The whole list is compared, so an extra message fails the case just as a missing one does.
    EXPECT_EQ(this->messages.Texts(), std::vector<std::string>{LoadString(kIdsConsistencyPassed)});
    EXPECT_TRUE(this->document->IsConsistencyPassed());
    EXPECT_EQ(this->document->GetBoard().GetIRLength(), 17);
    EXPECT_EQ(this->host.timedSamples, 1);
    EXPECT_GE(TimedSampleMilliseconds(*this->projectEngine,
                                      this->document->GetAllPortsList()->GetPorts()),
              0);
}

TYPED_TEST(ProjectOnDemoBoard, ConsistencyTestFailsWhenADeviceIsSwappedOnTheBoard) {
    this->DetectIntoProject();
    // Passing first on the unchanged board ties the later failure to the swap, and gives the
    // failing run a passed state to take back.
    ASSERT_TRUE(this->document->RunConsistencyTest(false));
    // U2 now has the same description file as U1. The chain still has three devices, so their
    // number alone does not give the swap away.
    this->chain->Use(BuildBoard({{"U1", DemoDir() / "kcpld24.bsd", ""},
                                 {"U2", DemoDir() / "kcpld24.bsd", ""},
                                 {"U3", DemoDir() / "ksram16.bsd", ""}}));
    this->messages.Clear();
    EXPECT_FALSE(this->document->RunConsistencyTest(true));
    ASSERT_FALSE(this->messages.Texts().empty());
    // Other messages may come before it, but the verdict must be the last one.
    EXPECT_EQ(this->messages.Texts().back(), LoadString(kIdsConsistencyFailed));
    EXPECT_FALSE(this->document->IsConsistencyPassed());
    // The counter covers both runs: the one that passed closed nothing, the one that failed closed
    // once.
    EXPECT_EQ(this->host.closes, 1);
}

TYPED_TEST(ProjectOnDemoBoard, SavedProjectOpensWithPortsFromTheLibraryAndPassesAgain) {
    this->DetectIntoProject();
    this->document->SetDeviceReferenceName(this->document->GetBoard().GetDevices()[1], "BUF");
    const auto buffer = this->document->GetBoard().GetDevices()[1]->GetPorts();
    this->document->AddGroup("low", {buffer[0], buffer[1]}, kGroupHex);
    this->document->NewPortList()->AddPorts(buffer);
    const auto path = this->dir / "demo.kxs";
    ASSERT_EQ(this->document->SaveToFile(path), ProjectSaveResult::Saved);

    // A fresh document, so what is checked below can only come from the file and the library, not
    // from the first document's memory.
    auto opened = this->NewProject();
    ASSERT_EQ(opened->LoadFromFile(path), ProjectLoadResult::Loaded)
        << this->messages.Texts().size();
    ASSERT_EQ(opened->GetDeviceCount(), 3);
    EXPECT_EQ(opened->GetBoard().GetDevices()[1]->GetReferenceName(), "BUF");
    EXPECT_EQ(opened->GetBoard().GetDevices()[1]->GetPorts().size(), buffer.size());
    ASSERT_EQ(opened->GetPortLists().size(), 1u);
    EXPECT_EQ(opened->GetPortLists()[0]->GetPorts().size(), buffer.size());
    // The group of two ports counts as one signal.
    EXPECT_EQ(opened->GetSignals().size(), 1u);
    EXPECT_TRUE(opened->RunConsistencyTest(false));
}

}  // namespace
