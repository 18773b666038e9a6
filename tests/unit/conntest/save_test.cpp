#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <thread>
#include <tuple>

#include "base/file_set.h"
#include "base/files.h"
#include "base/string_table.h"
#include "conntest/ct_ids.h"
#include "conntest/data_list_file.h"
#include "conntest/net_list_file.h"
#include "support/file_bytes.h"
#include "support/recording_messages.h"
#include "support/temp_dir.h"
#include "unit/conntest/ct_test_host.h"

namespace {

// A test "bus" beside its net list, U1.A0 renamed (so that U1 gets a port name file), one
// net between U1 and Dev1.
class Save : public testing::Test {
protected:
    void SetUp() override {
        host.t.a0->Rename("ADDR0");
        AddNet(test, 1, "U1.A1", "Dev1.D0");
        test.Rebuild();
    }
    std::filesystem::path Kxn() const { return dir / "bus.kxn"; }
    std::string CannotWrite(const std::string& name) const {
        return FormatString(kIdsCannotWriteFile, (dir / name).string().c_str());
    }
    // The message of a save refused for the file in the folder.
    std::string Refused(const std::string& name, int why) const {
        return FormatString(kIdsWriteRefused, (dir / name).string().c_str(),
                            LoadString(why).c_str());
    }

    TempDir dir;
    RecordingMessageService messages;
    TestHost host;
    CConnectionTest test{Kxn().string(), &host};
};

// Only a name of the generated form makes a new port name file; a file that is there is
// replaced only when it reads as a port name file. Any other row refuses the whole save.
TEST_F(Save, MakesANewPortNameFileOnlyUnderTheGeneratedName) {
    dir.Write(".profile", "echo hi\n");
    struct Case {
        const char* file;
        int why;  // 0: written
    };
    const Case cases[] = {
        {".bash_profile", kIdsWhyNoNewPortNameFile},
        {".profile", kIdsWhyNotPortNameFile},
        {"x.sh", kIdsWhyNoNewPortNameFile},
        {"bus_U1.pn", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        messages.Clear();
        test.GetPortNameFiles().RemoveAll();
        test.GetPortNameFiles().Add()->SetTexts("U1", c.file);
        ASSERT_EQ(test.Save(Kxn().string(), false), c.why == 0);
        EXPECT_EQ(test.GetPortNameFiles().GetCount(), 1) << "the row names U1's file";
        if (c.why == 0) {
            EXPECT_EQ(SavedText(dir / c.file), "[PortName]\r\n1 , ADDR0\r\n");
            EXPECT_EQ(messages.Texts(), std::vector<std::string>{});
        } else {
            EXPECT_EQ(messages.Texts(), std::vector<std::string>{Refused(c.file, c.why)});
            EXPECT_FALSE(std::filesystem::exists(Kxn()));
        }
    }
    EXPECT_FALSE(std::filesystem::exists(dir / ".bash_profile"));
    EXPECT_EQ(SavedText(dir / ".profile"), "echo hi\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "x.sh"));
}

// The generated row names a file that reads back, whatever the test's name holds.
TEST_F(Save, NamesGeneratedPortNameFilesSoThatTheyReadBack) {
    struct Case {
        const char* netList;
        const char* file;
    };
    const Case cases[] = {
        {"bus.kxn", "bus_U1.pn"},
        {"sp ace.kxn", "sp_ace_U1.pn"},
        {"a,b;c.kxn", "a_b_c_U1.pn"},
        {".hidden.kxn", "_hidden_U1.pn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.netList);
        messages.Clear();
        CConnectionTest saved((dir / c.netList).string(), &host);
        AddNet(saved, 1, "U1.A1", "Dev1.D0");
        saved.Rebuild();
        ASSERT_TRUE(saved.Save((dir / c.netList).string(), false)) << messages.Texts().size();
        EXPECT_EQ(SavedText(dir / c.file), "[PortName]\r\n1 , ADDR0\r\n");
        CConnectionTest read((dir / c.netList).string(), &host);
        read.Load();
        ASSERT_EQ(read.GetPortNameFiles().GetCount(), 1);
        EXPECT_EQ(read.GetPortNameFiles().GetAt(0)->GetFileName(), c.file);
        EXPECT_TRUE(CConnectionTest::IsGeneratedPortNameFile(c.file, "U1"));
    }
}

// A save refused for a text that would not read back changes nothing: no file, no row, no
// new name.
TEST_F(Save, ARefusedSaveAsWritesAndRenamesNothing) {
    NameRecorder listener;
    test.AddChangeNameListener(&listener);
    test.GetNets().GetAt(0)->m_input.SetText("Dev1.D0, U1.IN0");
    const auto other = dir / "other.kxn";
    const int deviceRows = test.GetDeviceNames().GetCount();
    // The save adds a [DeviceName] row for the renamed device, and must take it back.
    host.t.dev1->SetReferenceName("BUF");
    EXPECT_FALSE(test.Save(other.string(), false));
    EXPECT_EQ(messages.Texts(),
              (std::vector<std::string>{FormatString(kIdsUnwritableField, other.string().c_str(), 7,
                                                     "Dev1.D0, U1.IN0")}));
    EXPECT_EQ(test.GetName(), "bus");
    EXPECT_EQ(test.GetNetListPath(), Kxn().string());
    EXPECT_EQ(test.GetDataListPath(), (dir / "bus.kxv").string());
    EXPECT_EQ(listener.names, std::vector<std::string>{});
    EXPECT_EQ(test.GetDeviceNames().GetCount(), deviceRows);
    EXPECT_EQ(test.GetPortNameFiles().GetCount(), 0);
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));

    test.GetNets().GetAt(0)->m_input.SetText("Dev1.D0 U1.IN0");
    ASSERT_TRUE(test.Save(other.string(), false));
    EXPECT_EQ(listener.names, std::vector<std::string>{"other"});
    EXPECT_EQ(SavedText(dir / "other_U1.pn"), "[PortName]\r\n1 , ADDR0\r\n");
    test.RemoveChangeNameListener(&listener);
}

// Every entry below the folder: "dir", "link <target>" or the file's bytes, by path.
std::map<std::string, std::string> Snapshot(const std::filesystem::path& root) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string name = entry.path().lexically_relative(root).string();
        if (entry.is_symlink())
            entries[name] = "link " + std::filesystem::read_symlink(entry.path()).string();
        else if (entry.is_directory())
            entries[name] = "dir";
        else
            entries[name] = FileText(entry.path());
    }
    return entries;
}

// Makes the write of the file of that name fail with the error, as a full disk would.
class WriteFault {
public:
    WriteFault(std::string name, std::errc error) {
        SetWriteFaultHookForTesting([name, error](const std::filesystem::path& path) {
            return path.filename() == name ? std::make_error_code(error) : std::error_code();
        });
    }
    ~WriteFault() { SetWriteFaultHookForTesting(nullptr); }
};

// A save that cannot write one of its files writes none of them, and the test keeps its name,
// paths, rows and flags; one message names the file and why.
TEST_F(Save, ARefusedSaveChangesNoFileAndNothingOfTheTest) {
    host.t.dev1->SetReferenceName("BUF");  // the save adds a [DeviceName] row
    TempDir other;
    const auto elsewhere = other.Write("x.pn", "[PortName]\r\n");
    struct Case {
        const char* what;
        std::string row;     // U1's [PortNameFile] file; empty: the generated row
        std::string saveAs;  // the net list's name in the folder; empty: the test's own
        std::function<void()> prepare;
        std::string file;  // the file the message names, in the folder unless absolute
        int why;
    };
    const auto none = [] {};
    const std::vector<Case> cases = {
        {"a script", "x.sh", "", none, "x.sh", kIdsWhyNoNewPortNameFile},
        {"a shell start-up file", ".bash_profile", "", none, ".bash_profile",
         kIdsWhyNoNewPortNameFile},
        {"a name of two words", "a b.pn", "", none, "bus.kxn", kIdsUnwritableField},
        {"a parent folder", "../x.pn", "", none, "", kIdsWhyNotPlainName},
        {"another folder", elsewhere.string(), "", none, "", kIdsWhyNotPlainName},
        {"a text file under the generated name", "", "", [&] { dir.Write("bus_U1.pn", "notes\n"); },
         "bus_U1.pn", kIdsWhyNotPortNameFile},
        {"a link under the generated name", "", "",
         [&] { std::filesystem::create_symlink(elsewhere, dir / "bus_U1.pn"); }, "bus_U1.pn",
         kIdsWhyLink},
        {"a folder under the generated name", "", "",
         [&] { std::filesystem::create_directory(dir / "bus_U1.pn"); }, "bus_U1.pn",
         kIdsWhyFolderInTheWay},
        {"a folder in the net list's place", "", "dirnl.kxn",
         [&] { std::filesystem::create_directory(dir / "dirnl.kxn"); }, "dirnl.kxn",
         kIdsWhyFolderInTheWay},
        {"a folder in the data list's place", "", "dl.kxn",
         [&] { std::filesystem::create_directory(dir / "dl.kxv"); }, "dl.kxv",
         kIdsWhyFolderInTheWay},
        {"no folder", "", "nofolder/x.kxn", none, "nofolder/x.kxn", kIdsWhyNoFolder},
        {"a full disk", "", "", none, "bus.kxv", kIdsWhyDiskFull},
        {"no right to write", "", "", none, "bus_U1.pn", kIdsWhyNoRight},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
            std::filesystem::remove_all(entry.path());
        dir.Write("bus.kxn", "[Net]\r\n1, U1.A1, Dev1.D0\r\n");
        CConnectionTest saved(Kxn().string(), &host);
        saved.Load();
        if (!c.row.empty())
            saved.GetPortNameFiles().Add()->SetTexts("U1", c.row);
        saved.SetDataUpdated(true);
        NameRecorder listener;
        saved.AddChangeNameListener(&listener);
        c.prepare();
        const auto before = Snapshot(dir.Path());
        const int deviceRows = saved.GetDeviceNames().GetCount();
        const int fileRows = saved.GetPortNameFiles().GetCount();
        messages.Clear();
        std::optional<WriteFault> fault;
        if (c.why == kIdsWhyDiskFull)
            fault.emplace("bus.kxv", std::errc::no_space_on_device);
        if (c.why == kIdsWhyNoRight)
            fault.emplace("bus_U1.pn", std::errc::permission_denied);
        EXPECT_FALSE(
            saved.Save(c.saveAs.empty() ? Kxn().string() : (dir / c.saveAs).string(), false));
        fault.reset();
        ASSERT_EQ(messages.Texts().size(), 1u);
        if (c.why == kIdsUnwritableField) {
            EXPECT_EQ(messages.Texts()[0].rfind(Kxn().string() + " line ", 0), 0u)
                << messages.Texts()[0];
        } else if (c.file.empty()) {
            EXPECT_EQ(messages.Texts()[0],
                      FormatString(kIdsWriteRefused, c.row.c_str(), LoadString(c.why).c_str()));
        } else {
            EXPECT_EQ(messages.Texts()[0], Refused(c.file, c.why));
        }
        EXPECT_EQ(Snapshot(dir.Path()), before);
        EXPECT_EQ(SavedText(elsewhere), "[PortName]\r\n");
        EXPECT_EQ(saved.GetName(), "bus");
        EXPECT_EQ(saved.GetNetListPath(), Kxn().string());
        EXPECT_EQ(saved.GetDataListPath(), (dir / "bus.kxv").string());
        EXPECT_EQ(listener.names, std::vector<std::string>{});
        EXPECT_EQ(saved.GetDeviceNames().GetCount(), deviceRows);
        EXPECT_EQ(saved.GetPortNameFiles().GetCount(), fileRows);
        EXPECT_TRUE(saved.IsDataUpdated());
        saved.RemoveChangeNameListener(&listener);
    }
}

// A good save reads back as it ran: the same tables, nets and values, without a problem.
TEST_F(Save, WhatASaveWritesReadsBackAsItRan) {
    host.t.dev1->SetReferenceName("BUF");
    test.GetGroupDefinitions().Add()->SetTexts("G", "U1.A1 U1.IN0");
    AddNet(test, 2, "G", "BUF.D0 BUF.D1");
    test.Rebuild();
    ASSERT_EQ(test.GetDataPatterns().GetCount(), 2);
    for (const auto& [row, output, expected] :
         {std::tuple{0, "1", "1"}, std::tuple{1, "01", "0X"}}) {
        test.GetDataPatterns().GetAt(row)->m_output.SetText(output);
        test.GetDataPatterns().GetAt(row)->m_expected.SetText(expected);
    }
    ASSERT_TRUE(test.Save((dir / "copy.kxn").string(), false));
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{});
    EXPECT_EQ(test.GetName(), "copy");

    CConnectionTest read((dir / "copy.kxn").string(), &host);
    EXPECT_TRUE(read.Load());
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{});
    EXPECT_EQ(CNetListFile::FormatLines(read), CNetListFile::FormatLines(test));
    EXPECT_EQ(CDataListFile::FormatLines(read), CDataListFile::FormatLines(test));
    EXPECT_EQ(SavedText(dir / "copy_U1.pn"), "[PortName]\r\n1 , ADDR0\r\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "copy.kxe")) << "no error list";
    EXPECT_EQ(Snapshot(dir.Path()).size(), 3u) << "no temporary file is left";
}

// A small file system of its own, mounted for the test (this needs root).
class SmallFileSystem {
public:
    explicit SmallFileSystem(const std::filesystem::path& at) : m_at(at) {
        std::filesystem::create_directory(at);
        if (::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=64k") == 0)
            m_mounted = true;
        else
            m_error = std::strerror(errno);
    }
    ~SmallFileSystem() {
        if (m_mounted)
            ::umount2(m_at.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return m_mounted; }
    const std::string& Error() const { return m_error; }
    bool MakeReadOnly() const {
        return ::mount("tmpfs", m_at.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k") == 0;
    }

private:
    std::filesystem::path m_at;
    bool m_mounted = false;
    std::string m_error;
};

// A disk that is full or read-only takes nothing of a save.
TEST_F(Save, AFullOrReadOnlyDiskTakesNothing) {
    SmallFileSystem disk(dir / "disk");
    if (!disk.Mounted())
        GTEST_SKIP() << "cannot mount a small file system: " << disk.Error();
    const auto kxn = dir / "disk" / "bus.kxn";
    CConnectionTest saved(kxn.string(), &host);
    AddNet(saved, 1, "U1.A1", "Dev1.D0");
    saved.Rebuild();
    ASSERT_TRUE(saved.Save(kxn.string(), false));
    {
        std::ofstream filler(dir / "disk" / "filler", std::ios::binary);
        const std::string block(1024, 'x');
        while (filler.write(block.data(), block.size()) && filler.flush()) {
        }
    }
    AddNet(saved, 2, "U1.A0", "Dev1.D1");
    saved.Rebuild();
    saved.SetDataUpdated(true);
    const auto before = Snapshot(dir / "disk");
    messages.Clear();
    EXPECT_FALSE(saved.Save(kxn.string(), false));
    EXPECT_EQ(messages.Texts(),
              std::vector<std::string>{FormatString(kIdsWriteRefused, kxn.string().c_str(),
                                                    LoadString(kIdsWhyDiskFull).c_str())});
    EXPECT_EQ(Snapshot(dir / "disk"), before);
    EXPECT_TRUE(saved.IsDataUpdated());

    std::filesystem::remove(dir / "disk" / "filler");
    ASSERT_TRUE(disk.MakeReadOnly());
    messages.Clear();
    EXPECT_FALSE(saved.Save(kxn.string(), false));
    EXPECT_EQ(messages.Texts(),
              std::vector<std::string>{FormatString(kIdsWriteRefused, kxn.string().c_str(),
                                                    LoadString(kIdsWhyReadOnly).c_str())});
    EXPECT_TRUE(saved.IsDataUpdated());
}

// A file size limit stops the write half-way, as a full disk does, with no right needed.
TEST_F(Save, AWriteStoppedHalfWayTakesNothing) {
    dir.Write("bus.kxn", "old\r\n");
    const auto before = Snapshot(dir.Path());
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved = test.Save(Kxn().string(), false);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldSignal);
    EXPECT_FALSE(saved);
    EXPECT_EQ(messages.Texts(),
              std::vector<std::string>{FormatString(kIdsWriteRefused, Kxn().string().c_str(),
                                                    LoadString(kIdsWhyTooLarge).c_str())});
    EXPECT_EQ(Snapshot(dir.Path()), before);
}

// A data list that is there but cannot be read is named at once, and no save replaces it.
TEST_F(Save, NeverReplacesADataListThatTheLoadCouldNotRead) {
    dir.Write("bus.kxn", "[Net]\r\n1, U1.A1, Dev1.D0\r\n");
    const auto kxv = dir.Write("bus.kxv", "[NetValue]\r\n");
    const std::uintmax_t size = 65 * 1024 * 1024;
    std::filesystem::resize_file(kxv, size);
    EXPECT_FALSE(test.Reload(Kxn().string()));
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{FileTooLargeMessage(kxv, 64 << 20)});

    messages.Clear();
    EXPECT_FALSE(test.Save(Kxn().string(), false));
    EXPECT_EQ(messages.Texts(),
              std::vector<std::string>{Refused("bus.kxv", kIdsWhyDataListUnread)});
    EXPECT_EQ(std::filesystem::file_size(kxv), size);
    EXPECT_FALSE(std::filesystem::exists(dir / "bus_U1.pn"));

    messages.Clear();
    ASSERT_TRUE(test.Save((dir / "copy.kxn").string(), false)) << "a data list of its own";
    EXPECT_EQ(std::filesystem::file_size(kxv), size);
    std::filesystem::remove(kxv);
    EXPECT_FALSE(test.Reload(Kxn().string())) << "no data list yet";
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{});
    EXPECT_TRUE(test.Save(Kxn().string(), false));
}

// The results file names the test's files only once they are there.
TEST_F(Save, ResultsNameOnlyFilesThatAreThere) {
    const auto header = [&] {
        const auto lines = CResultListFile::FormatLines(test);
        return std::vector<std::string>(lines.begin() + 2, lines.begin() + 4);
    };
    EXPECT_EQ(header(),
              (std::vector<std::string>{"; Net List     : (none)", "; Data List    : (none)"}));
    ASSERT_TRUE(test.Save(Kxn().string(), false));
    EXPECT_EQ(header(),
              (std::vector<std::string>{"; Net List     : " + Kxn().string(),
                                        "; Data List    : " + (dir / "bus.kxv").string()}));
}

// Save Results says why it could not write: a full disk is told as one.
TEST_F(Save, ResultsThatCannotBeWrittenSayWhy) {
    test.SetResultsUnsaved(true);
    const auto csv = dir / "r.csv";
    {
        WriteFault fault("r.csv", std::errc::no_space_on_device);
        EXPECT_FALSE(test.SaveResults(csv.string(), false));
    }
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{Refused("r.csv", kIdsWhyDiskFull)});
    EXPECT_FALSE(std::filesystem::exists(csv));
    EXPECT_TRUE(test.AreResultsUnsaved());
}

// The results file takes no pin list that would shift its columns; nothing is written then.
TEST_F(Save, ResultsRefuseAPinListThatWouldNotReadBack) {
    test.GetNets().GetAt(0)->m_input.SetText("Dev1.D0, U1.IN0");
    test.Rebuild();
    test.SetResultsUnsaved(true);
    const auto csv = dir / "r.csv";
    EXPECT_FALSE(test.SaveResults(csv.string(), false));
    EXPECT_EQ(messages.Texts(), (std::vector<std::string>{FormatString(
                                    kIdsUnwritableField, csv.string().c_str(), 8,
                                    "Dev1.D0, U1.IN0")}));
    EXPECT_FALSE(std::filesystem::exists(csv));
    EXPECT_TRUE(test.AreResultsUnsaved());

    test.GetNets().GetAt(0)->m_input.SetText("Dev1.D0 U1.IN0");
    test.Rebuild();
    ASSERT_TRUE(test.SaveResults(csv.string(), false));
    EXPECT_NE(SavedText(csv).find("\r\n    1, U1.A1, Dev1.D0 U1.IN0, , , , \r\n"),
              std::string::npos);
}

// A file that cannot be kept by a second link is copied before anything is replaced: when a
// later rename fails, every old file of the test is back, and the message names the file that
// failed.
TEST_F(Save, AFileThatCannotBeLinkedComesBackAfterAFailedRename) {
    const auto chattr = [](const std::filesystem::path& file, const char* flag) {
        return std::system(("chattr " + std::string(flag) + " '" + file.string() + "' 2>/dev/null")
                               .c_str()) == 0;
    };
    struct Case {
        const char* what;
        std::function<bool()> prepare;  // false: the machine cannot make the case
        std::vector<CFileSetWrite::FaultHook> hooks;
    };
    const auto refuseLinks = [](const char* step, const std::string&) {
        return std::string(step) == "link"
                   ? std::make_error_code(std::errc::operation_not_permitted)
                   : std::error_code();
    };
    const auto failPlacing = [](const char* step, const std::string& name) {
        return std::string(step) == "place" && name == "bus_U1.pn"
                   ? std::make_error_code(std::errc::operation_not_permitted)
                   : std::error_code();
    };
    const std::vector<Case> cases = {
        {"links refused, the last rename fails", [] { return true; }, {refuseLinks, failPlacing}},
        {"the net list at the link limit, the port name file immutable",
         [&] {
             std::filesystem::create_directory(dir / "links");
             for (int n = 0;
                  ::link(Kxn().c_str(), (dir / "links" / std::to_string(n)).c_str()) == 0;)
                 ++n;
             return errno == EMLINK && chattr(dir / "bus_U1.pn", "+i");
         },
         {}},
    };
    std::string skipped;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
            std::filesystem::remove_all(entry.path());
        ASSERT_TRUE(test.Save(Kxn().string(), false));
        ASSERT_TRUE(std::filesystem::exists(dir / "bus_U1.pn"));
        const bool made = c.prepare();
        std::filesystem::remove_all(dir / "links");
        if (!made) {
            chattr(dir / "bus_U1.pn", "-i");
            skipped += std::string(c.what) + ": no link limit or no chattr +i here. ";
            continue;
        }
        const auto before = Snapshot(dir.Path());
        AddNet(test, 2, "U1.A0", "Dev1.D1");
        test.Rebuild();
        test.SetDataUpdated(true);
        messages.Clear();
        {
            CFileSetWrite::SetFaultHookForTesting([&](const char* step, const std::string& name) {
                for (const auto& hook : c.hooks)
                    if (auto ec = hook(step, name))
                        return ec;
                return std::error_code();
            });
            EXPECT_FALSE(test.Save(Kxn().string(), false));
            CFileSetWrite::SetFaultHookForTesting(nullptr);
        }
        chattr(dir / "bus_U1.pn", "-i");
        EXPECT_EQ(messages.Texts(), std::vector<std::string>{Refused("bus_U1.pn", kIdsWhyNoRight)});
        EXPECT_EQ(Snapshot(dir.Path()), before);
        EXPECT_TRUE(test.IsDataUpdated());
        test.GetNets().RemoveAll();
        AddNet(test, 1, "U1.A1", "Dev1.D0");
        test.Rebuild();
    }
    if (!skipped.empty())
        GTEST_SKIP() << skipped;
}

// Two devices' rows naming one port name file would keep only one device's names: the save is
// refused, naming both rows. The same device named twice writes its file once.
TEST_F(Save, TwoDevicesNamingOnePortNameFileRefuseTheSave) {
    dir.Write("both.pn", "[PortName]\r\n");
    host.t.dev1->SetReferenceName("BUF");
    test.GetPortNameFiles().Add()->SetTexts("U1", "both.pn");
    test.GetPortNameFiles().Add()->SetTexts("BUF", "both.pn");
    test.SetDataUpdated(true);
    const auto before = Snapshot(dir.Path());
    EXPECT_FALSE(test.Save(Kxn().string(), false));
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{FormatString(
                                    kIdsWriteRefused, (dir / "both.pn").string().c_str(),
                                    FormatString(kIdsWhyPortNameFileShared, "U1", "BUF").c_str())});
    EXPECT_EQ(Snapshot(dir.Path()), before);
    EXPECT_TRUE(test.IsDataUpdated());

    messages.Clear();
    test.GetPortNameFiles().GetAt(1)->SetTexts("U1", "both.pn");
    ASSERT_TRUE(test.Save(Kxn().string(), false));
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{});
    EXPECT_EQ(SavedText(dir / "both.pn"), "[PortName]\r\n1 , ADDR0\r\n");
}

// A save never follows nor replaces a link, at any of the test's files.
TEST_F(Save, ALinkAtAnyFileOfTheTestRefusesTheSave) {
    TempDir other;
    for (const char* file : {"bus.kxn", "bus.kxv", "bus_U1.pn"}) {
        SCOPED_TRACE(file);
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
            std::filesystem::remove_all(entry.path());
        const auto target = other.Write(file, "[PortName]\r\n");
        std::filesystem::create_symlink(target, dir / file);
        const auto before = Snapshot(dir.Path());
        messages.Clear();
        EXPECT_FALSE(test.Save(Kxn().string(), false));
        EXPECT_EQ(messages.Texts(), std::vector<std::string>{Refused(file, kIdsWhyLink)});
        EXPECT_EQ(Snapshot(dir.Path()), before);
        EXPECT_EQ(FileText(target), "[PortName]\r\n");
    }
}

// The user's hidden files, whatever they look like, and files of the temporary form of
// earlier versions under this process's id, block no save nor open and stay; what a save
// writes itself it leaves nowhere, and an open writes nothing beside them but its error list.
TEST_F(Save, NoSaveNorOpenRemovesAFileItDidNotMake) {
    const std::string pid = std::to_string(::getpid());
    std::vector<std::string> mine = UserFilesLikeTemporaries();
    for (const char* file : {"bus.kxn", "bus.kxv", "bus_U1.pn"})
        for (int n = 0; n < 64; ++n)
            for (const char* kind : {"tmp", "old"})
                mine.push_back("." + std::string(file) + "." + kind + pid + "-" +
                               std::to_string(n));
    for (const std::string& file : mine) dir.Write(file, "mine");
    // A dead writer's new version: a save removes it, an open does not.
    const std::string leftover = TemporaryName("bus.kxn", "tmp");
    dir.Write(leftover, "left behind");
    std::vector<std::string> expected = mine;
    expected.push_back(leftover);
    const auto names = [&] {
        std::vector<std::string> found;
        for (const auto& [name, bytes] : Snapshot(dir.Path()))
            if (name.front() == '.')
                found.push_back(name);
        return found;
    };
    std::sort(expected.begin(), expected.end());
    dir.Write("bus.kxn", "[Net]\r\n1, U1.A1, Dev1.D0\r\n");
    test.Reload(Kxn().string());
    EXPECT_EQ(names(), expected) << "an open";
    ASSERT_TRUE(test.Save(Kxn().string(), false)) << testing::PrintToString(messages.Texts());
    std::erase(expected, leftover);
    EXPECT_EQ(names(), expected) << "a save";
    for (const std::string& file : mine) EXPECT_EQ(FileText(dir / file), "mine");
}

// A save whose files cannot all be put back after a failed rename names each file not put
// back and where its old version is; that old version stays.
TEST_F(Save, AFailedPutBackNamesEveryFileNotPutBackAndKeepsItsOldVersion) {
    ASSERT_TRUE(test.Save(Kxn().string(), false));
    std::map<std::string, std::string> old;
    for (const char* file : {"bus.kxn", "bus.kxv", "bus_U1.pn"}) old[file] = FileText(dir / file);
    // The renames of the net list and the data list are done when the port name file's fails,
    // and a folder then stands at each of their names: neither can be put back.
    CFileSetWrite::SetFaultHookForTesting([&](const char* step, const std::string& name) {
        if (std::string(step) != "place" || name != "bus_U1.pn")
            return std::error_code();
        for (const char* file : {"bus.kxn", "bus.kxv"}) {
            std::filesystem::remove(dir / file);
            std::filesystem::create_directory(dir / file);
            dir.Write(std::string(file) + "/x", "x");
        }
        return std::make_error_code(std::errc::io_error);
    });
    host.t.a0->Rename("ADDR1");
    messages.Clear();
    EXPECT_FALSE(test.Save(Kxn().string(), false));
    CFileSetWrite::SetFaultHookForTesting(nullptr);
    std::map<std::string, std::string> kept;  // target: its old version's name
    for (const auto& [name, bytes] : Snapshot(dir.Path())) {
        std::string target, kind;
        if (IsTemporaryName(name, &target, &kind) && kind == "old") {
            kept[target] = name;
            EXPECT_EQ(bytes, old[target]) << name;
        }
    }
    ASSERT_EQ(kept.size(), 2u);
    const auto notPutBack = [&](const char* file) {
        return FormatString(kIdsNotPutBack, (dir / file).string().c_str(),
                            (dir / kept[file]).string().c_str());
    };
    EXPECT_EQ(messages.Texts(),
              std::vector<std::string>{Refused("bus_U1.pn", kIdsWhyDiskError) + "\n" +
                                       notPutBack("bus.kxn") + "\n" + notPutBack("bus.kxv")});
    EXPECT_EQ(FileText(dir / "bus_U1.pn"), old["bus_U1.pn"]);
}

// Files of different saves (a save stopped between two renames) are told when they are read;
// files of one save, and files without the mark (hand-made, or of earlier versions), are not.
TEST_F(Save, FilesOfDifferentSavesAreToldWhenTheyAreRead) {
    ASSERT_TRUE(test.Save(Kxn().string(), false));
    const std::string firstKxv = FileText(dir / "bus.kxv");
    const std::string firstPn = FileText(dir / "bus_U1.pn");
    host.t.a0->Rename("ADDR00");
    ASSERT_TRUE(test.Save(Kxn().string(), false));
    // The messages of a load besides the one that names the error list (the old names of the
    // project's ports).
    const auto load = [&] {
        messages.Clear();
        CConnectionTest read(Kxn().string(), &host);
        read.Load();
        std::vector<std::string> texts = messages.Texts();
        std::erase(texts, FormatString(kIdsPatternError, (dir / "bus.kxe").string().c_str()));
        return texts;
    };
    EXPECT_EQ(load(), std::vector<std::string>{});
    for (const auto& [file, old] :
         {std::pair{"bus.kxv", firstKxv}, std::pair{"bus_U1.pn", firstPn}}) {
        SCOPED_TRACE(file);
        const std::string now = FileText(dir / file);
        dir.Write(file, old);
        EXPECT_EQ(load(),
                  std::vector<std::string>{FormatString(kIdsMixedSave, Kxn().string().c_str(),
                                                        (dir / file).string().c_str())});
        dir.Write(file, SavedText(dir / file));  // without its mark
        EXPECT_EQ(load(), std::vector<std::string>{});
        dir.Write(file, now);
    }
}

// A save killed at any moment leaves every file whole (the old or the new one, never a part),
// a mixed set is told at the next load, and the next save removes what the killed one left
// but an old version that is the only copy of a file it replaced.
TEST_F(Save, AKilledSaveLeavesWholeFilesAndTheNextSaveCleansUp) {
    ASSERT_TRUE(test.Save(Kxn().string(), false));
    const std::string netList = SavedText(Kxn());
    const std::string dataList = SavedText(dir / "bus.kxv");
    const std::vector<std::string> portNames = {"[PortName]\r\n1 , ADDR0\r\n",
                                                "[PortName]\r\n1 , ADDR1\r\n"};
    std::mt19937 random(7);
    int mixed = 0;
    int leftBehind = 0;
    int keptOld = 0;
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int n = 0;; ++n) {
                host.t.a0->Rename(n % 2 ? "ADDR1" : "ADDR0");
                test.Save(Kxn().string(), true);
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        ASSERT_EQ(::waitpid(child, nullptr, 0), child);
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
            leftBehind += entry.path().filename().string().front() == '.';
        EXPECT_EQ(SavedText(Kxn()), netList);
        EXPECT_EQ(SavedText(dir / "bus.kxv"), dataList);
        const std::string pn = SavedText(dir / "bus_U1.pn");
        EXPECT_TRUE(pn == portNames[0] || pn == portNames[1]) << pn;

        const auto mark = [&](const char* file) { return FileText(dir / file).substr(0, 23); };
        const bool oneSave = mark("bus.kxn") == mark("bus.kxv") && mark("bus.kxv") == mark("bus_U1.pn");
        messages.Clear();
        CConnectionTest read(Kxn().string(), &host);
        read.Load();
        std::vector<std::string> texts = messages.Texts();
        std::erase(texts, FormatString(kIdsPatternError, (dir / "bus.kxe").string().c_str()));
        EXPECT_EQ(texts.size(), oneSave ? 0u : 1u) << testing::PrintToString(texts);
        mixed += !oneSave;

        host.t.a0->Rename("ADDR0");
        ASSERT_TRUE(test.Save(Kxn().string(), false));
        std::vector<std::string> names;
        for (const auto& [name, bytes] : Snapshot(dir.Path())) {
            std::string target, kind;
            if (name == "bus.kxe")
                continue;
            if (!IsTemporaryName(name, &target, &kind)) {
                names.push_back(name);
                continue;
            }
            EXPECT_EQ(kind, "old") << name;
            const std::string text = SavedText(dir / name);
            EXPECT_TRUE(target == "bus.kxn"   ? text == netList
                        : target == "bus.kxv" ? text == dataList
                                              : text == portNames[0] || text == portNames[1])
                << name << " is a whole old version";
            keptOld += 1;
            std::filesystem::remove(dir / name);
        }
        EXPECT_EQ(names, (std::vector<std::string>{"bus.kxn", "bus.kxv", "bus_U1.pn"}));
    }
    std::cout << mixed << " of 30 kills left files of two saves, " << leftBehind
              << " temporary files were left, " << keptOld
              << " of them old versions kept as the only copy\n";
}

}  // namespace
