#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/archive.h"
#include "base/files.h"
#include "engine/bsdl/bsdl_list_file.h"
#include "engine/bsdl/bsdl_manager.h"
#include "engine/bsdl/bsdl_manager_folders.h"
#include "support/recording_messages.h"
#include "support/temp_dir.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

CBSDLFileInfo Entry(const std::string& device, const std::string& package, std::uint32_t idcode,
                    bool system) {
    CBSDLFileInfo e;
    e.m_manufacturer = "Maker";
    e.m_device = device;
    e.m_package = package;
    e.m_idcode = idcode;
    e.m_bsdlFileName = device + ".bsd";
    e.m_compiledFileName = device + "_" + package + (system ? "_s" : "_u") + ".cbs";
    e.m_systemLibrary = system;
    return e;
}

Bytes FileBytes(const std::filesystem::path& path) {
    Bytes bytes;
    std::error_code ec;
    ReadFileBytes(path, bytes, ec);
    return bytes;
}

class BsdlManager : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(SystemFolder());
        std::filesystem::create_directories(UserFolder());
        CManufacturerInfoTable makers;
        makers.push_back({0x049, "Maker"});
        Archive ar;
        makers.Serialize(ar);
        std::error_code ec;
        ASSERT_TRUE(SaveArchiveFile(SystemFolder() / kManufacturerListFileName, ar, ec));
    }
    std::filesystem::path SystemFolder() const { return dir / kSystemLibraryFolderName; }
    std::filesystem::path UserFolder() const { return dir / kUserLibraryFolderName; }
    std::filesystem::path UserList() const { return UserFolder() / kLibraryListFileName; }
    void WriteList(const std::filesystem::path& folder, const CBSDLFileInfoTable& table) {
        CBSDLFileinfoFile file;
        ASSERT_TRUE(file.Write(folder / kLibraryListFileName, table));
    }
    std::vector<std::string> Found(std::uint32_t idcode) const {
        CBSDLFileInfoTable out;
        manager.FindByDetectedIDCode(idcode, out);
        std::vector<std::string> names;
        for (const auto& e : out) names.push_back(e.m_compiledFileName);
        return names;
    }

    TempDir dir;
    RecordingMessageService messages;
    CBSDLManager manager;
};

TEST_F(BsdlManager, LoadsBothListsAndTheUserEntryWins) {
    WriteList(SystemFolder(), {Entry("A", "P", 0x10000093, true), Entry("B", "P", 0x2093, true)});
    WriteList(UserFolder(), {Entry("A", "P", 0x10000093, false), Entry("C", "P", 0x3093, false)});
    EXPECT_TRUE(manager.LoadLibrary(dir.Path()));
    EXPECT_TRUE(messages.Records().empty());
    EXPECT_EQ(manager.GetUserFolder(), UserFolder());
    EXPECT_EQ(manager.GetFileInfoManager().GetCount(), 3u);
    EXPECT_EQ(Found(0x10000093), (std::vector<std::string>{"A_P_u.cbs"}));
    EXPECT_EQ(Found(0x2093), (std::vector<std::string>{"B_P_s.cbs"}));
    EXPECT_EQ(Found(0x3093), (std::vector<std::string>{"C_P_u.cbs"}));

    CManufacturerInfoTable makers;
    makers.push_back({0x049, "Kept"});
    makers.push_back({0x001, "Other"});
    manager.GetManufacturers(makers);
    ASSERT_EQ(makers.size(), 2u);
    EXPECT_EQ(makers[0].m_name, "Kept");
    EXPECT_EQ(manager.GetManufacturerName(0x2093), "Maker");
    EXPECT_EQ(manager.GetManufacturerName(0x477), "Unknown");
}

TEST_F(BsdlManager, DetectedIdcodeFallsBackToTheOpenVersionField) {
    WriteList(SystemFolder(), {Entry("Open", "P1", 0x0ABCD093, true),
                               Entry("Open", "P2", 0x0ABCD093, true),
                               Entry("Exact", "P", 0x3BBCD093, true),
                               Entry("Zero", "P", 0x0BBCD093, true)});
    manager.LoadLibrary(dir.Path());
    EXPECT_EQ(Found(0x5ABCD093), (std::vector<std::string>{"Open_P1_s.cbs", "Open_P2_s.cbs"}));
    EXPECT_EQ(Found(0x3BBCD093), (std::vector<std::string>{"Exact_P_s.cbs"}));
    EXPECT_EQ(Found(0x7BBCD093), (std::vector<std::string>{"Zero_P_s.cbs"}));
    CBSDLFileInfoTable none;
    EXPECT_EQ(manager.FindByDetectedIDCode(0x1CCCC093, none), 2);
}

TEST_F(BsdlManager, LoadFailuresAndTheirMessages) {
    struct Case {
        const char* name;
        const std::string* systemList;  // nullptr: absent
        const std::string* userList;    // nullptr: absent
        bool manufacturers;
        bool result;
        std::vector<std::string> shown;  // file names in the messages, in order
        std::size_t entries;
    };
    const std::string good = [&] {
        CBSDLFileinfoFile file;
        file.Write(dir / "good", {Entry("G", "P", 0x4093, false)});
        const Bytes b = FileBytes(dir / "good");
        return std::string(b.begin(), b.end());
    }();
    const std::string cut = good.substr(0, good.size() - 2);
    const Case cases[] = {
        {"all present", &good, &good, true, true, {}, 1},
        {"no user list yet", &good, nullptr, true, true, {}, 1},
        {"damaged user list", &good, &cut, true, true,
         {"cbsdlu/cbsdl.lst Can't read the file."}, 1},
        {"no supplied list", nullptr, &good, true, true,
         {"cbsdls/cbsdl.lst Can't open the file."}, 1},
        {"damaged supplied list", &cut, nullptr, true, true,
         {"cbsdls/cbsdl.lst Can't read the file."}, 0},
        {"no manufacturer list", &good, nullptr, false, false,
         {"cbsdls/manufacturer.lst Can't open the file."}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir lib;
        std::filesystem::create_directories(lib / kSystemLibraryFolderName);
        std::filesystem::create_directories(lib / kUserLibraryFolderName);
        if (c.systemList) lib.Write("cbsdls/cbsdl.lst", *c.systemList);
        if (c.userList) lib.Write("cbsdlu/cbsdl.lst", *c.userList);
        if (c.manufacturers)
            std::filesystem::copy_file(SystemFolder() / kManufacturerListFileName,
                                       lib / "cbsdls" / kManufacturerListFileName);
        messages.Clear();
        CBSDLManager m;
        EXPECT_EQ(m.LoadLibrary(lib.Path()), c.result);
        std::vector<std::string> shown;
        for (const auto& text : messages.Texts())
            shown.push_back(text.substr(lib.Path().string().size() + 1));
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(m.GetFileInfoManager().GetCount(), c.entries);
    }
}

TEST_F(BsdlManager, SaveAfterAnIdcodeClashLosesNoEntry) {
    CBSDLFileInfo clash = Entry("A", "P", 0x1093, false);
    clash.m_manufacturer = "Another";
    WriteList(UserFolder(), {Entry("A", "P", 0x1093, false), clash, Entry("B", "P", 0x2093, false),
                             Entry("C", "P", 0x3093, false)});
    manager.LoadLibrary(dir.Path());
    ASSERT_TRUE(manager.SaveLibrary());
    CBSDLFileInfoTable saved;
    CBSDLFileinfoFile file;
    ASSERT_TRUE(file.Read(UserList(), saved));
    EXPECT_EQ(saved.size(), 4u);
}

TEST_F(BsdlManager, SaveWritesOnlyTheUserListInNameOrder) {
    CBSDLFileInfoTable user = {Entry("A", "P", 0x1093, false), Entry("B", "P", 0x2093, false)};
    WriteList(UserFolder(), user);
    WriteList(SystemFolder(), {Entry("S", "P", 0x5093, true)});
    const Bytes userBefore = FileBytes(UserList());
    const auto systemTime =
        std::filesystem::last_write_time(SystemFolder() / kLibraryListFileName);
    manager.LoadLibrary(dir.Path());
    std::filesystem::remove(UserList());
    ASSERT_TRUE(manager.SaveLibrary());
    EXPECT_EQ(FileBytes(UserList()), userBefore);
    EXPECT_EQ(std::filesystem::last_write_time(SystemFolder() / kLibraryListFileName),
              systemTime);
}

TEST_F(BsdlManager, SaveWithoutUserEntriesLeavesTheUserListUntouched) {
    dir.Write("cbsdlu/cbsdl.lst", "not a list");
    WriteList(SystemFolder(), {Entry("S", "P", 0x5093, true)});
    manager.LoadLibrary(dir.Path());
    messages.Clear();
    EXPECT_TRUE(manager.SaveLibrary());
    const Bytes b = FileBytes(UserList());
    EXPECT_EQ(std::string(b.begin(), b.end()), "not a list");
}

TEST_F(BsdlManager, AFailedListWriteIsReportedAndKeepsThePreviousList) {
    WriteList(UserFolder(), {Entry("A", "P", 0x1093, false)});
    const Bytes before = FileBytes(UserList());
    manager.LoadLibrary(dir.Path());
    messages.Clear();
    SetWriteFaultHookForTesting([](const std::filesystem::path&) {
        return std::make_error_code(std::errc::no_space_on_device);
    });
    const bool saved = manager.SaveLibrary();
    SetWriteFaultHookForTesting(nullptr);
    EXPECT_FALSE(saved);
    EXPECT_EQ(messages.Texts(),
              (std::vector<std::string>{UserList().string() + " Can't write the file."}));
    EXPECT_EQ(FileBytes(UserList()), before);
}

TEST_F(BsdlManager, ADamagedUserListIsKeptAsideBeforeANewListReplacesIt) {
    WriteList(SystemFolder(), {Entry("S", "P", 0x5093, true)});
    dir.Write("cbsdlu/cbsdl.lst", "damaged");
    manager.LoadLibrary(dir.Path());
    EXPECT_EQ(messages.Texts().size(), 1u);
    EXPECT_TRUE(manager.SaveLibrary());  // no user entries: nothing replaced
    EXPECT_FALSE(std::filesystem::exists(dir / "cbsdlu/cbsdl.lst.damaged"));
}

TEST(BsdlLibraryFolders, UserFolderIsBesideTheProgramOnlyWhenWritable) {
    const std::filesystem::path lib = "/opt/kelmora";
    struct Case {
        const char* name;
        bool writable;
        const char* xdg;
        const char* home;
        const char* expected;
    };
    const Case cases[] = {
        {"writable", true, "/x", "/home/u", "/opt/kelmora/cbsdlu"},
        {"xdg data home", false, "/data", "/home/u", "/data/Dunmere/Kelmora/cbsdlu"},
        {"default data home", false, nullptr, "/home/u",
         "/home/u/.local/share/Dunmere/Kelmora/cbsdlu"},
        {"empty xdg", false, "", "/home/u", "/home/u/.local/share/Dunmere/Kelmora/cbsdlu"},
        {"relative xdg ignored", false, "rel", "/home/u",
         "/home/u/.local/share/Dunmere/Kelmora/cbsdlu"},
        {"no home at all", false, nullptr, nullptr, "/opt/kelmora/cbsdlu"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChooseUserLibraryFolder(lib, c.writable, c.xdg, c.home),
                  std::filesystem::path(c.expected));
    }
}

}  // namespace
