/*
 * Checks what CConnectionTest reads and writes: the net list (.kxn), the data list (.kxv), the
 * error list (.kxe), the port name files (.pn) and the archive record of a stored test. The
 * fixture supplies a temporary folder, a recorder for messages and a host. Tests write input files
 * or build a record, call Load, Reload, Save or Serialize, then compare files, messages and flags.
 * Some move the working folder, which the whole process shares, or change folder permissions, and
 * put them back afterwards. A second folder with known files shows whether a path led out of the
 * first.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "base/archive.h"
#include "base/files.h"
#include "base/string_table.h"
#include "conntest/ct_ids.h"
#include "support/file_bytes.h"
#include "support/recording_messages.h"
#include "support/temp_dir.h"
#include "unit/conntest/ct_test_host.h"
#include "unit/model/model_fixtures.h"
#include "unit/model/record_bytes.h"

namespace {

// GoogleTest builds the fixture anew for each test, so files, recorded messages and renamed ports
// do not carry over.
class LoadAndSave : public testing::Test {
protected:
    // A test made from this path is named bus, which gives bus.kxv, bus.kxe and bus_U1.pn in the
    // same folder.
    std::filesystem::path Kxn() const { return dir / "bus.kxn"; }

    TempDir dir;
    RecordingMessageService messages;
    TestHost host;
};

TEST_F(LoadAndSave, AFaultyNetListGivesTheErrorListAndOneMessage) {
    dir.Write("bus.kxn",
              "; bus\r\n"
              "CPU, Dev0\r\n"
              "[DeviceName]\r\n"
              "CPU, Dev0\r\n"
              "[GroupName]\r\n"
              "ADDR, CPU.A0 CPU.A9\r\n"
              "[Net]\r\n"
              "1, ADDR, Dev1.D0\r\n"
              "1, CPU.A1, Dev1.D0\r\n");
    dir.Write("bus.kxv", "[NetValue]\r\n1, 0x1, 00\r\n");
    CConnectionTest test(Kxn().string(), &host);
    EXPECT_FALSE(test.Load());
    EXPECT_EQ(SavedText(dir / "bus.kxe"),
              "bus.kxn line#:2 There isn't the data identification.\r\n"
              "bus.kxn line#:9 The net number(1) is redundant.\r\n"
              "bus.kxn line#:6 CPU.A9 Can't find the pin.\r\n"
              "bus.kxn line#:8 ADDR Can't find the definition of group.\r\n"
              "bus.kxv line#:2 0x1 There is character that isn't binary number.\r\n");
    ASSERT_EQ(messages.Texts().size(), 1u);
    EXPECT_EQ(messages.Texts()[0],
              FormatString(kIdsPatternError, (dir / "bus.kxe").string().c_str()));
    EXPECT_EQ(host.t.u1->GetReferenceName(), "CPU") << "the [DeviceName] row applied";
}

TEST_F(LoadAndSave, ATextThatWouldNotReadBackRefusesTheSaveAndWritesNothing) {
    CConnectionTest test(Kxn().string(), &host);
    AddNet(test, 1, "U1.A0", "Dev1.D0");
    // The comma separates the fields of a net list, so this input text would be read back as two
    // fields.
    AddNet(test, 2, "U1.A1", "Dev1.D0, U1.IN0");
    test.Rebuild();
    // The fault is in the last net, yet neither file appears: the texts are checked before
    // anything is put on disk.
    EXPECT_FALSE(test.Save(Kxn().string(), false));
    EXPECT_FALSE(std::filesystem::exists(Kxn()));
    EXPECT_FALSE(std::filesystem::exists(dir / "bus.kxv"));
    // 5 is the line the net would have had in the file, after [DeviceName], the row of U1, [Net]
    // and net 1.
    EXPECT_EQ(messages.Texts(),
              (std::vector<std::string>{FormatString(kIdsUnwritableField, Kxn().string().c_str(), 5,
                                                     "Dev1.D0, U1.IN0")}));
    messages.Clear();
    test.GetNets().GetAt(1)->m_input.SetText("Dev1.D0 U1.IN0");
    test.Rebuild();
    EXPECT_TRUE(test.Save(Kxn().string(), false)) << messages.Texts().size();
    EXPECT_TRUE(std::filesystem::exists(dir / "bus.kxv"));
}

TEST_F(LoadAndSave, APinListOfSeventyPinsLoadsWithOneWarningAndSavesAsItWas) {
    std::string outputs;
    for (int i = 0; i < 70; ++i) {
        const std::string n = std::to_string(i);
        host.allPorts.push_back(AddTestPort(host.t.u1, "W" + n, "W" + n, kPortInOut));
        // No space goes before the first pin, because the error list and the saved net line are
        // compared with this text as it stands.
        outputs += (i ? " U1.W" : "U1.W") + n;
    }
    // Padded to five places as Save writes the number, so the same text serves as input and as
    // expected output.
    const std::string net = "    1, " + outputs + ", Dev1.D0";
    dir.Write("bus.kxn", "[Net]\r\n" + net + "\r\n");
    dir.Write("bus.kxv", "[NetValue]\r\n   1, " + std::string(70, '1') + ", 1\r\n");
    CConnectionTest test(Kxn().string(), &host);
    // More than 64 pins is a warning and no fault: the line goes to the error list, but Load still
    // returns true.
    EXPECT_TRUE(test.Load());
    EXPECT_EQ(SavedText(dir / "bus.kxe"),
              "bus.kxn line#:2 " + outputs + " " + LoadString(kIdsPinListOver64) + "\r\n");
    EXPECT_TRUE(test.CanRunPattern(0));
    messages.Clear();
    ASSERT_TRUE(test.Save(Kxn().string(), false));
    EXPECT_NE(SavedText(Kxn()).find(net + "\r\n"), std::string::npos);
    // All 70 digits are kept in the file, although a run uses only the last 64.
    EXPECT_EQ(SavedText(dir / "bus.kxv"),
              "[NetValue]\r\n   1, " + std::string(70, '1') + ", 1\r\n");
}

TEST_F(LoadAndSave, ACleanLoadDeletesTheErrorListAndSaysNothing) {
    // An error list left by an earlier load has to go, or it would tell of faults the files no
    // longer have.
    dir.Write("bus.kxe", "old\r\n");
    dir.Write("bus.kxn", "[Net]\r\n1, U1.A0, Dev1.D0\r\n");
    dir.Write("bus.kxv", "[NetValue]\r\n1, 0, 1\r\n1, 1, X\r\n");
    CConnectionTest test(Kxn().string(), &host);
    EXPECT_EQ(test.GetName(), "bus");
    EXPECT_TRUE(test.Load());
    EXPECT_FALSE(std::filesystem::exists(dir / "bus.kxe"));
    EXPECT_TRUE(messages.Texts().empty());
    EXPECT_EQ(test.GetTestPatterns().GetCount(), 2);
}

TEST_F(LoadAndSave, AMissingDataListLeavesOneEmptyRowPerNet) {
    // No data list is written. Load returns false for that, but the nets are still read and each
    // gets an empty value row.
    dir.Write("bus.kxn", "[Net]\r\n1, U1.A0, Dev1.D0\r\n2, U1.A1, Dev1.D0\r\n");
    CConnectionTest test(Kxn().string(), &host);
    EXPECT_FALSE(test.Load());
    EXPECT_EQ(test.GetTestPatterns().GetCount(), 2);
    EXPECT_EQ(test.GetDataPatterns().GetCount(), 2);
    EXPECT_TRUE(test.GetDataPatterns().GetAt(0)->m_output.GetText().empty());
}

TEST_F(LoadAndSave, ANetListThatCannotBeReadIsShownAndKeepsItsErrorList) {
    CConnectionTest test(Kxn().string(), &host);
    EXPECT_FALSE(test.Load());
    // The same text is shown as the message and stored as the only line of the error list, which
    // is named after the test although no net list was read.
    const std::string text = FormatString(kIdsCannotOpenFile, Kxn().string().c_str());
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{text});
    EXPECT_EQ(SavedText(dir / "bus.kxe"), text + "\r\n");
}

// An error list that cannot be written is told with its reason, and the message shows the
// problems instead; the rows keep their marks. A folder in its place stops any user; a
// read-only folder stops all but root.
TEST_F(LoadAndSave, AnErrorListThatCannotBeWrittenIsToldWithTheProblems) {
    const std::string pin = "bus.kxn line#:2 U1.NOSUCH " + LoadString(kIdsPinNotFound) + "\n";
    std::string many = "[Net]\r\n";
    for (int i = 1; i <= 25; ++i) many += std::to_string(i) + ", U1.NOSUCH, Dev1.D0\r\n";
    struct Case {
        const char* name;
        std::string netList;
        std::function<std::error_code()> block;  // makes the error list unwritable
        std::string shown;
    };
    // Each block sets up its obstacle and returns the error the system gives for it, from which
    // the reason in the message is worked out. An empty shown text stands for the long list that
    // the loop below builds.
    const std::vector<Case> cases = {
        {"a folder in its place", "[Net]\r\n1, U1.NOSUCH, Dev1.D0\r\n",
         [&] {
             std::filesystem::create_directory(dir / "bus.kxe");
             return std::make_error_code(std::errc::is_a_directory);
         },
         pin},
        {"a read-only folder", many,
         [&] {
             std::filesystem::permissions(dir.Path(), std::filesystem::perms::owner_write,
                                          std::filesystem::perm_options::remove);
             return std::make_error_code(std::errc::permission_denied);
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Folder permissions do not hold root back, so the error list would be written after all.
        // The skip ends the whole test, which loses no case because this is the last one.
        if (std::string(c.name) == "a read-only folder" && ::geteuid() == 0)
            GTEST_SKIP() << "root writes into a read-only folder: run as another user";
        // Removes the obstacle of the case before and makes the folder writable, since the net
        // list has to be in place before block shuts the folder again.
        std::filesystem::remove_all(dir / "bus.kxe");
        std::filesystem::permissions(dir.Path(), std::filesystem::perms::owner_all);
        dir.Write("bus.kxn", c.netList);
        const std::error_code why = c.block();
        messages.Clear();
        CConnectionTest test(Kxn().string(), &host);
        test.Load();
        std::string shown = c.shown;
        if (shown.empty()) {
            for (int line = 2; line < 22; ++line)
                shown += "bus.kxn line#:" + std::to_string(line) + " U1.NOSUCH " +
                         LoadString(kIdsPinNotFound) + "\n";
            shown += FormatString(kIdsMoreProblems, 5);
        }
        ASSERT_EQ(messages.Texts().size(), 1u);
        EXPECT_EQ(messages.Texts()[0],
                  FormatString(kIdsPatternErrorNotWritten, (dir / "bus.kxe").string().c_str(),
                               WhyNotWritten(why).c_str(), shown.c_str()));
        // Asks for a regular file because in the first case a folder of that name does exist.
        EXPECT_FALSE(std::filesystem::is_regular_file(dir / "bus.kxe"));
        ASSERT_GE(test.GetNets().GetCount(), 1);
        EXPECT_TRUE(test.GetNets().GetAt(0)->m_output.IsError()) << "the row keeps its mark";
        // Without write permission on the folder its files could not be removed at the end.
        std::filesystem::permissions(dir.Path(), std::filesystem::perms::owner_all);
    }
}

// Reloading from a net list that cannot be opened tells it and leaves the test as it was: its
// name, paths, nets and rows.
TEST_F(LoadAndSave, AReloadFromANetListThatCannotBeOpenedKeepsTheTest) {
    dir.Write("bus.kxn", "[Net]\r\n1, U1.A0, Dev1.D0\r\n");
    CConnectionTest test(Kxn().string(), &host);
    // Load is false only because the data list is missing. NetListOpened tells this apart from a
    // net list that could not be opened.
    ASSERT_FALSE(test.Load()) << "no data list";
    ASSERT_TRUE(test.NetListOpened());
    std::filesystem::create_directory(dir / "gone");
    const std::string missing = (dir / "gone" / "other.kxn").string();
    EXPECT_FALSE(test.Reload(missing));
    EXPECT_FALSE(test.NetListOpened());
    EXPECT_EQ(messages.Texts().back(), FormatString(kIdsCannotOpenFile, missing.c_str()));
    // Nothing of the missing file may be taken over; otherwise a later save under GetNetListPath
    // would go to the wrong folder.
    EXPECT_EQ(test.GetNetListPath(), Kxn().string());
    EXPECT_EQ(test.GetName(), "bus");
    EXPECT_EQ(test.GetNets().GetCount(), 1);
    EXPECT_EQ(test.GetTestPatterns().GetCount(), 1);
    // The result is not checked because there is still no data list; what counts is that the net
    // list opens again.
    test.Reload(Kxn().string());
    EXPECT_TRUE(test.NetListOpened());
    EXPECT_EQ(test.GetNets().GetCount(), 1);
}

// A save under a relative path writes the net list, the data list and the port name files
// into the folder it names from the working folder.
TEST_F(LoadAndSave, ASaveUnderARelativePathWritesItsPortNameFilesBesideTheNetList) {
    // The renamed port gives U1 a port name file to write.
    host.t.a0->Rename("R0");
    std::filesystem::create_directory(dir / "sub");
    const auto before = std::filesystem::current_path();
    // The outcomes are only collected while the working folder is moved, and they are compared
    // once it has been restored.
    std::filesystem::current_path(dir.Path());
    std::vector<std::string> written;
    for (const char* path : {"bus.kxn", "sub/nets.kxn"}) {
        CConnectionTest test(path, &host);
        AddNet(test, 1, "U1.A0", "Dev1.D0");
        test.Rebuild();
        written.push_back(std::string(path) + (test.Save(path, false) ? " saved" : " refused"));
    }
    std::filesystem::current_path(before);
    EXPECT_EQ(written, (std::vector<std::string>{"bus.kxn saved", "sub/nets.kxn saved"}));
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(messages.Texts().empty()) << messages.Texts().front();
    // A bare bus.kxn keeps its extension in the generated name, bus.kxn_U1.pn, while sub/nets.kxn
    // gives nets_U1.pn.
    for (const char* file : {"bus.kxv", "bus.kxn_U1.pn", "sub/nets.kxv", "sub/nets_U1.pn"})
        EXPECT_TRUE(std::filesystem::exists(dir / file)) << file;
}

// A stored test without a net list path has no folder: its port name file rows read nothing,
// from the working folder least of all.
TEST_F(LoadAndSave, AStoredTestWithoutANetListPathReadsNoPortNameFile) {
    // The file does exist in what becomes the working folder, so a lookup by its bare name would
    // find it and show up in host.loads.
    dir.Write("u1.pn", "[PortName]\r\n1 , KEEP\r\n");
    RecordBytes record;
    // The name is followed by the folder, net list path and data list path, all empty here. The
    // record ends with one port name file row, U1 with u1.pn.
    record.I32(3).Wide("bus").Wide("").Wide("").Wide("").Wide("");
    record.I32(0).I32(0).Bool(false).Bool(false).I32(0).I32(0).I32(0).I32(0);
    record.I32(1).I32(2).Wide("").I32(1).I32(0).Bool(false).Bool(false);
    record.I32(2).Wide("U1").Wide("u1.pn");
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    CConnectionTest test("test 1", &host);
    Archive in(record.Bytes());
    test.Serialize(in);
    std::filesystem::current_path(before);
    // The record is built by hand. Only if Serialize read it to the end was the port name file row
    // reached, and only then does an empty host.loads mean anything.
    ASSERT_TRUE(in.AtEnd());
    EXPECT_TRUE(host.loads.empty());
}

TEST_F(LoadAndSave, ReloadAndSaveDoNotGrowTheDeviceNames) {
    // Set before the test is made, because its constructor already takes the device names from the
    // project.
    host.t.dev1->SetReferenceName("MEM");
    dir.Write("bus.kxn", "[DeviceName]\r\nMEM, Dev1\r\n[Net]\r\n1, U1.A0, MEM.D0\r\n");
    CConnectionTest test(Kxn().string(), &host);
    ASSERT_EQ(test.GetDeviceNames().GetCount(), 2) << "U1 and MEM, from the project";
    test.Load();
    ASSERT_TRUE(test.Save(Kxn().string(), false));
    const std::string saved = SavedText(Kxn());
    // The row read from the file comes first, and U1, which the file lacks, is added behind it. On
    // reading back, both rows have to be matched with the project's devices and not added again.
    EXPECT_EQ(saved, "[DeviceName]\r\nMEM, Dev1\r\nU1, Dev0\r\n[Net]\r\n    1, U1.A0, MEM.D0\r\n");
    for (int round = 0; round < 2; ++round) {
        test.Reload(Kxn().string());
        ASSERT_TRUE(test.Save(Kxn().string(), false));
        EXPECT_EQ(SavedText(Kxn()), saved) << round;
    }
}

TEST_F(LoadAndSave, SaveWritesBothFilesAndClearsTheFlagOnlyWhenBothWereWritten) {
    CConnectionTest test("bus", &host);
    // Nets are saved under their position, not their number, so the value row of net 4 goes out as
    // 1.
    AddNet(test, 4, "U1.A0", "Dev1.D0");
    test.Rebuild();
    test.GetDataPatterns().GetAt(0)->m_output.SetText("1");
    test.SetDataUpdated(true);

    // The folder does not exist, so the net list already fails. The flag stays set, as the edit
    // has reached no file.
    EXPECT_FALSE(test.Save((dir / "missing" / "bus.kxn").string(), false));
    EXPECT_TRUE(test.IsDataUpdated());
    EXPECT_EQ(messages.Texts(),
              std::vector<std::string>{FormatString(kIdsWriteRefused,
                                                    (dir / "missing" / "bus.kxn").string().c_str(),
                                                    LoadString(kIdsWhyNoFolder).c_str())})
        << "one message, for the first file";

    messages.Clear();
    // The second argument keeps the messages back; the failure still comes back as false.
    EXPECT_FALSE(test.Save((dir / "missing" / "bus.kxn").string(), true));
    EXPECT_TRUE(messages.Texts().empty()) << "quiet";

    ASSERT_TRUE(test.Save(Kxn().string(), false));
    EXPECT_FALSE(test.IsDataUpdated());
    EXPECT_EQ(test.GetName(), "bus");
    // The test was made without a folder, so this path can come only from the save, which takes
    // over the path it was given.
    EXPECT_EQ(test.GetDataListPath(), (dir / "bus.kxv").string());
    // No expected value was set, so its field is written empty after the last comma.
    EXPECT_EQ(SavedText(dir / "bus.kxv"), "[NetValue]\r\n   1, 1, \r\n");
}

TEST_F(LoadAndSave, FailedResultsKeepTheUnsavedFlag) {
    CConnectionTest test("bus", &host);
    // Set by hand because no run was made. The failed write has to leave the flag, and the later
    // good one clears it.
    test.SetResultsUnsaved(true);
    EXPECT_FALSE(test.SaveResults((dir / "missing" / "r.csv").string(), false));
    EXPECT_TRUE(test.AreResultsUnsaved());
    EXPECT_EQ(messages.Texts().size(), 1u);
    EXPECT_TRUE(test.SaveResults((dir / "r.csv").string(), false));
    EXPECT_FALSE(test.AreResultsUnsaved());
}

TEST_F(LoadAndSave, PortNameFilesAreWrittenInsideTheFolderOnly) {
    host.t.a0->Rename("ADDR0");
    CConnectionTest test(Kxn().string(), &host);
    auto outside = test.GetPortNameFiles().Add();
    outside->SetTexts("Dev1", "../escape.pn");
    EXPECT_FALSE(test.Save(Kxn().string(), false));
    EXPECT_FALSE(std::filesystem::exists(dir.Path().parent_path() / "escape.pn"));
    // The file name of each row is checked before the first write, so neither the net list nor
    // U1's names are left behind by a refused save.
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path())) << "nor any other file of the save";
    EXPECT_EQ(messages.Texts(),
              std::vector<std::string>{FormatString(kIdsWriteRefused, "../escape.pn",
                                                    LoadString(kIdsWhyNotPlainName).c_str())});
    // A full path is accepted if it leads into the folder of the net list.
    outside->SetTexts("Dev1", (dir / "bus_Dev1.pn").string());
    ASSERT_TRUE(test.Save(Kxn().string(), false));
    // U1 has no row, so its names go to the generated file bus_U1.pn. Dev1 has a row but no
    // renamed port and gets the header alone.
    EXPECT_NE(SavedText(dir / "bus_U1.pn").find("ADDR0"), std::string::npos);
    EXPECT_EQ(SavedText(dir / "bus_Dev1.pn"), "[PortName]\r\n") << "a path into the folder";
}

// A project whose test record names another folder than its net list's, a data list there
// and a row for a shell start-up file: neither the load nor the save reaches that folder.
TEST_F(LoadAndSave, TheStoredFolderOfAProjectIsNeverUsed) {
    // Both files have known contents, so that a write into this folder would show.
    TempDir other;
    other.Write(".bashrc", "keep\n");
    other.Write("bus_U1.pn", "[PortName]\r\n1 , KEEP\r\n");
    const std::string netList = Kxn().string();
    RecordBytes record;
    // After the name come the folder, the net list path and the data list path. The first and last
    // point into the other folder, the net list into dir.
    record.I32(3).Wide("bus").Wide(other.Path().string()).Wide(netList);
    record.Wide((other / "victim.kxv").string()).Wide("");
    record.I32(kNotationHex).I32(0).Bool(false).Bool(false);
    record.I32(0).I32(0).I32(0).I32(0);  // no device names, groups, nets or value rows
    record.I32(1).I32(2).Wide("").I32(1).I32(0).Bool(false).Bool(false);
    record.I32(2).Wide("U1").Wide(".bashrc");
    CConnectionTest test("test 1", &host);
    Archive in(record.Bytes());
    test.Serialize(in);
    ASSERT_TRUE(in.AtEnd());
    // The folder is derived from the net list path and not from the record, so the file of the row
    // is looked for in dir too.
    EXPECT_EQ(test.GetFolder(), dir.Path().string());
    ASSERT_EQ(host.loads.size(), 1u);
    EXPECT_EQ(host.loads[0].path, dir / ".bashrc");

    host.t.a0->Rename("$(touch${IFS}/x/PWNED)");
    // There is no .bashrc in dir, and a port name file that a save creates needs the generated
    // name, here bus_U1.pn. The row therefore stops the whole save.
    EXPECT_FALSE(test.Save(test.GetNetListPath(), false)) << "no new file of another name";
    EXPECT_FALSE(std::filesystem::exists(dir / ".bashrc"));
    // Without the row U1 falls back to its generated file name and the save goes through.
    test.GetPortNameFiles().RemoveAll();
    ASSERT_TRUE(test.Save(test.GetNetListPath(), false));
    EXPECT_EQ(SavedText(other / ".bashrc"), "keep\n");
    EXPECT_EQ(SavedText(other / "bus_U1.pn"), "[PortName]\r\n1 , KEEP\r\n");
    EXPECT_FALSE(std::filesystem::exists(other / "victim.kxv"));
    EXPECT_TRUE(std::filesystem::exists(dir / "bus.kxv")) << "the data list beside the net list";
    EXPECT_TRUE(std::filesystem::exists(dir / "bus_U1.pn")) << "and U1's names beside it";
    Archive out;
    test.Serialize(out);
    // The three paths are searched for as one run of bytes, so their order counts and the other
    // fields of the record do not.
    RecordBytes paths;
    paths.Wide(other.Path().string()).Wide(netList).Wide((other / "victim.kxv").string());
    EXPECT_NE(std::search(out.Bytes().begin(), out.Bytes().end(), paths.Bytes().begin(),
                          paths.Bytes().end()),
              out.Bytes().end())
        << "the record stores the paths back as it read them, though none but the net list's "
           "is used";
}

// The data list is the one beside the net list, whatever a record says: a record that names
// another file, with a net list path without a folder or in the root, has it written nowhere.
TEST_F(LoadAndSave, AStoredDataListPathIsNeverWritten) {
    TempDir other;
    const auto victim = other.Write(".bashrc", "keep\n");
    const std::string beside = (dir / "bus.kxv").string();
    // Pairs a net list path with the data list path that has to follow from it. Without a net list
    // path the test name gives bus.kxv. The texts are spelled as std::string because a braced list
    // in a loop needs elements of one type.
    for (const auto& [netList, dataList] :
         {std::pair{std::string("bus.kxn"), std::string("bus.kxv")},
          std::pair{std::string("/bus.kxn"), std::string("/bus.kxv")},
          std::pair{Kxn().string(), beside}, std::pair{std::string(), std::string("bus.kxv")}}) {
        SCOPED_TRACE(netList);
        RecordBytes record;
        record.I32(3).Wide("bus").Wide("").Wide(netList).Wide(victim.string()).Wide("");
        record.I32(0).I32(0).Bool(false).Bool(false);
        record.I32(0).I32(0).I32(0).I32(0).I32(0);  // no tables
        CConnectionTest test("test 1", &host);
        Archive in(record.Bytes());
        test.Serialize(in);
        ASSERT_TRUE(in.AtEnd());
        EXPECT_EQ(test.GetDataListPath(), dataList);
        // Kxn() starts with a slash as well, so it has to be let through by name.
        if (netList.starts_with('/') && netList != Kxn().string())
            continue;  // a save would write into the root folder
        // Relative paths resolve against the working folder, so it is moved into dir for the save.
        // The result is ignored; what counts is that the victim file keeps its text.
        const auto cwd = std::filesystem::current_path();
        std::filesystem::current_path(dir.Path());
        test.Save(test.GetNetListPath(), true);
        std::filesystem::current_path(cwd);
        EXPECT_EQ(FileText(victim), "keep\n");
    }
    EXPECT_TRUE(std::filesystem::exists(dir / "bus.kxv"));
}

// A stored test name that is not a plain name is refused as a damaged record: it is the base
// name of the test's files (error list, results) and would place them elsewhere.
TEST_F(LoadAndSave, AStoredNameThatIsNotAPlainNameIsRefused) {
    // The unknown pin gives the load of the accepted name a fault to write into its error list.
    dir.Write("bus.kxn", "[Net]\r\n1, U1.A0, NOPE.X\r\n");
    // Folder parts, a backslash, the parent folder and an empty text are refused. The plain bus
    // shows that the rest of the record is well formed, so the name alone is the ground.
    for (const char* name : {"../escape", "../ev/bus", "a\\b", "..", "", "bus"}) {
        SCOPED_TRACE(name);
        RecordBytes record;
        record.I32(3).Wide(name).Wide(dir.Path().string()).Wide(Kxn().string());
        record.Wide((dir / "bus.kxv").string()).Wide("");
        record.I32(kNotationHex).I32(0).Bool(false).Bool(false);
        record.I32(0).I32(0).I32(0).I32(0).I32(0);
        CConnectionTest test("test 1", &host);
        Archive in(record.Bytes());
        if (std::string(name) != "bus") {
            EXPECT_THROW(test.Serialize(in), ArchiveError);
            continue;
        }
        test.Serialize(in);
        EXPECT_TRUE(in.AtEnd());
        test.Load();
        EXPECT_TRUE(std::filesystem::exists(dir / "bus.kxe"));
    }
    EXPECT_FALSE(std::filesystem::exists(dir.Path().parent_path() / "escape.kxe"));
}

// Rows naming a link to another folder, a link to a file, a file that is no port name file
// and a folder: each refuses the save, which writes nothing; a port name file and a new one
// of the generated form are written.
TEST_F(LoadAndSave, SaveReplacesOnlyPortNameFilesAndFollowsNoLink) {
    TempDir other;
    // This file and target.pn are proper port name files, so only the folder part or the link can
    // be the ground for refusing them.
    other.Write("x.pn", "[PortName]\r\n");
    other.Write("target.pn", "[PortName]\r\n; theirs\r\n");
    std::filesystem::create_directory_symlink(other.Path(), dir / "sub");
    std::filesystem::create_symlink(other / "target.pn", dir / "link.pn");
    dir.Write("victim.txt", "precious\n");
    // The comment line on top does not stop this from counting as a port name file. The save
    // writes it anew, so the comment and GONE disappear.
    dir.Write("old.pn", "; an earlier save\r\n[PortName]\r\n1 , GONE\r\n");
    std::filesystem::create_directory(dir / "folder.pn");
    host.t.a0->Rename("ADDR0");
    CConnectionTest test(Kxn().string(), &host);
    const auto refused = [&](const std::string& file, int why) {
        return FormatString(kIdsWriteRefused, file.c_str(), LoadString(why).c_str());
    };
    // The first row is refused for its text, which the message repeats. The other three are plain
    // names refused for what lies under them in the folder, and their messages give the full path.
    const struct {
        const char* reference;
        const char* file;
        std::string message;
    } refusedRows[] = {
        {"Dev1", "sub/x.pn", refused("sub/x.pn", kIdsWhyNotPlainName)},
        {"Dev1", "link.pn", refused((dir / "link.pn").string(), kIdsWhyLink)},
        {"U1", "victim.txt", refused((dir / "victim.txt").string(), kIdsWhyNotPortNameFile)},
        {"U1", "folder.pn", refused((dir / "folder.pn").string(), kIdsWhyFolderInTheWay)},
    };
    for (const auto& row : refusedRows) {
        SCOPED_TRACE(row.file);
        messages.Clear();
        // The row of the case before has to go, or it would be refused again in place of this one.
        test.GetPortNameFiles().RemoveAll();
        test.GetPortNameFiles().Add()->SetTexts(row.reference, row.file);
        EXPECT_FALSE(test.Save(Kxn().string(), false));
        EXPECT_EQ(messages.Texts(), std::vector<std::string>{row.message});
        EXPECT_FALSE(std::filesystem::exists(Kxn()));
    }
    test.GetPortNameFiles().RemoveAll();
    // old.pn is not of the generated form but replaces a port name file already there. bus_Dev1.pn
    // is new, so it needs that form: test name, underscore, reference name.
    test.GetPortNameFiles().Add()->SetTexts("U1", "old.pn");
    test.GetPortNameFiles().Add()->SetTexts("Dev1", "bus_Dev1.pn");
    messages.Clear();
    ASSERT_TRUE(test.Save(Kxn().string(), false));
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{});

    EXPECT_EQ(SavedText(other / "x.pn"), "[PortName]\r\n");
    EXPECT_EQ(SavedText(other / "target.pn"), "[PortName]\r\n; theirs\r\n");
    // The target could keep its text even if the link had been replaced by a file, so the link is
    // checked as well.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.pn"));
    EXPECT_EQ(SavedText(dir / "victim.txt"), "precious\n");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "folder.pn"));
    EXPECT_EQ(SavedText(dir / "old.pn"), "[PortName]\r\n1 , ADDR0\r\n");
    EXPECT_EQ(SavedText(dir / "bus_Dev1.pn"), "[PortName]\r\n");
}

// Loading opens no port name file through a link or a folder part.
TEST_F(LoadAndSave, LoadingReadsNoPortNameFileThroughALink) {
    TempDir other;
    other.Write("x.pn", "[PortName]\r\n");
    std::filesystem::create_directory_symlink(other.Path(), dir / "sub");
    std::filesystem::create_symlink(other / "x.pn", dir / "link.pn");
    dir.Write("own.pn", "[PortName]\r\n");
    dir.Write("bus.kxn",
              "[PortNameFile]\r\nU1, sub/x.pn\r\nU1, link.pn\r\nDev1, own.pn\r\n"
              "[Net]\r\n1, U1.A0, Dev1.D0\r\n");
    dir.Write("bus.kxv", "[NetValue]\r\n1, 0, 1\r\n");
    CConnectionTest test(Kxn().string(), &host);
    test.Load();
    // The host is asked for one file only, so the two other rows were turned away before it was
    // called. Each leaves a line in the error list.
    ASSERT_EQ(host.loads.size(), 1u);
    EXPECT_EQ(host.loads[0].path, dir / "own.pn");
    EXPECT_EQ(SavedText(dir / "bus.kxe"),
              "bus.kxn line#:2 sub/x.pn The port name definition file is error.\r\n"
              "bus.kxn line#:3 link.pn The port name definition file is error.\r\n");
}

}  // namespace
