/*
 * Pins down how a project behaves on its own: default names, the modified flag, refusal of scripts
 * and net lists already registered, detected chains, and the consistency test. The tests drive the
 * project through ProjectFixture, whose fake engine and host stand in for the probe and the
 * application: a test sets what the engine will report, calls the project, then reads the host's
 * counters, the messages and the project's state. The modified flag has a table of its own, where
 * each row gets a fresh project, is set up, cleared and then acted on.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "base/string_table.h"
#include "conntest/connection_test.h"
#include "pin_status/port_list.h"
#include "project/project.h"
#include "project/script.h"
#include "project/string_ids.h"
#include "project_fakes.h"
#include "support/recording_messages.h"
#include "support/temp_dir.h"
#include "waveform/wave_view_pattern.h"

namespace {

// A net list of one net in a folder of the test program's own.
std::string NetList(const std::string& name) {
    // Static, so one folder serves the whole run and a returned path stays usable after the call.
    // Tests share it, so equal names mean the same file.
    static const TempDir dir;
    return dir.Write(name, "[Net]\n1, Dev0.A, Dev1.B\n").string();
}

class ProjectModelTest : public ::testing::Test, public ProjectFixture {
protected:
    RecordingMessageService messages;
};

TEST_F(ProjectModelTest, NewProjectHasUntitledNameUnknownProbeAndNothingElse) {
    EXPECT_EQ(project->GetName(), LoadString(kIdsUntitled));
    EXPECT_EQ(project->GetProbe().GetSerial(), "Unknown");
    EXPECT_EQ(project->GetProbe().GetClockText(), "0 Hz");
    EXPECT_FALSE(project->IsModified());
    EXPECT_FALSE(project->IsConsistencyPassed());
    EXPECT_EQ(project->GetDeviceCount(), 0);
    auto all = project->GetAllPortsList();
    EXPECT_EQ(all->GetName(), "AllPorts");
    EXPECT_TRUE(all->GetPorts().empty());
    // A second request hands out the same list object, so callers may hold on to it.
    EXPECT_EQ(project->GetAllPortsList(), all);
}

TEST_F(ProjectModelTest, DefaultNamesCountOnAndAreNeverReused) {
    EXPECT_EQ(project->NewPortList()->GetName(), "list 1");
    auto second = project->NewPortList();
    EXPECT_EQ(project->NewPortList()->GetName(), "list 3");
    // Two lists remain after this. A number taken from the count of lists would give "list 3" a
    // second time; the running number gives "list 4".
    project->RemovePortList(second);
    EXPECT_EQ(project->NewPortList()->GetName(), "list 4");
    // Patterns and connection tests count for themselves: the first wave is 1 although four lists
    // were made.
    EXPECT_EQ(project->NewWavePattern()->GetName(), "wave 1");
    EXPECT_EQ(project->NewWavePattern()->GetName(), "wave 2");
    EXPECT_EQ(project->NewConnectionTest()->GetName(), "test 1");
}

// One row per operation of the modified-flag rules: does it mark a clean project?
struct ModifiedCase {
    // Becomes part of the test's name, so it must be unique in the table and hold only characters
    // allowed in an identifier.
    const char* name;
    // Runs before the flag is cleared, so whatever it marks does not count.
    std::function<void(ProjectFixture&)> setup;
    std::function<void(ProjectFixture&)> action;
    bool marks;
};

class ModifiedFlagTest : public ::testing::TestWithParam<ModifiedCase> {
protected:
    // Catches what some rows show, such as the refusal in AddScriptDuplicate; the texts are not
    // compared here. It outlives the project, which is local to the test body.
    RecordingMessageService messages;
};

TEST_P(ModifiedFlagTest, MarksOnlyWhereTheRulesSay) {
    ProjectFixture f;
    GetParam().setup(f);
    // Must stand between setup and action: NewPortList in a setup marks the project, and without
    // the clearing RenamePortListSameName would fail.
    f.project->ClearModified();
    GetParam().action(f);
    EXPECT_EQ(f.project->IsModified(), GetParam().marks);
}

void Nothing(ProjectFixture&) {}
// Adds devices that have a BSDL file. The row RemoveDeviceWithoutAllPorts uses the bare AddDevice
// instead, and there removing the device does not mark.
void TwoDevices(ProjectFixture& f) {
    f.AddDeviceWith(kChipA);
    f.AddDeviceWith(kChipB);
}

// Marking does not always mean that something changed. Setting an equal name, serial or clock text
// does not mark, but ResetProbe on an untouched probe, MoveDevice on the last device and
// RemoveAllDevices on an empty board do. In turn ClearAllPortLists, reference names and the
// consistency flag leave a clean project clean. A new operation needs its own row, as its result
// cannot be inferred from its neighbours.
const ModifiedCase kModifiedCases[] = {
    {"SetNameChanged", Nothing, [](ProjectFixture& f) { f.project->SetName("board"); }, true},
    {"SetNameSame", Nothing, [](ProjectFixture& f) { f.project->SetName(f.project->GetName()); },
     false},
    {"SetProbeSerialChanged", Nothing, [](ProjectFixture& f) { f.project->SetProbeSerial("S1"); },
     true},
    {"SetProbeSerialSame", Nothing, [](ProjectFixture& f) { f.project->SetProbeSerial("Unknown"); },
     false},
    {"SetProbeClockSame", Nothing, [](ProjectFixture& f) { f.project->SetProbeClockText("0 Hz"); },
     false},
    {"ResetProbeUnchanged", Nothing, [](ProjectFixture& f) { f.project->ResetProbe(); }, true},
    {"NewPortList", Nothing, [](ProjectFixture& f) { f.project->NewPortList(); }, true},
    {"NewWavePattern", Nothing, [](ProjectFixture& f) { f.project->NewWavePattern(); }, true},
    {"NewConnectionTest", Nothing, [](ProjectFixture& f) { f.project->NewConnectionTest(); }, true},
    {"RenamePortListSameName", [](ProjectFixture& f) { f.project->NewPortList(); },
     [](ProjectFixture& f) {
         auto list = f.project->GetPortLists()[0];
         f.project->RenamePortList(list.get(), list->GetName());
     },
     false},
    {"RenamePortListNotInProject", Nothing,
     [](ProjectFixture& f) {
         // A list the project does not own: the call gets a valid pointer but finds nothing of its
         // own to rename, so the flag stays clear.
         CPortList other("x");
         f.project->RenamePortList(&other, "y");
     },
     false},
    {"RenameWavePattern", [](ProjectFixture& f) { f.project->NewWavePattern(); },
     [](ProjectFixture& f) {
         f.project->RenameWavePattern(f.project->GetWavePatterns()[0].get(), "clocks");
     },
     true},
    {"RemovePortListNotInProject", Nothing,
     [](ProjectFixture& f) { f.project->RemovePortList(std::make_shared<CPortList>("x")); }, false},
    {"RemoveAllPortListsEmpty", Nothing, [](ProjectFixture& f) { f.project->RemoveAllPortLists(); },
     false},
    {"RemoveAllWavePatternsNonEmpty", [](ProjectFixture& f) { f.project->NewWavePattern(); },
     [](ProjectFixture& f) { f.project->RemoveAllWavePatterns(); }, true},
    {"ClearAllPortLists", [](ProjectFixture& f) { f.project->NewPortList(); },
     [](ProjectFixture& f) { f.project->ClearAllPortLists(); }, false},
    {"RebuildAllPortsList", Nothing, [](ProjectFixture& f) { f.project->RebuildAllPortsList(); },
     true},
    {"AddDevice", Nothing, [](ProjectFixture& f) { f.project->AddDevice(); }, true},
    {"RemoveDeviceWithAllPorts", TwoDevices,
     [](ProjectFixture& f) { f.project->RemoveDevice(f.project->GetBoard().GetDevices()[0]); },
     true},
    {"RemoveDeviceWithoutAllPorts", [](ProjectFixture& f) { f.project->AddDevice(); },
     [](ProjectFixture& f) { f.project->RemoveDevice(f.project->GetBoard().GetDevices()[0]); },
     false},
    {"MoveLastDeviceDown", TwoDevices,
     [](ProjectFixture& f) { f.project->MoveDevice(f.project->GetBoard().GetDevices()[1], true); },
     true},
    {"RemoveAllDevices", Nothing, [](ProjectFixture& f) { f.project->RemoveAllDevices(); }, true},
    {"SetConsistencyPassed", TwoDevices,
     [](ProjectFixture& f) { f.project->SetConsistencyPassed(true); }, false},
    {"RunConsistencyTest", TwoDevices,
     [](ProjectFixture& f) { f.project->RunConsistencyTest(false); }, false},
    {"AddScript", Nothing, [](ProjectFixture& f) { f.project->AddScript("C:\\s\\a.py"); }, true},
    {"AddScriptDuplicate", [](ProjectFixture& f) { f.project->AddScript("C:\\s\\a.py"); },
     [](ProjectFixture& f) { f.project->AddScript("c:\\S\\A.py"); }, false},
    {"RemoveScript", [](ProjectFixture& f) { f.project->AddScript("C:\\s\\a.py"); },
     [](ProjectFixture& f) { f.project->RemoveScript(f.project->GetScripts()[0].get()); }, true},
    {"AddConnectionTest", Nothing,
     [](ProjectFixture& f) { f.project->AddConnectionTest(NetList("board.kxn")); }, true},
    {"AddConnectionTestOfNoFile", Nothing,
     [](ProjectFixture& f) { f.project->AddConnectionTest("/no/such/folder/board.kxn"); }, false},
    {"AddGroup", TwoDevices,
     [](ProjectFixture& f) { f.project->AddGroup("g", {f.Port(0, "3")}, kGroupHex); }, true},
    {"RefreshSignals", TwoDevices, [](ProjectFixture& f) { f.project->RefreshSignals(); }, false},
    {"PropagateReferenceName",
     [](ProjectFixture& f) {
         TwoDevices(f);
         // Gives PropagateReferenceName a connection test to write into; without one the row would
         // show nothing about that work.
         f.project->NewConnectionTest();
     },
     [](ProjectFixture& f) {
         auto device = f.project->GetBoard().GetDevices()[0];
         f.project->SetDeviceReferenceName(device, "U1");
         f.project->PropagateReferenceName(device.get());
     },
     false},
};

// The generator turns each row's name into the test name, so a failure reads as
// Operations/ModifiedFlagTest.MarksOnlyWhereTheRulesSay/AddScript rather than a bare number.
INSTANTIATE_TEST_SUITE_P(Operations, ModifiedFlagTest, ::testing::ValuesIn(kModifiedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProjectModelTest, AddScriptRefusesAPathThatDiffersOnlyInCase) {
    EXPECT_TRUE(project->AddScript("C:\\Scripts\\Run.py"));
    EXPECT_FALSE(project->AddScript("c:\\scripts\\RUN.PY"));
    EXPECT_EQ(project->GetScripts().size(), 1u);
    // One text for two calls: the accepted script is silent and only the refused one is told.
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{LoadString(kIdsScriptRegistered)});
}

TEST_F(ProjectModelTest, AddConnectionTestRefusesARegisteredNetList) {
    const std::string path = NetList("Board.kxn");
    EXPECT_TRUE(project->AddConnectionTest(path));
    // Drops whatever the first registration may have shown, so that the comparison below holds the
    // refusal alone.
    messages.Clear();
    std::string otherCase = path;
    // "Board.kxn" has 9 characters, so only the file name changes and the folder stays as it is.
    // No file is written under the new spelling; where file names are case-sensitive, the
    // registered list must therefore be recognised before any attempt to open the path.
    otherCase.replace(otherCase.size() - 9, 9, "board.KXN");
    EXPECT_FALSE(project->AddConnectionTest(otherCase));
    EXPECT_EQ(project->GetConnectionTests().size(), 1u);
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{LoadString(kIdsConnectionTestRegistered)});
}

// A net list that cannot be opened is told, and the project stays as it was.
TEST_F(ProjectModelTest, AddConnectionTestOfANetListThatCannotBeOpenedAddsNothing) {
    const TempDir dir;
    const auto fifo = dir / "pipe.kxn";
    // Opening a pipe for reading normally waits until someone opens it for writing. Nobody does
    // here, so code that simply opened the path would hang the test instead of failing it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const auto large = dir / "large.kxn";
    // 2 << 30 is 2147483648 bytes, one more than a signed 32-bit int can hold. The file is
    // stretched from empty, which on most file systems takes hardly any disk space.
    std::filesystem::resize_file(dir.Write("large.kxn", ""), std::uintmax_t{2} << 30);
    // /dev/zero never reaches an end, so reading until end of file would not stop; the last path
    // simply does not exist.
    for (const std::string& path : {fifo.string(), large.string(), std::string("/dev/zero"),
                                   (dir / "missing.kxn").string()}) {
        SCOPED_TRACE(path);
        messages.Clear();
        EXPECT_FALSE(project->AddConnectionTest(path));
        EXPECT_TRUE(project->GetConnectionTests().empty());
        EXPECT_FALSE(project->IsModified());
        ASSERT_EQ(messages.Texts().size(), 1u);
        // The message has to name the path, so that the user can tell which list failed.
        EXPECT_NE(messages.Texts()[0].find(path), std::string::npos) << messages.Texts()[0];
    }
}

TEST_F(ProjectModelTest, AddDeviceNumbersAndListensToEachDeviceOnce) {
    auto first = project->AddDevice();
    auto second = project->AddDevice();
    EXPECT_EQ(first->GetName(), "Unknown");
    EXPECT_EQ(first->GetChainIndex(), 0);
    EXPECT_EQ(first->GetReferenceName(), "Dev0");
    EXPECT_EQ(second->GetChainIndex(), 1);
    // Read after the second AddDevice: subscribing again to all devices on each addition would
    // give 2 here.
    EXPECT_EQ(first->DeleteListenerCount(), 1u);
}

TEST_F(ProjectModelTest, SameDetectedChainOnlyTakesIRLengthsAndBypass) {
    auto own = AddDeviceWith(kChipA);
    project->SetDeviceReferenceName(own, "U1");
    // Adding and naming the device may have marked the project; only the effect of the detection
    // is to be seen below.
    project->ClearModified();

    auto detected = std::make_shared<CDevice>("x");
    detected->SetBSDLFile(kChipA);
    engine.AttachDeviceBSDL(detected);
    detected->SetIRLength(12);
    detected->SetBypass(true);
    // The detected device has the same BSDL file as the one on the board, so the chain counts as
    // the same. The total length 99 is ignored: the board's own IR length stays 0.
    project->SetDetectedDevices({detected}, 99);

    // The project keeps its own device object, and with it the name U1; only the IR length 12 and
    // the bypass setting are copied over.
    ASSERT_EQ(project->GetBoard().GetDevices()[0], own);
    EXPECT_EQ(own->GetIRLength(), 12);
    EXPECT_TRUE(own->IsBypass());
    EXPECT_EQ(own->GetReferenceName(), "U1");
    EXPECT_EQ(project->GetBoard().GetIRLength(), 0);
    EXPECT_FALSE(project->IsModified());
    EXPECT_EQ(host.scriptGroupRebuilds, 0);
}

TEST_F(ProjectModelTest, OtherDetectedChainReplacesDevicesAndDropsGroupsOfLostPorts) {
    auto a = AddDeviceWith(kChipA);
    auto b = AddDeviceWith(kChipB);
    project->AddGroup("keep", {Port(0, "3"), Port(0, "4")}, kGroupHex);
    project->AddGroup("lost", {Port(1, "A1")}, kGroupBinary);
    auto list = project->NewPortList();
    list->AddPorts(b->GetPorts());
    project->ClearModified();
    messages.Clear();

    DevicePtrList detected;
    // Chip A stays first, but chip C stands where B was and a third device is added, so the chain
    // no longer matches the board.
    for (const char* file : {kChipA, kChipC, kChipC}) {
        auto device = std::make_shared<CDevice>("x");
        // The size before push_back is the next position, so the devices get 0, 1 and 2.
        device->SetChainIndex(static_cast<int>(detected.size()));
        device->SetBSDLFile(file);
        engine.AttachDeviceBSDL(device);
        detected.push_back(device);
    }
    project->SetDetectedDevices(detected, 18);

    // The detected objects themselves take over, even for the unchanged chip A, so pointers to the
    // old devices no longer refer to the board.
    EXPECT_EQ(project->GetBoard().GetDevices(), detected);
    EXPECT_EQ(project->GetBoard().GetIRLength(), 18);
    EXPECT_TRUE(project->IsModified());
    // The list held ports of device b alone, so it ends empty, but the list itself stays.
    EXPECT_TRUE(list->GetPorts().empty());
    EXPECT_EQ(detected[0]->DeleteListenerCount(), 1u);
    EXPECT_EQ(project->GetAllPortsList()->GetPorts().size(), 10u);
    EXPECT_EQ(messages.Texts(),
              std::vector<std::string>{FormatString(kIdsDeletedDevicePort, "lost")});
    ASSERT_EQ(project->GetSignals().size(), 1u);
    const auto& keep = static_cast<const CGroup&>(*project->GetSignals()[0]);
    EXPECT_EQ(keep.GetName(), "keep");
    // "keep" survives by its texts: Dev0 still has these ports, and the index now leads to the
    // port object of the new device, not to the old one.
    EXPECT_EQ(project->GetPortAt(keep.GetPins().front().GetPortIndex()),
              detected[0]->GetPorts()[2]);
    EXPECT_EQ(host.scriptGroupRebuilds, 1);
}

TEST_F(ProjectModelTest, DeletingADeviceDropsItsEntriesAndKeepsTheOthersAroundThem) {
    auto a = AddDeviceWith(kChipA);
    auto b = AddDeviceWith(kChipB);
    auto list = project->NewPortList();
    // Ports of both devices alternate, so removing b has to take out entries 1 and 3 and leave the
    // order of the others alone.
    list->AddPorts({Port(0, "1"), Port(1, "A1"), Port(0, "2"), Port(1, "A2"), Port(0, "3")});
    auto pattern = project->NewWavePattern();
    pattern->AddPorts({Port(0, "1"), Port(1, "A1"), Port(0, "2")});

    project->RemoveDevice(b);

    EXPECT_EQ(list->GetPorts(), (PortPtrList{Port(0, "1"), Port(0, "2"), Port(0, "3")}));
    // Ports and signals run in parallel, entry for entry; removing a port without its signal would
    // leave 5 signals for 3 ports.
    EXPECT_EQ(list->GetSignals().size(), 3u);
    EXPECT_EQ(pattern->GetPorts(), (PortPtrList{Port(0, "1"), Port(0, "2")}));
    EXPECT_EQ(pattern->GetSignals().size(), 2u);
    EXPECT_EQ(project->GetAllPortsList()->GetPorts(), a->GetPorts());
}

TEST_F(ProjectModelTest, CollectPortsSharingControlCell) {
    AddDeviceWith(kChipA);
    // The same chip twice, so both devices have the same cell numbers. The result must hold ports
    // of device 0 only, which shows that cells are compared within one device.
    AddDeviceWith(kChipA);
    PortPtrList out;
    EXPECT_FALSE(project->CollectPortsSharingControlCell(Port(0, "1"), out));
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(project->CollectPortsSharingControlCell(Port(0, "3"), out));
    // The port asked about is not part of its own result.
    EXPECT_EQ(out, (PortPtrList{Port(0, "4"), Port(0, "5")}));
    // The return value tells whether something was added. With both ports already in the list, the
    // call finds nothing new, returns false and adds no duplicate.
    EXPECT_FALSE(project->CollectPortsSharingControlCell(Port(0, "3"), out));
    EXPECT_EQ(out.size(), 2u);
}

TEST_F(ProjectModelTest, ConsistencyTestOnAnEmptyBoardFails) {
    EXPECT_FALSE(project->RunConsistencyTest(true));
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{LoadString(kIdsConsistencyFailed)});
    // Open documents are closed even though the test fails.
    EXPECT_EQ(host.closeDocuments, 1);
}

TEST_F(ProjectModelTest, PassedConsistencyTestSetsClockSamplesAndTakesIRLength) {
    auto a = AddDeviceWith(kChipA);
    project->SetProbeClockText("10 MHz");
    // The length the fake engine will report; after a pass it has to arrive on the board.
    engine.measuredIRLength = 8;
    EXPECT_TRUE(project->RunConsistencyTest(true));
    EXPECT_TRUE(project->IsConsistencyPassed());
    EXPECT_TRUE(a->IsConsistencyPassed());
    EXPECT_EQ(host.clocks, std::vector<std::string>{"10 MHz"});
    EXPECT_EQ(host.timedSamples, 1);
    EXPECT_EQ(project->GetBoard().GetIRLength(), 8);
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{LoadString(kIdsConsistencyPassed)});
}

TEST_F(ProjectModelTest, ConsistencyTestLeavesTheClockOfARunningProbeProgram) {
    AddDeviceWith(kChipA);
    // While a probe program runs, the consistency test must not set the clock. It still runs and
    // passes.
    host.programRunning = true;
    EXPECT_TRUE(project->RunConsistencyTest(false));
    EXPECT_TRUE(host.clocks.empty());
    // The argument false keeps the result out of the messages; with true the same pass is
    // announced.
    EXPECT_TRUE(messages.Texts().empty());
}

TEST_F(ProjectModelTest, FailedConsistencyTestClearsTheFlagAndKeepsTheIRLength) {
    auto a = AddDeviceWith(kChipA);
    // Set by hand, so that the failed run has something it could wrongly overwrite.
    project->GetBoard().SetIRLength(5);
    // Raised first, since a flag that was never set could not show that the failure clears it.
    project->SetConsistencyPassed(true);
    engine.chainMatches = false;
    EXPECT_FALSE(project->RunConsistencyTest(false));
    EXPECT_FALSE(project->IsConsistencyPassed());
    EXPECT_FALSE(a->IsConsistencyPassed());
    EXPECT_EQ(project->GetBoard().GetIRLength(), 5);
    EXPECT_EQ(host.closeDocuments, 1);
    // The timed sample belongs to a passed test and is not taken after a failure.
    EXPECT_EQ(host.timedSamples, 0);
}

TEST(TimedSample, MeasuresTheWholeDurationInMilliseconds) {
    class SlowEngine : public FakeEngine {
    public:
        bool ExecuteSample(const PortPtrList&) override {
            // Longer than a second on purpose: a measurement that kept only the part below one
            // second would give about 100 and fail.
            std::this_thread::sleep_for(std::chrono::milliseconds(1100));
            return true;
        }
    } engine;
    auto port = std::make_shared<CPort>();
    EXPECT_GE(TimedSampleMilliseconds(engine, {port}), 1100);
    // Without ports nothing is sampled; a call to the slow engine would have cost at least 1100.
    EXPECT_EQ(TimedSampleMilliseconds(engine, {}), 0);
}

TEST(ProjectObject, GetProjectAfterTheProjectIsGoneThrows) {
    auto pattern = std::make_shared<CWaveViewPattern>("w");
    {
        auto project = std::make_shared<CProject>();
        pattern->SetProject(project);
        EXPECT_EQ(pattern->GetProject(), project);
    }
    // The pattern refers to its project without keeping it alive. Once the block above has dropped
    // the last owner, asking for it throws instead of returning null.
    EXPECT_THROW(pattern->GetProject(), std::bad_weak_ptr);
}

}  // namespace
