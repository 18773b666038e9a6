/*
 * Checks how a project is written to a file and read back, for the current layout and for the
 * older layouts 1 to 4. Most tests get their input from one of three sources: a sample project
 * saved through a second fixture, old records put together by a small chained writer, or raw
 * bytes. They load it into the fixture's own project and then compare content, reported messages
 * and the result code. Refused files are tested against a project that already has content, by
 * comparing its serialized bytes or a set of its properties before and after. Byte-for-byte
 * comparison of saved files stands in for listing the stored fields one by one.
 */
#include <gtest/gtest.h>

#include "base/archive.h"
#include "base/files.h"
#include "base/string_table.h"
#include "conntest/connection_test.h"
#include "pin_status/port_list.h"
#include "project/project.h"
#include "project/script.h"
#include "project/string_ids.h"
#include "project_fakes.h"
#include "support/file_bytes.h"
#include "support/recording_messages.h"
#include "support/temp_dir.h"
#include "waveform/wave_view_pattern.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The project the round trip starts from: three devices (one with a reference name, renamed
// ports and chain state), two groups, a pin status list, a waveform pattern, a connection
// test and a script.
void FillSampleProject(ProjectFixture& f) {
    CProject& p = *f.project;
    p.SetName("Board 7");
    p.SetProbeSerial("HP-00042");
    p.SetProbeClockText("10 MHz");
    auto a = f.AddDeviceWith(kChipA);
    auto b = f.AddDeviceWith(kChipB);
    f.AddDeviceWith(kChipC);
    p.SetDeviceReferenceName(b, "U2");
    b->SetBypass(true);
    b->SetIDCode(0x0BB0B093);
    b->SetIgnoreIDCodeComparison(true);
    a->SetIRLength(9);
    f.Port(0, "3")->Rename("DATA0");
    f.Port(1, "A1")->Rename("b0");  // a rename of letter case only is kept too
    p.RebuildAllPortsList();
    p.AddGroup("data", {f.Port(0, "3"), f.Port(0, "4")}, kGroupHex);
    p.AddGroup("ctl", {f.Port(1, "A1"), f.Port(2, "2")}, kGroupBinary);
    p.NewPortList()->AddPorts({f.Port(0, "1"), f.Port(1, "A3"), f.Port(2, "1")});
    f.Port(1, "A3")->SetChecked(true);
    // The first device's port 3 is passed twice. LoadGivesBackTheSavedContent expects the pattern
    // to hold two ports, so a repeated port is kept once, at its first place.
    p.NewWavePattern()->AddPorts({f.Port(0, "3"), f.Port(2, "2"), f.Port(0, "3")});
    auto bus = p.NewConnectionTest()->GetGroupDefinitions().Add();
    bus->SetName("bus");
    // The members mix a default device name (Dev0) with a reference name (U2), and both use the
    // renamed ports, so the text depends on the renames above.
    bus->SetMembers("Dev0.DATA0 U2.b0");
    p.AddScript("C:\\scripts\\toggle.py");
    // Neighbouring options differ, so a reader that swapped two adjacent ones would fail the
    // comparison in LoadGivesBackTheSavedContent.
    f.host.options = {true, false, true, false, true};
}

// The fixture is itself a ProjectFixture, so project, host and engine in the tests below belong to
// the project that loads. Sample files come from a separate fixture.
class ProjectFileTest : public ::testing::Test, public ProjectFixture {
protected:
    // Builds and saves the sample in a fixture of its own that is gone on return, so the test's
    // project is untouched and shares nothing but the file with it. EXPECT is used because ASSERT
    // macros cannot appear in a function that returns a value.
    std::filesystem::path SaveSample() {
        ProjectFixture source;
        FillSampleProject(source);
        const auto path = dir / "board.kxs";
        EXPECT_EQ(source.project->SaveToFile(path), ProjectSaveResult::Saved);
        return path;
    }

    TempDir dir;
    // Holds the texts reported by loads and saves, and the queued answers to the questions a save
    // may ask. Tests that count messages in several steps must clear it between the steps.
    RecordingMessageService messages;
};

// Equal bytes show that nothing stored is lost or reordered by a load. They would not reveal a
// field that is never written at all, which is why the next test compares the content itself.
TEST_F(ProjectFileTest, SaveLoadSaveGivesIdenticalBytes) {
    const auto first = SaveSample();
    ASSERT_EQ(project->LoadFromFile(first), ProjectLoadResult::Loaded);
    EXPECT_FALSE(project->IsModified());
    EXPECT_FALSE(project->IsIncomplete());
    const auto second = dir / "again.kxs";
    ASSERT_EQ(project->SaveToFile(second), ProjectSaveResult::Saved);
    EXPECT_EQ(FileBytes(first), FileBytes(second));
    EXPECT_TRUE(messages.Texts().empty());
}

TEST_F(ProjectFileTest, LoadGivesBackTheSavedContent) {
    ASSERT_EQ(project->LoadFromFile(SaveSample()), ProjectLoadResult::Loaded);
    EXPECT_EQ(project->GetName(), "Board 7");
    EXPECT_EQ(project->GetProbe().GetSerial(), "HP-00042");
    EXPECT_EQ(project->GetProbe().GetClockText(), "10 MHz");
    EXPECT_EQ(host.options, (ProjectOptions{true, false, true, false, true}));
    const auto& devices = project->GetBoard().GetDevices();
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0]->GetName(), "CHIPA");
    EXPECT_EQ(devices[0]->GetIRLength(), 9);
    EXPECT_EQ(devices[1]->GetReferenceName(), "U2");
    EXPECT_TRUE(devices[1]->IsBypass());
    EXPECT_EQ(devices[1]->GetIDCode(), 0x0BB0B093u);
    EXPECT_TRUE(devices[1]->GetIgnoreIDCodeComparison());
    EXPECT_EQ(devices[2]->GetChainIndex(), 2);
    EXPECT_EQ(Port(0, "3")->GetPortName(), "DATA0");
    EXPECT_EQ(Port(1, "A1")->GetPortName(), "b0");
    // The three chips have 6, 3 and 2 ports, 11 together. The old-version tests load the first and
    // third only and so expect 8.
    EXPECT_EQ(project->GetAllPortsList()->GetPorts().size(), 11u);
    ASSERT_EQ(project->GetSignals().size(), 2u);
    EXPECT_EQ(project->GetSignals()[1]->GetName(), "ctl");
    ASSERT_EQ(project->GetPortLists().size(), 1u);
    // Ports are compared as pointers and in order, so the loaded list must refer to the port
    // objects of the loaded devices and not to copies of them.
    EXPECT_EQ(project->GetPortLists()[0]->GetPorts(),
              (PortPtrList{Port(0, "1"), Port(1, "A3"), Port(2, "1")}));
    EXPECT_TRUE(Port(1, "A3")->IsChecked());
    ASSERT_EQ(project->GetWavePatterns().size(), 1u);
    EXPECT_EQ(project->GetWavePatterns()[0]->GetPorts(), (PortPtrList{Port(0, "3"), Port(2, "2")}));
    // A loaded pattern must point back to the project that was asked to load, just as one made by
    // NewWavePattern would.
    EXPECT_EQ(project->GetWavePatterns()[0]->GetProject(), project);
    ASSERT_EQ(project->GetConnectionTests().size(), 1u);
    const auto& groups = project->GetConnectionTests()[0]->GetGroupDefinitions();
    ASSERT_EQ(groups.GetCount(), 1);
    EXPECT_EQ(groups.GetAt(0)->GetMembers(), "Dev0.DATA0 U2.b0");
    ASSERT_EQ(project->GetScripts().size(), 1u);
    EXPECT_EQ(project->GetScripts()[0]->GetFullPath(), "C:\\scripts\\toggle.py");
    // The counters advanced while the file was read.
    EXPECT_EQ(project->NewPortList()->GetName(), "list 2");
    EXPECT_EQ(project->NewWavePattern()->GetName(), "wave 2");
    EXPECT_EQ(project->NewConnectionTest()->GetName(), "test 2");
}

TEST_F(ProjectFileTest, MissingFileReportsCouldNotOpen) {
    EXPECT_EQ(project->LoadFromFile(dir / "absent.kxs"), ProjectLoadResult::Failed);
    // A file that cannot be opened is reported as its path, a line break and the text. It is not
    // reported as a damaged project, which has its own message.
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{(dir / "absent.kxs").string() + "\n" +
                                                         LoadString(kIdsCouldNotOpenProject)});
}

// Hand-built files of the older layouts. Strings of the project record below version 5 are
// 8-bit (code page 932); the element records use their own versions.
class OldFile {
public:
    // The comma expression writes first and then yields the object, so calls can be chained in the
    // order of the fields in the file.
    OldFile& Int(std::int32_t v) { return ar.WriteInt(v), *this; }
    OldFile& Bool(bool v) { return ar.WriteBool(v), *this; }
    // Writes one length byte and then the bytes, for example "S-77" as 04 53 2D 37 37. The length
    // is cut to eight bits, so this form is for short strings only: one of 256 bytes would get the
    // length 0.
    OldFile& Narrow(const std::string& bytes) {
        ar.WriteByte(static_cast<std::uint8_t>(bytes.size()));
        for (char c : bytes) ar.WriteByte(static_cast<std::uint8_t>(c));
        return *this;
    }
    // A version-1 device record (8-bit strings, no reference name), its chain state and
    // version-1 port names without renames.
    OldFile& OldDevice(const std::string& name, int index, const std::string& file, int irLength) {
        // The three records follow one another without a separator, and each opens with its own
        // version number, 1 here. A missing or extra field would shift whatever comes after it.
        Int(1).Narrow(name).Int(index).Narrow(file);
        // irLength is the value that GetIRLength returns after the load; OldVersionTest expects 5
        // for the second device. Int(0) fills the four bytes that WideGroupsFile writes with
        // WriteDword.
        Int(1).Bool(false).Int(irLength).Int(0).Bool(false);
        return Int(1).Narrow("").Bool(false).Bool(false);
    }
    // The entry is written by WriteSignalEntry and not field by field, so it has the record
    // version which that function writes, even inside a version-3 project file.
    OldFile& Group(CGroup group) {
        WriteSignalEntry(ar, group);
        return *this;
    }
    const Bytes& Get() const { return ar.Bytes(); }

    Archive ar;
};

// The same name in both encodings, four bytes in code page 932 and six in UTF-8. A load that took
// the 8-bit string over unconverted would fail the name comparison.
const char kUntitledCp932[] = "\x96\xB3\x91\xE8";  // 無題
const char kUntitledUtf8[] = "\xE7\x84\xA1\xE9\xA1\x8C";

// Builds a binary-format group with one pin per text, in the order given. The pins differ in their
// text only; the second argument is 0 for each.
CGroup MakeGroup(const std::string& name, const std::vector<std::string>& texts) {
    CGroup group(name, kGroupBinary);
    std::list<CPin> pins;
    for (const auto& text : texts) pins.emplace_back(text, 0);
    group.SetPins(pins);
    return group;
}

// Up to field 12 (forced output) of any version; then the caller adds what its version has.
OldFile OldHead(int version) {
    OldFile f;
    f.Int(version).Narrow(kUntitledCp932).Narrow("S-77").Narrow("5 MHz");
    // The count must match the number of device records that follow. These two chips have 6 and 2
    // ports, and the second is the one the pin status list below refers to.
    f.Int(2).OldDevice("CHIPA", 0, kChipA, 6).OldDevice("CHIPC", 1, kChipC, 5);
    f.Int(0);  // waveform patterns
    // One pin status list, record version 1: its port is found on the devices just read.
    f.Int(1).Int(1).Narrow("old list").Int(1).Narrow("CHIPC").Int(1).Narrow("2").Narrow("C1");
    // The flag ends the port's entry and is its check mark, which the test expects to find set.
    // The 1 is the number of signal rows that follow.
    f.Bool(true).Int(1);
    // The leading false says that the row is a single pin; a group entry has true there, as the
    // lambda in WideGroupsFile shows.
    f.Bool(false).Int(2).Narrow("Dev1.C1").Int(0).Int(1).Int(0);  // a pin row (signal v2)
    f.Bool(true).Bool(true);  // EXTEST warning suppressed, forced output
    return f;
}

// One older version and the parts of the file it has: the ATOM options from version 2, groups and
// scripts from version 3, the output warning option from version 4. The flags are the expected
// results and do not steer how the file is built.
struct OldVersionCase {
    const char* name;
    int version;
    bool atomRead;
    bool groupsRead;
    bool outputRead;
};

class OldVersionTest : public ::testing::TestWithParam<OldVersionCase> {};

TEST_P(OldVersionTest, LoadsWithTheContentAndOptionsOfItsVersion) {
    const OldVersionCase& c = GetParam();
    OldFile file = OldHead(c.version);
    // Each version adds its fields after those of the version before, so the blocks are
    // cumulative: a version-4 file gets all three, a version-1 file none.
    if (c.version >= 2)
        file.Bool(true).Bool(true);  // ATOM device option, ATOM mode in use
    if (c.version >= 3) {
        file.Int(1).Group(MakeGroup("pair", {"Dev0.TDO", "dev1.c1"}));
        // The two paths differ in letter case only, which counts as the same script.
        file.Int(2).Narrow("C:\\s\\a.py").Narrow("C:\\S\\A.PY");
    }
    if (c.version >= 4)
        file.Bool(true).Int(0);  // output warning suppressed, connection tests

    ProjectFixture f;
    RecordingMessageService messages;
    TempDir dir;
    const auto path = dir.Write("old.kxs", AsString(file.Get()));
    // Clearing the options first means that a true found after the load came from the file. A
    // version-1 file has no ATOM fields, so both ATOM options must then be false.
    f.host.options = {};
    ASSERT_EQ(f.project->LoadFromFile(path), ProjectLoadResult::Loaded);

    EXPECT_EQ(f.project->GetName(), kUntitledUtf8);
    EXPECT_EQ(f.project->GetProbe().GetSerial(), "S-77");
    EXPECT_EQ(f.project->GetProbe().GetClockText(), "5 MHz");
    ASSERT_EQ(f.project->GetDeviceCount(), 2);
    EXPECT_EQ(f.project->GetBoard().GetDevices()[1]->GetIRLength(), 5);
    EXPECT_EQ(f.project->GetAllPortsList()->GetPorts().size(), 8u);
    ASSERT_EQ(f.project->GetPortLists().size(), 1u);
    const auto& list = *f.project->GetPortLists()[0];
    EXPECT_EQ(list.GetName(), "old list");
    ASSERT_EQ(list.GetPorts().size(), 1u);
    // The entry names device CHIPC at index 1 and its pin 2, port C1, and must resolve to that
    // device's second port. Pointer equality shows that the list uses the board's own port.
    EXPECT_EQ(list.GetPorts()[0], f.project->GetBoard().GetDevices()[1]->GetPorts()[1]);
    EXPECT_TRUE(list.GetPorts()[0]->IsChecked());
    EXPECT_EQ(list.GetSignalCount(), 1);
    const ProjectOptions& o = f.host.options;
    EXPECT_TRUE(o.extestWarningSuppressed);
    EXPECT_TRUE(o.forcedOutput);
    EXPECT_EQ(o.atomDevice, c.atomRead);
    EXPECT_EQ(o.atomModeInUse, c.atomRead);
    EXPECT_EQ(o.outputWarningSuppressed, c.outputRead);
    EXPECT_EQ(f.project->GetSignals().size(), c.groupsRead ? 1u : 0u);
    EXPECT_EQ(f.project->GetScripts().size(), c.groupsRead ? 1u : 0u);
    // The same script twice: one registered, one message.
    EXPECT_EQ(messages.Texts().size(), c.groupsRead ? 1u : 0u);
    // Reading an older layout does not mark the project as modified, not even when a duplicate
    // script was dropped on the way.
    EXPECT_FALSE(f.project->IsModified());
}

// Covers versions 1 to 4. Version 5 is the one the program saves, so the save and load tests cover
// it. The lambda turns the case names into test name suffixes.
INSTANTIATE_TEST_SUITE_P(Versions, OldVersionTest,
                         ::testing::Values(OldVersionCase{"Version1", 1, false, false, false},
                                           OldVersionCase{"Version2", 2, true, false, false},
                                           OldVersionCase{"Version3", 3, true, true, false},
                                           OldVersionCase{"Version4", 4, true, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProjectFileTest, RepeatedDuplicateScriptsAreSkippedWithOneMessage) {
    // Scripts already open survive a load: this one is expected first in the list afterwards, and
    // the stored C:\OPEN.py counts as a repeat of it.
    project->AddScript("C:\\open.py");
    OldFile file = OldHead(4);
    file.Bool(false).Bool(false).Int(0);
    const char* paths[] = {"C:\\a.py",    "c:\\A.PY", "C:\\b.py", "C:\\a.py",
                           "C:\\OPEN.py", "C:\\B.py", "C:\\c.py"};
    file.Int(7);
    for (const char* path : paths) file.Narrow(path);
    file.Bool(false).Int(0);
    // Drops whatever was reported so far, so that the comparison below sees the messages of the
    // load only.
    messages.Clear();
    ASSERT_EQ(project->LoadFromFile(dir.Write("s.kxs", AsString(file.Get()))),
              ProjectLoadResult::Loaded);
    std::vector<std::string> loaded;
    for (const auto& script : project->GetScripts()) loaded.push_back(script->GetFullPath());
    EXPECT_EQ(loaded,
              (std::vector<std::string>{"C:\\open.py", "C:\\a.py", "C:\\b.py", "C:\\c.py"}));
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{LoadString(kIdsScriptRegistered)});
}

// A device stored with "Unknown" as its file name has no description to look for. It loads without
// ports, the result is still Loaded, and the records after it are read. A named description that
// cannot be found makes the load Incomplete instead, as the next test shows.
TEST_F(ProjectFileTest, DeviceWithoutBSDLIsReadWholeAndTheNextDevicesToo) {
    OldFile file = OldHead(1);
    Bytes bytes = file.Get();
    OldFile f;
    f.Int(1).Narrow("").Narrow("").Narrow("");
    f.Int(3)
        .OldDevice("CHIPA", 0, kChipA, 6)
        .OldDevice("Unknown", 1, "Unknown", 0)
        .OldDevice("CHIPC", 2, kChipC, 5);
    f.Int(0).Int(0).Bool(false).Bool(false);
    ASSERT_EQ(project->LoadFromFile(dir.Write("u.kxs", AsString(f.Get()))),
              ProjectLoadResult::Loaded);
    ASSERT_EQ(project->GetDeviceCount(), 3);
    EXPECT_TRUE(project->GetBoard().GetDevices()[1]->GetPorts().empty());
    EXPECT_EQ(project->GetBoard().GetDevices()[2]->GetName(), "CHIPC");
    // The engine was asked for the first and third descriptions only, so the name "Unknown" never
    // reached it.
    EXPECT_EQ(engine.attachRequests, (std::vector<std::string>{kChipA, kChipC}));
}

TEST_F(ProjectFileTest, MissingBSDLEndsTheLoadIncompleteAndTheSaveAsksBeforeOverwriting) {
    // Only this fixture's engine loses the description. SaveSample uses its own fixture, so the
    // file still stores the second device complete.
    engine.files.erase(kChipB);
    const auto path = SaveSample();
    const Bytes original = FileBytes(path);
    EXPECT_EQ(project->LoadFromFile(path), ProjectLoadResult::Incomplete);
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{LoadString(kIdsFailedToAcquirePort)});
    EXPECT_TRUE(project->IsIncomplete());
    EXPECT_TRUE(project->IsModified());
    // The load stops at the device whose description is missing. That device is kept without
    // ports, and the third one is not added.
    ASSERT_EQ(project->GetDeviceCount(), 2);
    EXPECT_TRUE(project->GetBoard().GetDevices()[1]->GetPorts().empty());
    EXPECT_TRUE(project->GetPortLists().empty());
    EXPECT_TRUE(project->GetSignals().empty());
    // What comes after the devices in the file is not applied: no lists, no groups, and the
    // options are never handed to the host.
    EXPECT_EQ(host.setOptionsCalls, 0);

    messages.Clear();
    // Saving over the file the incomplete project came from would replace the full content with
    // the part that was loaded, so the save asks first. On No, the file keeps its bytes and the
    // project stays modified.
    messages.QueueAnswer(MessageAnswer::No);
    EXPECT_EQ(project->SaveToFile(path), ProjectSaveResult::Declined);
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{
                                    FormatString(kIdsOverwriteIncomplete, path.string().c_str())});
    EXPECT_EQ(FileBytes(path), original);
    EXPECT_TRUE(project->IsModified());

    messages.Clear();
    // Another target file loses nothing, so this save asks no question.
    EXPECT_EQ(project->SaveToFile(dir / "elsewhere.kxs"), ProjectSaveResult::Saved);
    EXPECT_TRUE(messages.Texts().empty());
    // The answer must be queued before the save that asks. Once the source file has been
    // overwritten, the project no longer counts as incomplete.
    messages.QueueAnswer(MessageAnswer::Yes);
    EXPECT_EQ(project->SaveToFile(path), ProjectSaveResult::Saved);
    EXPECT_FALSE(project->IsIncomplete());
    EXPECT_EQ(FileBytes(path), FileBytes(dir / "elsewhere.kxs"));
}

// A description name with folder parts is treated like a missing description: the load ends
// Incomplete with the same message, but the engine is never asked for it.
TEST_F(ProjectFileTest, BSDLNameThatIsNotAPlainFileNameIsNeverLookedUp) {
    OldFile f;
    // The narrow writer also serves for this version-5 file because an empty string is a single
    // zero byte there too. The device record inside keeps its own version 1.
    f.Int(5).Narrow("").Narrow("").Narrow("");
    f.Int(1).OldDevice("CHIPA", 0, "../../etc/chipa.cbs", 6);
    // No patterns and no pin status lists, then the EXTEST warning, forced output and the two ATOM
    // flags. Although the load ends at the device, the rest must be there, since a file that does
    // not read to its end is refused as damaged.
    f.Int(0).Int(0).Bool(false).Bool(false).Bool(false).Bool(false);
    f.Int(0).Int(0).Bool(false).Int(0);  // groups, scripts, output warning, tests
    EXPECT_EQ(project->LoadFromFile(dir.Write("p.kxs", AsString(f.Get()))),
              ProjectLoadResult::Incomplete);
    EXPECT_TRUE(engine.attachRequests.empty());
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{LoadString(kIdsFailedToAcquirePort)});
}

// A version-5 file field by field: one device "WIDE" of 100 ports (pins P0.., ports IO0..), a
// pin status list of them all with a 100-member group row, and a 65-member project group.
Bytes WideGroupsFile() {
    Archive f;
    f.WriteInt(5);
    for (const char* text : {"wide", "", ""}) f.WriteString(text);
    f.WriteInt(1);
    f.WriteInt(3), f.WriteString("WIDE"), f.WriteInt(0), f.WriteString("wide.cbs");
    // The reference name, left empty here; the version-1 device record has no such field.
    f.WriteString("");
    f.WriteInt(1), f.WriteBool(false), f.WriteInt(8), f.WriteDword(0), f.WriteBool(false);
    f.WriteInt(2), f.WriteString(""), f.WriteBool(false), f.WriteBool(false);
    f.WriteInt(0);  // waveform patterns
    // Writes one group entry: true for a group, a version-3 header with name and member count, the
    // members, and the display format last. The last integer of a member is its port index, so a
    // group of 100 ends with index 99, which the test reads back.
    const auto group = [&f](const std::string& name, int members) {
        f.WriteBool(true);
        f.WriteInt(3), f.WriteString(name), f.WriteDword(0), f.WriteInt(1), f.WriteInt(members);
        for (int i = 0; i < members; ++i) {
            f.WriteInt(3), f.WriteString("Dev0.IO" + std::to_string(i)), f.WriteDword(0);
            f.WriteInt(1), f.WriteInt(i);
        }
        f.WriteInt(kGroupHex);
    };
    f.WriteInt(1);
    f.WriteInt(2), f.WriteString("list 1"), f.WriteInt(100);
    for (int i = 0; i < 100; ++i) {
        // Each port entry gives the device name, the device index, the pin, the port name and the
        // check mark. Pin and port names must match those of the fake description that the test
        // registers.
        f.WriteString("WIDE"), f.WriteInt(0), f.WriteString("P" + std::to_string(i));
        f.WriteString("IO" + std::to_string(i)), f.WriteBool(false);
    }
    f.WriteInt(1);
    group("bus", 100);
    // The EXTEST warning, forced output and the two ATOM flags, in the same order as in the older
    // layouts.
    for (int i = 0; i < 4; ++i) f.WriteBool(false);
    f.WriteInt(1);
    group("wide", 65);
    f.WriteInt(0);  // scripts
    f.WriteBool(false);
    f.WriteInt(0);  // connection tests
    return f.Bytes();
}

TEST_F(ProjectFileTest, GroupsOfMoreThanSixtyFourMembersLoadAndSaveBackTheSameBytes) {
    FakeBSDL wide{"WIDE", "BGA", 8, 0, {}};
    // The names must equal those in WideGroupsFile, P0 with IO0 up to P99 with IO99, or the stored
    // list would not find its ports. The description has to be registered before the load.
    for (int i = 0; i < 100; ++i)
        wide.ports.push_back({"P" + std::to_string(i), "IO" + std::to_string(i)});
    engine.files["wide.cbs"] = wide;
    const Bytes file = WideGroupsFile();
    ASSERT_EQ(project->LoadFromFile(dir.Write("wide.kxs", AsString(file))),
              ProjectLoadResult::Loaded);
    EXPECT_TRUE(messages.Texts().empty());

    ASSERT_EQ(project->GetSignals().size(), 1u);
    const auto& projectGroup = dynamic_cast<const CGroup&>(*project->GetSignals()[0]);
    EXPECT_EQ(projectGroup.GetPins().size(), 65u);
    ASSERT_EQ(project->GetPortLists().size(), 1u);
    const CPortList& list = *project->GetPortLists()[0];
    EXPECT_EQ(list.GetPortCount(), 100);
    ASSERT_EQ(list.GetSignalCount(), 1);
    const auto& listGroup = dynamic_cast<const CGroup&>(*list.GetSignals()[0]);
    ASSERT_EQ(listGroup.GetPins().size(), 100u);
    EXPECT_EQ(listGroup.GetPins().back().GetPortIndex(), 99);
    // With 100 members high, the text has 25 hex digits, 100 / 4. Sixteen of them are F, which is
    // 64 bits, and the nine leading ones are 0: the value carries at most 64 bits while the width
    // follows the member count.
    std::vector<CPinStatus> statuses(100, MakePinStatus(1, kPinHigh));
    EXPECT_EQ(CGroup::FormatHex(listGroup.GetValue(statuses)),
              std::string(9, '0') + std::string(16, 'F'));

    const auto saved = dir / "again.kxs";
    ASSERT_EQ(project->SaveToFile(saved), ProjectSaveResult::Saved);
    EXPECT_EQ(FileBytes(saved), file);
}

// Serializes the project into memory, so one comparison covers every stored field. State that is
// not stored, such as the modified mark, has to be checked separately.
Bytes StoredForm(CProject& project) {
    Archive ar;
    project.Serialize(ar);
    return ar.Bytes();
}

// The open project holds the devices the file names, so the file's pin status list finds
// their ports; a cut anywhere must leave every stored field, check marks included, as it was.
TEST_F(ProjectFileTest, TruncationAtEveryOffsetLeavesTheOpenProjectsStoredFormAlone) {
    const Bytes sample = FileBytes(SaveSample());
    FillSampleProject(*this);
    // The file stores this port as checked, so clearing the mark here makes a load that sets it
    // before failing visible in the stored form.
    Port(1, "A3")->SetChecked(false);
    project->ClearModified();
    const Bytes before = StoredForm(*project);
    // Starts at 1 because the empty input is a case of its own in
    // UnknownVersionOrNoProjectReportsAndChangesNothing, and stops one byte short of the whole
    // file, which loads below.
    for (std::size_t length = 1; length < sample.size(); ++length) {
        ASSERT_EQ(project->LoadFromBytes(Bytes(sample.begin(), sample.begin() + length), "cut"),
                  ProjectLoadResult::Failed)
            << length;
        ASSERT_EQ(StoredForm(*project), before) << length;
        ASSERT_FALSE(project->IsModified()) << length;
    }
    // The whole file sets the marks it holds.
    ASSERT_EQ(project->LoadFromBytes(sample, "whole"), ProjectLoadResult::Loaded);
    EXPECT_TRUE(Port(1, "A3")->IsChecked());
}

// The file's connection test names the first device "U7" by its default name, which the open
// project's first device has too: a file refused for a byte after its end, or cut in its last
// record, leaves that device's name as it was.
TEST_F(ProjectFileTest, ARefusedFileLeavesTheOpenDevicesReferenceNames) {
    ProjectFixture source;
    source.AddDeviceWith(kChipA);
    const auto row = source.project->NewConnectionTest()->GetDeviceNames().Add();
    row->SetReferenceName("U7");
    row->SetDeviceName("Dev0");
    ASSERT_EQ(source.project->SaveToFile(dir / "named.kxs"), ProjectSaveResult::Saved);
    const Bytes file = FileBytes(dir / "named.kxs");
    // A different chip from the one in the file, yet as the first device it also has the default
    // name Dev0, so the stored row would apply to it.
    AddDeviceWith(kChipC);
    project->ClearModified();
    const Bytes before = StoredForm(*project);
    Bytes appended = file;
    appended.push_back(0);
    const std::pair<const char*, Bytes> cases[] = {
        {"a byte appended", appended},
        {"cut before its last byte", Bytes(file.begin(), file.end() - 1)},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        ASSERT_EQ(project->LoadFromBytes(bytes, "damaged"), ProjectLoadResult::Failed);
        // Without a reference name of its own, a device returns its default name here. "U7" would
        // mean that the refused file had already renamed it.
        EXPECT_EQ(project->GetBoard().GetDevices()[0]->GetReferenceName(), "Dev0");
        EXPECT_EQ(StoredForm(*project), before);
        EXPECT_FALSE(project->IsModified());
    }
}

// A project with content of its own, to show that a failed load leaves it whole.
class FailedLoadTest : public ProjectFileTest {
protected:
    // The order matters: the sample is saved first, then the project gets its own content, and the
    // modified mark and the messages are cleared last, so that what a test finds afterwards comes
    // from its loads.
    void SetUp() override {
        sample = FileBytes(SaveSample());
        project->SetName("mine");
        AddDeviceWith(kChipC);
        project->NewPortList()->AddPorts(project->GetBoard().GetDevices()[0]->GetPorts());
        project->AddScript("C:\\x.py");
        project->ClearModified();
        messages.Clear();
    }
    // Call this once, at the end of a test: its last check creates a new port list, so a second
    // call would find two lists and a modified project.
    void ExpectUnchanged() {
        EXPECT_EQ(project->GetName(), "mine");
        ASSERT_EQ(project->GetDeviceCount(), 1);
        // The count must still be one after failed loads, so none of them may leave a further
        // listener on the open project's device.
        EXPECT_EQ(project->GetBoard().GetDevices()[0]->DeleteListenerCount(), 1u);
        EXPECT_EQ(project->GetAllPortsList()->GetPorts().size(), 2u);
        ASSERT_EQ(project->GetPortLists().size(), 1u);
        EXPECT_EQ(project->GetPortLists()[0]->GetPorts().size(), 2u);
        EXPECT_TRUE(project->GetWavePatterns().empty());
        EXPECT_EQ(project->GetScripts().size(), 1u);
        EXPECT_TRUE(project->GetSignals().empty());
        EXPECT_FALSE(project->IsModified());
        EXPECT_EQ(host.setOptionsCalls, 0);
        // SetUp created "list 1". Getting "list 2" now shows that the failed loads did not advance
        // the name counter, although the sample holds a list as well.
        EXPECT_EQ(project->NewPortList()->GetName(), "list 2");
    }
    Bytes sample;
};

// Goes through real files and checks for exactly one message per length. The state is compared
// once after the loop, so a change made at some length shows up at the end, without telling which
// length caused it.
TEST_F(FailedLoadTest, TruncatedFileAtEveryLengthReportsAndChangesNothing) {
    for (std::size_t length = 1; length < sample.size(); ++length) {
        const auto path =
            dir.Write("cut.kxs", AsString(Bytes(sample.begin(), sample.begin() + length)));
        ASSERT_EQ(project->LoadFromFile(path), ProjectLoadResult::Failed) << length;
        ASSERT_EQ(messages.Texts().size(), 1u) << length;
        messages.Clear();
    }
    ExpectUnchanged();
}

// No file of a version this reader does not know, nor one with no project in it, is read:
// a version-1 layout under version 0 or -1, the saved file under version 6, nothing at all.
TEST_F(FailedLoadTest, UnknownVersionOrNoProjectReportsAndChangesNothing) {
    // Works on a copy and overwrites its first four bytes with the version, low byte first: 6
    // becomes 06 00 00 00, and -1 becomes FF FF FF FF.
    const auto withVersion = [](Bytes bytes, std::int32_t version) {
        for (int k = 0; k < 4; ++k) bytes[k] = static_cast<std::uint8_t>(version >> (8 * k));
        return bytes;
    };
    // Versions 0 and -1 get a body that is valid for version 1, so the version number is the one
    // thing left to refuse.
    const Bytes oldLayout = OldHead(1).Get();
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const Case cases[] = {
        {"version 0", withVersion(oldLayout, 0)},
        {"version -1", withVersion(oldLayout, -1)},
        {"version 6", withVersion(sample, 6)},
        {"largest version", withVersion(sample, 0x7FFFFFFF)},
        {"empty", {}},
        {"1 MB of NUL bytes", Bytes(1 << 20, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir.Write("unknown.kxs", AsString(c.bytes));
        EXPECT_EQ(project->LoadFromFile(path), ProjectLoadResult::Failed);
        EXPECT_EQ(messages.Texts(), std::vector<std::string>{
                                        FormatString(kIdsProjectDamaged, path.string().c_str())});
        messages.Clear();
    }
    ExpectUnchanged();
}

TEST_F(FailedLoadTest, HugeCountsAndLengthsReportWithoutAllocating) {
    struct Corruption {
        const char* name;
        Bytes bytes;
    };
    // Each input is valid up to a count or length with no data behind it. In the 16-bit case, FD
    // FF is a length of 65533 characters. In "pattern count", version 5, three empty strings and a
    // device count of 0 come before FF FF FF 7F, which is 2147483647. The group count follows 23
    // valid bytes: version, three strings, three zero counts and four flags.
    const Corruption cases[] = {
        {"device count", {5, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F}},
        {"name length 32 bit",
         {5, 0, 0, 0, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
        {"name length 16 bit", {5, 0, 0, 0, 0xFF, 0xFE, 0xFF, 0xFF, 0xFD, 0xFF}},
        {"pattern count", {5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F}},
        {"group count", {3, 0, 0, 0, 0, 0, 0, 0, 0, 0,    0,    0,    0,   0,
                         0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0xFF, 0xFF, 0x7F}},
    };
    for (const Corruption& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir.Write("bad.kxs", AsString(c.bytes));
        EXPECT_EQ(project->LoadFromFile(path), ProjectLoadResult::Failed);
        EXPECT_EQ(messages.Texts(), std::vector<std::string>{
                                        FormatString(kIdsProjectDamaged, path.string().c_str())});
        messages.Clear();
    }
    ExpectUnchanged();
}

TEST_F(ProjectFileTest, FailedSaveReportsKeepsTheMarkAndLeavesTheOldFileWhole) {
    const auto path = SaveSample();
    const Bytes original = FileBytes(path);
    project->SetName("changed");
    // Makes the write fail as on a full disk, without needing one. The hook stays set until it is
    // replaced, so it is removed right after the save, before the results are checked.
    SetWriteFaultHookForTesting([](const std::filesystem::path&) {
        return std::make_error_code(std::errc::no_space_on_device);
    });
    const ProjectSaveResult result = project->SaveToFile(path);
    SetWriteFaultHookForTesting(nullptr);
    EXPECT_EQ(result, ProjectSaveResult::Failed);
    // The change is still unsaved, so the mark must stay for a later save.
    EXPECT_TRUE(project->IsModified());
    EXPECT_EQ(FileBytes(path), original);
    EXPECT_EQ(messages.Texts(),
              std::vector<std::string>{path.string() + " Can't write the file: the disk is full."});
    // The old project file is the folder's one entry, so the failed save left no partial or
    // temporary file beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(ProjectFileTest, StringsOfThreeHundredCharactersUseTheSixteenBitLength) {
    project->SetName(std::string(300, 'n'));
    Archive ar;
    project->Serialize(ar);
    const Bytes& b = ar.Bytes();
    // The version takes bytes 0 to 3. The name then opens with the marker FF FE FF, another FF
    // says that a 16-bit length follows, and 300 is 0x012C, stored low byte first as 2C 01.
    EXPECT_EQ(Bytes(b.begin() + 4, b.begin() + 10), (Bytes{0xFF, 0xFE, 0xFF, 0xFF, 0x2C, 0x01}));
}

TEST_F(ProjectFileTest, AProjectOverTheLimitIsRefusedWithItsLimit) {
    const auto path = dir.Write("big.kxs", "");
    // Growing an empty file sets its size without writing content. It is 268435457 bytes, one more
    // than the limit of 268435456, so it is refused for its size and not as damaged.
    std::filesystem::resize_file(path, 256ull * 1024 * 1024 + 1);
    EXPECT_EQ(project->LoadFromFile(path), ProjectLoadResult::Failed);
    EXPECT_EQ(messages.Texts(),
              std::vector<std::string>{FileTooLargeMessage(path, 256ull * 1024 * 1024)});
}

// A file is opened only when it reads whole, to its end: bytes after the last record, a flag
// that is neither 0 nor 1, and a file cut or damaged after a device whose description is
// missing (where the load ends early) are refused as damaged, and the open project stays.
TEST_F(FailedLoadTest, AFileThatDoesNotReadWholeToItsEndIsRefused) {
    // Kept so that the description can be put back for the final check, which needs the load to
    // get past every device.
    const FakeBSDL chipB = engine.files.at(kChipB);
    engine.files.erase(kChipB);
    Bytes flagged = OldHead(1).Get();  // a version-1 file ends with the forced output flag
    // Guards the assumption that the last byte is the flag: were something appended to OldHead,
    // the next line would damage another field.
    ASSERT_EQ(flagged.back(), 1);
    flagged.back() = 7;
    Bytes appended = sample;
    appended.insert(appended.end(), {1, 2, 3, 4, 5, 6, 7});
    struct Case {
        std::string name;
        Bytes bytes;
    };
    std::vector<Case> cases = {{"7 bytes appended", appended}, {"a flag of 7", flagged}};
    // Every cut after the first record of the device whose description is missing.
    for (std::size_t length = 80; length < sample.size(); length += 7)
        cases.push_back({"cut at " + std::to_string(length),
                         Bytes(sample.begin(), sample.begin() + length)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir.Write("damaged.kxs", AsString(c.bytes));
        EXPECT_EQ(project->LoadFromFile(path), ProjectLoadResult::Failed);
        ASSERT_FALSE(messages.Texts().empty());
        // The missing description may be reported before the damage is found, so only the last
        // message is compared and the number of messages is left open.
        EXPECT_EQ(messages.Texts().back(), FormatString(kIdsProjectDamaged, path.string().c_str()));
        messages.Clear();
    }
    ExpectUnchanged();
    // With the description back, the load no longer ends early at that device, and the extra bytes
    // must still be refused.
    engine.files[kChipB] = chipB;
    EXPECT_EQ(project->LoadFromFile(dir.Write("appended.kxs", AsString(appended))),
              ProjectLoadResult::Failed)
        << "every description there";
}

// A stored test's relative net list path is in the project file's folder, never in the
// working folder: the test reads and saves its files there.
TEST_F(ProjectFileTest, RelativePathsOfAStoredTestAreInTheProjectFilesFolder) {
    const auto bus = project->NewConnectionTest();
    bus->SetPathsFromNetList("bus.kxn");
    const auto sub = project->NewConnectionTest();
    sub->SetPathsFromNetList("sub\\nets.kxn");
    const auto fixed = project->NewConnectionTest();
    // An absolute path in a folder that is never created: the path must come back unchanged, and
    // loading does not need the file to exist.
    fixed->SetPathsFromNetList((dir / "elsewhere" / "x.kxn").string());
    const auto folder = dir / "project";
    std::filesystem::create_directories(folder / "sub");
    ASSERT_EQ(project->SaveToFile(folder / "p.kxs"), ProjectSaveResult::Saved);
    TempDir working;
    const auto before = std::filesystem::current_path();
    // The working folder belongs to the whole process. Until it is restored, the code only
    // collects results in locals, since a failing ASSERT would return and leave the tests after it
    // running in a deleted folder.
    std::filesystem::current_path(working.Path());
    ProjectFixture read;
    const ProjectLoadResult loaded = read.project->LoadFromFile(folder / "p.kxs");
    std::vector<std::string> paths;
    for (const auto& test : read.project->GetConnectionTests())
        paths.push_back(test->GetNetListPath() + " " + test->GetDataListPath());
    // The size is checked first because no ASSERT may run here and the index 1 must exist. The
    // save goes to the resolved path and must create the file in the project's folder.
    const bool saved = read.project->GetConnectionTests().size() == 3 &&
                       read.project->GetConnectionTests()[1]->Save(
                           read.project->GetConnectionTests()[1]->GetNetListPath(), true);
    std::filesystem::current_path(before);
    ASSERT_EQ(loaded, ProjectLoadResult::Loaded);
    // The data list path is the net list path with the extension kxv. The backslash in
    // "sub\nets.kxn" is taken as a folder separator, giving sub/nets.kxn under the project's
    // folder.
    EXPECT_EQ(paths, (std::vector<std::string>{
                         (folder / "bus.kxn").string() + " " + (folder / "bus.kxv").string(),
                         (folder / "sub/nets.kxn").string() + " " +
                             (folder / "sub/nets.kxv").string(),
                         (dir / "elsewhere/x.kxn").string() + " " +
                             (dir / "elsewhere/x.kxv").string()}));
    EXPECT_TRUE(saved);
    EXPECT_TRUE(std::filesystem::exists(folder / "sub/nets.kxn"));
    // An empty working folder shows that nothing was resolved against it and written there.
    EXPECT_TRUE(std::filesystem::is_empty(working.Path()));
}

// A project opened and saved stores every test's paths as they were written, relative,
// drive-letter and absolute ones alike, though the tests use them resolved.
TEST_F(ProjectFileTest, AProjectOpenedAndSavedKeepsItsTestsPathsAsWritten) {
    for (const char* path : {"bus.kxn", "sub\\nets.kxn", "C:\\t\\old1.kxn", "/abs/x.kxn"})
        project->NewConnectionTest()->SetPathsFromNetList(path);
    const auto first = dir / "project" / "p.kxs";
    std::filesystem::create_directories(first.parent_path());
    ASSERT_EQ(project->SaveToFile(first), ProjectSaveResult::Saved);
    ProjectFixture read;
    ASSERT_EQ(read.project->LoadFromFile(first), ProjectLoadResult::Loaded);
    ASSERT_EQ(read.project->GetConnectionTests().size(), 4u);
    EXPECT_EQ(read.project->GetConnectionTests()[0]->GetNetListPath(),
              (first.parent_path() / "bus.kxn").string());
    // A drive-letter path counts as absolute and is not joined to the project's folder, on
    // whatever platform the test runs.
    EXPECT_EQ(read.project->GetConnectionTests()[2]->GetNetListPath(), "C:\\t\\old1.kxn");
    // The second file lies in another folder, one level up, and must still have the same bytes:
    // "bus.kxn" is stored as written, neither as the resolved path nor adjusted to the new place.
    ASSERT_EQ(read.project->SaveToFile(dir / "q.kxs"), ProjectSaveResult::Saved);
    EXPECT_EQ(FileBytes(dir / "q.kxs"), FileBytes(first));
}

}  // namespace
