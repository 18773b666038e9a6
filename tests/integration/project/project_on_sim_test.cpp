#include <gtest/gtest.h>

#include "base/string_table.h"
#include "engine/jtag/jtag_manager.h"
#include "project/jtag_project_engine.h"
#include "project/project.h"
#include "project/string_ids.h"
#include "sim/board/board_file.h"
#include "support/paths.h"
#include "support/recording_messages.h"
#include "support/temp_dir.h"
#include "unit/engine/jtag/chain_fixture.h"
#include "unit/engine/jtag/sim_probe_link.h"
#include "windows/pin_status/port_list.h"

namespace {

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

// The demo board (U1 CPLD, U2 buffer, U3 SRAM without IDCODE) behind the engine, a library
// of its three parts, and a project on the engine.
class ProjectOnDemoBoard : public ::testing::Test {
protected:
    void SetUp() override {
        chain = std::make_shared<SwitchableTarget>(DemoBoard(library));
        link = std::make_unique<SimProbeLink>(chain);
        engine = std::make_unique<CJTAGManager>(*link, &prompts);
        engine->SetBSDLManager(&library.Manager());
        projectEngine = std::make_unique<JTAGProjectEngine>(*engine);
        project = NewProject();
    }

    std::shared_ptr<CProject> NewProject() {
        auto p = std::make_shared<CProject>();
        p->SetServices(projectEngine.get(), &host);
        return p;
    }

    // Detection as the connect flow runs it: the devices found become the project's. The
    // SRAM answers with BYPASS, so the user names its description.
    void DetectIntoProject() {
        CIDeviceTable records;
        std::int32_t total = 0;
        bool forced = false, atom = false, cancelled = false;
        EXPECT_FALSE(engine->DetectChain(records, total, forced, atom, cancelled));
        ASSERT_EQ(records.size(), 3u);
        records[2].m_bsdlFileName = library.CompiledFile("KLM_SRAM16", "");
        records[2].m_bypass = false;
        ASSERT_TRUE(detected.Build(*engine, records));
        project->SetDetectedDevices(detected.Devices(), total);
        messages.Clear();
    }

    RecordingMessageService messages;
    TestBsdlLibrary library;
    ScriptedPrompts prompts;
    std::shared_ptr<SwitchableTarget> chain;
    std::unique_ptr<SimProbeLink> link;
    std::unique_ptr<CJTAGManager> engine;
    std::unique_ptr<JTAGProjectEngine> projectEngine;
    Host host;
    TestProject detected;
    std::shared_ptr<CProject> project;
    TempDir dir;
};

TEST_F(ProjectOnDemoBoard, DetectedDevicesBecomeTheProjectsDevices) {
    DetectIntoProject();
    const auto& devices = project->GetBoard().GetDevices();
    EXPECT_EQ(devices, detected.Devices());
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0]->GetName(), "KLM_CPLD24");
    EXPECT_EQ(devices[2]->GetName(), "KLM_SRAM16");
    EXPECT_EQ(project->GetBoard().GetIRLength(), 17);
    std::size_t ports = 0;
    for (const auto& device : devices) ports += device->GetPorts().size();
    EXPECT_EQ(project->GetAllPortsList()->GetPorts().size(), ports);
    EXPECT_TRUE(project->IsModified());
}

TEST_F(ProjectOnDemoBoard, ConsistencyTestPassesOnTheDemoBoard) {
    DetectIntoProject();
    EXPECT_TRUE(project->RunConsistencyTest(true)) << messages.Texts().size();
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{LoadString(kIdsConsistencyPassed)});
    EXPECT_TRUE(project->IsConsistencyPassed());
    EXPECT_EQ(project->GetBoard().GetIRLength(), 17);
    EXPECT_EQ(host.timedSamples, 1);
    EXPECT_GE(TimedSampleMilliseconds(*projectEngine, project->GetAllPortsList()->GetPorts()), 0);
}

TEST_F(ProjectOnDemoBoard, ConsistencyTestFailsWhenADeviceIsSwappedOnTheBoard) {
    DetectIntoProject();
    ASSERT_TRUE(project->RunConsistencyTest(false));
    chain->Use(BuildBoard({{"U1", DemoDir() / "kcpld24.bsd", ""},
                           {"U2", DemoDir() / "kcpld24.bsd", ""},
                           {"U3", DemoDir() / "ksram16.bsd", ""}}));
    messages.Clear();
    EXPECT_FALSE(project->RunConsistencyTest(true));
    ASSERT_FALSE(messages.Texts().empty());
    EXPECT_EQ(messages.Texts().back(), LoadString(kIdsConsistencyFailed));
    EXPECT_FALSE(project->IsConsistencyPassed());
    EXPECT_EQ(host.closes, 1);
}

TEST_F(ProjectOnDemoBoard, SavedProjectOpensWithPortsFromTheLibraryAndPassesAgain) {
    DetectIntoProject();
    project->SetDeviceReferenceName(project->GetBoard().GetDevices()[1], "BUF");
    const auto buffer = project->GetBoard().GetDevices()[1]->GetPorts();
    project->AddGroup("low", {buffer[0], buffer[1]}, kGroupHex);
    project->NewPortList()->AddPorts(buffer);
    const auto path = dir / "demo.kxs";
    ASSERT_EQ(project->SaveToFile(path), ProjectSaveResult::Saved);

    auto opened = NewProject();
    ASSERT_EQ(opened->LoadFromFile(path), ProjectLoadResult::Loaded) << messages.Texts().size();
    ASSERT_EQ(opened->GetDeviceCount(), 3);
    EXPECT_EQ(opened->GetBoard().GetDevices()[1]->GetReferenceName(), "BUF");
    EXPECT_EQ(opened->GetBoard().GetDevices()[1]->GetPorts().size(), buffer.size());
    ASSERT_EQ(opened->GetPortLists().size(), 1u);
    EXPECT_EQ(opened->GetPortLists()[0]->GetPorts().size(), buffer.size());
    EXPECT_EQ(opened->GetSignals().size(), 1u);
    EXPECT_TRUE(opened->RunConsistencyTest(false));
}

}  // namespace
