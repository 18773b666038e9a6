/*
 * Runs the library manager on temporary folders holding a supplied library and a user library.
 * LoadLibrary merges both lists into one index, RegisterDescriptions writes compiled files to the
 * user folder and adds their entries, and SaveLibrary writes the user list; a second manager then
 * stands for a restarted program. Messages shown to the user are recorded and compared as text.
 * The later tests cover several programs sharing one library and the choice of the user folder.
 */
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "base/archive.h"
#include "base/files.h"
#include "engine/bsdl/bsdl_list_file.h"
#include "engine/bsdl/bsdl_manager.h"
#include "engine/bsdl/bsdl_manager_folders.h"
#include "engine/bsdl/cbs_file.h"
#include "support/file_bytes.h"
#include "support/paths.h"
#include "support/pid_namespace.h"
#include "support/recording_messages.h"
#include "support/temp_dir.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The suffix of the compiled name tells which list an entry came from: "A_P_s.cbs" is supplied,
// "A_P_u.cbs" is the user's. The IDCODEs used with it end in 093, which gives manufacturer code
// 0x049, the "Maker" of the fixture.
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

// A small description; the instruction and pin map make a wrong file show in comparisons.
CBSDL Description(const std::string& entity, const std::string& package, std::uint32_t idcode,
                  const std::string& cbsName, std::uint32_t idcodeMask = 0xFFFFFFFF) {
    CBSDL d;
    d.bsdlFileName = entity + ".bsd";
    d.cbsFileName = cbsName;
    d.entityName = entity;
    d.packageName = package;
    d.idcode = idcode;
    // Cleared mask bits are open digits: 0x0FFFFFFF leaves the top one, the version, open.
    d.idcodeMask = idcodeMask;
    d.instructionLength = 4;
    d.AllocateInstructionTable().push_back({"BYPASS", {0xF}, "", ""});
    CPinInfoTable& pins = d.AllocatePinMap();
    pins.packageName = package;
    pins.push_back({"TDI", "pin_" + package});
    return d;
}

// Gives each test a library with both folders, a manufacturer list and an empty supplied list.
// There is no user list at first, which is a normal state and causes no message. Tests write their
// own lists before they call LoadLibrary.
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
        WriteList(SystemFolder(), {});
    }
    std::filesystem::path SystemFolder() const { return dir / kSystemLibraryFolderName; }
    std::filesystem::path UserFolder() const { return dir / kUserLibraryFolderName; }
    std::filesystem::path UserList() const { return UserFolder() / kLibraryListFileName; }
    // A failed ASSERT leaves only this helper, not the test that called it.
    void WriteList(const std::filesystem::path& folder, const CBSDLFileInfoTable& table) {
        CBSDLFileinfoFile file;
        ASSERT_TRUE(file.Write(folder / kLibraryListFileName, table));
    }
    std::vector<std::string> Found(std::uint32_t idcode) const {
        CBSDLFileInfoTable out;
        // The result code is dropped, as a search without a hit shows as an empty list of names.
        manager.FindByDetectedIDCode(idcode, out);
        std::vector<std::string> names;
        for (const auto& e : out) names.push_back(e.m_compiledFileName);
        return names;
    }

    // Members are destroyed in reverse order, so the manager goes before the message recorder and
    // the folder it was loaded from.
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
    // Four entries are read, but A stands in both lists with the same key, so three remain.
    EXPECT_EQ(manager.GetFileInfoManager().GetCount(), 3u);
    EXPECT_EQ(Found(0x10000093), (std::vector<std::string>{"A_P_u.cbs"}));
    EXPECT_EQ(Found(0x2093), (std::vector<std::string>{"B_P_s.cbs"}));
    EXPECT_EQ(Found(0x3093), (std::vector<std::string>{"C_P_u.cbs"}));

    CManufacturerInfoTable makers;
    makers.push_back({0x049, "Kept"});
    makers.push_back({0x001, "Other"});
    // Adds the manager's makers to the caller's table without replacing a code it already has:
    // 0x049 keeps the name "Kept".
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
    // No entry has 0x5ABCD093, so the search is repeated with the version digit cleared,
    // 0x0ABCD093, and returns both packages.
    EXPECT_EQ(Found(0x5ABCD093), (std::vector<std::string>{"Open_P1_s.cbs", "Open_P2_s.cbs"}));
    // An exact hit ends the search, so the "Zero" entry, which differs only in the version digit,
    // is not added.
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
    // Writes a list of one entry and takes its bytes as text, so that each case can store, shorten
    // or leave out the same list.
    const std::string good = [&] {
        CBSDLFileinfoFile file;
        file.Write(dir / "good", {Entry("G", "P", 0x4093, false)});
        return FileText(dir / "good");
    }();
    // Two bytes less end the list inside its last field.
    const std::string cut = good.substr(0, good.size() - 2);
    // Only a missing manufacturer list makes LoadLibrary return false, and even then the entries
    // are loaded. Unreadable lists are reported but the other list still counts. A missing user
    // list stays silent. "All present" gives one entry because both lists hold the same one.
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
        // A new manager for each case keeps the entries of earlier cases out of the count.
        CBSDLManager m;
        EXPECT_EQ(m.LoadLibrary(lib.Path()), c.result);
        std::vector<std::string> shown;
        // Cuts off the temporary folder and the slash after it, leaving texts such as
        // "cbsdls/cbsdl.lst Can't open the file."
        for (const auto& text : messages.Texts())
            shown.push_back(text.substr(lib.Path().string().size() + 1));
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(m.GetFileInfoManager().GetCount(), c.entries);
    }
}

TEST_F(BsdlManager, SaveAfterAnIdcodeClashLosesNoEntry) {
    CBSDLFileInfo clash = Entry("A", "P", 0x1093, false);
    // Same IDCODE under another manufacturer makes the clash. If loading stopped there, B and C
    // would be missing from memory and the next save would drop them from the file.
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
    // With the old list gone, equal bytes prove that the save rebuilt it from memory, in the same
    // order and without the supplied entry S.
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
    // With no user entry in memory there is nothing to write, so the save succeeds and does not
    // replace even an unreadable list.
    EXPECT_EQ(FileText(UserList()), "not a list");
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
    // Cleared before the checks, so that the hook cannot disturb a later write whatever their
    // outcome.
    SetWriteFaultHookForTesting(nullptr);
    EXPECT_FALSE(saved);
    EXPECT_EQ(messages.Texts(),
              (std::vector<std::string>{UserList().string() +
                                        " Can't write the file: the disk is full."}));
    EXPECT_EQ(FileBytes(UserList()), before);
}

std::vector<std::string> Files(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    // A directory iterator gives no fixed order, so the names are sorted for comparison.
    std::sort(names.begin(), names.end());
    return names;
}

// Starts each registration test from a loaded, empty library with no recorded messages. Tests that
// change the lists on disk afterwards call LoadLibrary again.
class BsdlRegister : public BsdlManager {
protected:
    void SetUp() override {
        BsdlManager::SetUp();
        manager.LoadLibrary(dir.Path());
        messages.Clear();
    }
    CBSDL Loaded(const CBSDLFileInfo& entry) {
        CBSDL d;
        // Does not stop the test: after a failure the caller gets an empty description or a
        // partial one and its own comparison fails too.
        EXPECT_TRUE(manager.LoadCBSDL(entry, d)) << entry.m_compiledFileName;
        return d;
    }
    // The one entry of the manufacturer "Maker" with that device and package.
    static CBSDLFileInfo OneByName(const CBSDLManager& m, const std::string& device,
                                   const std::string& package) {
        CBSDLFileInfo key;
        key.m_manufacturer = "Maker";
        key.m_device = device;
        key.m_package = package;
        CBSDLFileInfoTable found;
        EXPECT_EQ(m.GetFileInfoManager().FindByName(key, found), 0);
        EXPECT_EQ(found.size(), 1u);
        // The checks above do not end the function, so an empty result must not be indexed.
        return found.empty() ? CBSDLFileInfo() : found[0];
    }
    // Three packages of one device whose IDCODE version field is open.
    CBSDLTable ThreePackages() {
        CBSDLTable t;
        // The packages are deliberately not in alphabetical order, which lets tests tell
        // registration order from the sorted order of folders and searches.
        for (const char* package : {"FG256", "CS144", "TQ100"})
            t.push_back(Description("DEV", package, 0x0ABCD093,
                                    std::string("dev_") + package + "_0.cbs", 0x0FFFFFFF));
        return t;
    }
    // A registration replaces the content: after three entries, a second call that fails early
    // leaves one.
    CBSDLFileInfoTable registered;
};

TEST_F(BsdlRegister, MultiPackageFileSavedLoadedAndFoundByIdcodeAndName) {
    CBSDLTable table = ThreePackages();
    ASSERT_TRUE(manager.RegisterDescriptions(table, registered));
    ASSERT_EQ(registered.size(), 3u);
    for (const auto& e : registered) {
        EXPECT_FALSE(e.m_systemLibrary);
        EXPECT_EQ(e.m_manufacturer, "Maker");
        // The open version digit is written as X, while m_idcode keeps 0 there.
        EXPECT_EQ(e.m_idcodeText, "XABCD093");
    }
    EXPECT_EQ(Files(UserFolder()),
              (std::vector<std::string>{"dev_CS144_0.cbs", "dev_FG256_0.cbs", "dev_TQ100_0.cbs"}));
    ASSERT_TRUE(manager.SaveLibrary());

    CBSDLManager again;
    ASSERT_TRUE(again.LoadLibrary(dir.Path()));
    CBSDLFileInfoTable found;
    // Version 7 is not stored, so the hit comes through the cleared version digit: 0x7ABCD093
    // becomes 0x0ABCD093.
    ASSERT_EQ(again.FindByDetectedIDCode(0x7ABCD093, found), 0);
    ASSERT_EQ(found.size(), 3u);
    CBSDL loaded;
    ASSERT_TRUE(again.LoadCBSDL(OneByName(again, "DEV", "TQ100"), loaded));
    // Index 2 is TQ100. The pin names contain the package, so a mix-up of the three files would
    // show here.
    EXPECT_EQ(loaded, table[2]);
    EXPECT_TRUE(messages.Records().empty());
}

TEST_F(BsdlRegister, RegisteringTheSameFileTwiceKeepsOneEntryPerPackage) {
    CBSDLTable table = ThreePackages();
    ASSERT_TRUE(manager.RegisterDescriptions(table, registered));
    table = ThreePackages();
    // The changed length shows that the second registration rewrote the compiled file. An entry
    // with the same key reuses its file name, so neither the index nor the folder grows.
    table[0].instructionLength = 5;
    ASSERT_TRUE(manager.RegisterDescriptions(table, registered));
    EXPECT_EQ(manager.GetFileInfoManager().GetCount(), 3u);
    EXPECT_EQ(Files(UserFolder()).size(), 3u);
    EXPECT_EQ(Loaded(registered[0]).instructionLength, 5);
}

TEST_F(BsdlRegister, UnknownManufacturerCode) {
    CBSDLTable table = {Description("D", "P", 0x477, "d_0.cbs")};
    ASSERT_TRUE(manager.RegisterDescriptions(table, registered));
    // 0x477 holds code 0x23B, which the fixture's list lacks. Registration goes on under a
    // fallback name, and the closed version digit is printed as 0.
    EXPECT_EQ(registered[0].m_manufacturer, "Unknown");
    EXPECT_EQ(registered[0].m_idcodeText, "00000477");
}

// The compiled file is looked up by name in the user folder first and in the supplied folder
// second, on each load: the same entry gives another description as soon as a user copy exists.
TEST_F(BsdlRegister, UserCopyOfACompiledFileWinsOverTheSuppliedOne) {
    CCBSDLFile file;
    const CBSDL supplied = Description("D", "P", 0x1093, "d_0.cbs");
    CBSDL user = supplied;
    user.instructionLength = 9;
    ASSERT_TRUE(file.Write(supplied, SystemFolder() / "d_0.cbs"));
    CBSDLFileInfo entry = manager.MakeFileInfo(supplied);
    EXPECT_EQ(Loaded(entry), supplied);
    ASSERT_TRUE(file.Write(user, UserFolder() / "d_0.cbs"));
    EXPECT_EQ(Loaded(entry), user);
    EXPECT_TRUE(messages.Records().empty());
}

TEST_F(BsdlRegister, CompiledFileLoadFailures) {
    CCBSDLFile file;
    ASSERT_TRUE(file.Write(Description("D", "P", 0x1093, "ok.cbs"), SystemFolder() / "ok.cbs"));
    ASSERT_TRUE(file.Write(Description("D", "P", 0x1093, "x.cbs"), SystemFolder() / "x.cbs"));
    // The supplied folder holds a good file of this name. The damaged user copy is reported all
    // the same, with no fallback.
    dir.Write("cbsdlu/x.cbs", "damaged");
    ASSERT_TRUE(file.Write(Description("D", "P", 0x1093, "y.cbs"), dir / "outside.cbs"));
    struct Case {
        const char* name;
        std::string expected;  // the message shown
    };
    // A name found in neither folder is reported with its path in the supplied folder. A name with
    // a folder part is refused although the file exists and is readable, and it appears in the
    // message just as it was given, as does the empty name.
    const Case cases[] = {
        {"x.cbs", (UserFolder() / "x.cbs").string() + " Can't read the file."},
        {"none.cbs", (SystemFolder() / "none.cbs").string() + " Can't open the file."},
        {"../outside.cbs", "../outside.cbs Can't open the file."},
        {"", " Can't open the file."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        messages.Clear();
        CBSDL d;
        EXPECT_FALSE(manager.LoadCBSDL(c.name, d));
        // After a failure the caller's description equals an empty one.
        EXPECT_EQ(d, CBSDL());
        EXPECT_EQ(messages.Texts(), std::vector<std::string>{c.expected});
    }
}

TEST_F(BsdlRegister, CollidingCompiledNamesNeverOverwriteEachOther) {
    // Another file's description under the same compiled name: a second registration, a
    // second package of one file, a supplied entry and a file that no entry names.
    WriteList(SystemFolder(), {Entry("S", "P", 0x5093, true)});
    CCBSDLFile file;
    const CBSDL supplied = Description("S", "P", 0x5093, "S_P_s.cbs");
    ASSERT_TRUE(file.Write(supplied, SystemFolder() / "S_P_s.cbs"));
    manager.LoadLibrary(dir.Path());
    // This file stands in the folder but in no list, so a check of the index alone would miss it.
    dir.Write("cbsdlu/orphan_0.cbs", "kept");

    CBSDLTable first = {Description("A", "P", 0x1093, "dev_0.cbs")};
    // Both descriptions ask for "dev_0.cbs", taken by the first registration. The suffix counts
    // from 2 and goes before the extension, giving "dev_0-2.cbs" and then "dev_0-3.cbs".
    CBSDLTable second = {Description("B", "P", 0x2093, "dev_0.cbs"),
                         Description("B", "Q", 0x2093, "dev_0.cbs")};
    // Names from the supplied library are taken as well: a user file "S_P_s.cbs" would be found
    // first and hide the supplied description.
    CBSDLTable third = {Description("C", "P", 0x3093, "S_P_s.cbs"),
                        Description("D", "P", 0x4093, "orphan_0.cbs")};
    CBSDLFileInfoTable a, b, c;
    ASSERT_TRUE(manager.RegisterDescriptions(first, a));
    ASSERT_TRUE(manager.RegisterDescriptions(second, b));
    ASSERT_TRUE(manager.RegisterDescriptions(third, c));
    EXPECT_EQ(a[0].m_compiledFileName, "dev_0.cbs");
    EXPECT_EQ(b[0].m_compiledFileName, "dev_0-2.cbs");
    EXPECT_EQ(b[1].m_compiledFileName, "dev_0-3.cbs");
    EXPECT_EQ(c[0].m_compiledFileName, "S_P_s-2.cbs");
    EXPECT_EQ(c[1].m_compiledFileName, "orphan_0-2.cbs");
    EXPECT_EQ(Loaded(a[0]), first[0]);
    // Equality includes the compiled name, so the new name must also have been stored in the
    // caller's table, not only in the file and the entry.
    EXPECT_EQ(Loaded(b[0]), second[0]);
    EXPECT_EQ(Loaded(b[1]), second[1]);
    EXPECT_EQ(Loaded(c[0]), third[0]);
    EXPECT_EQ(Loaded(Entry("S", "P", 0x5093, true)), supplied);
    const Bytes orphan = FileBytes(UserFolder() / "orphan_0.cbs");
    EXPECT_EQ(std::string(orphan.begin(), orphan.end()), "kept");
    EXPECT_EQ(Loaded(c[0]).cbsFileName, "S_P_s-2.cbs");
}

TEST_F(BsdlRegister, CompiledNamesMustBePlainFileNames) {
    CBSDLTable table = {Description("A", "P", 0x1093, "../evil.cbs")};
    EXPECT_FALSE(manager.RegisterDescriptions(table, registered));
    EXPECT_EQ(messages.Texts().size(), 1u);
    // Joined to the user folder, the name would lead to this place one level up.
    EXPECT_FALSE(std::filesystem::exists(dir / "evil.cbs"));
    EXPECT_TRUE(Files(UserFolder()).empty());
}

TEST_F(BsdlRegister, AFailedCompiledWriteIsReportedAndKeepsThePreviousFile) {
    CBSDLTable table = ThreePackages();
    ASSERT_TRUE(manager.RegisterDescriptions(table, registered));
    const Bytes before = FileBytes(UserFolder() / "dev_CS144_0.cbs");
    table = ThreePackages();
    for (auto& d : table) d.instructionLength = 7;
    // Counts the writes so that only the second one fails. The packages are written in table
    // order, FG256 before CS144, so CS144 is the one that fails.
    int writes = 0;
    SetWriteFaultHookForTesting([&](const std::filesystem::path&) {
        return ++writes == 2 ? std::make_error_code(std::errc::no_space_on_device)
                             : std::error_code();
    });
    const bool ok = manager.RegisterDescriptions(table, registered);
    // The hook holds a reference to the local counter and must be gone before the function
    // returns.
    SetWriteFaultHookForTesting(nullptr);
    EXPECT_FALSE(ok);
    EXPECT_EQ(messages.Texts(),
              (std::vector<std::string>{(UserFolder() / "dev_CS144_0.cbs").string() +
                                        " Can't write the file: the disk is full."}));
    EXPECT_EQ(FileBytes(UserFolder() / "dev_CS144_0.cbs"), before);
    EXPECT_EQ(registered.size(), 1u);  // the package before the failure
    // The first package was already replaced when the second failed; a registration is not undone
    // as a whole.
    EXPECT_EQ(Loaded(registered[0]).instructionLength, 7);
}

TEST_F(BsdlRegister, ADamagedUserListIsKeptAsideWhenANewListReplacesIt) {
    dir.Write("cbsdlu/cbsdl.lst", "damaged");
    manager.LoadLibrary(dir.Path());
    EXPECT_EQ(messages.Texts(), (std::vector<std::string>{UserList().string() +
                                                          " Can't read the file."}));
    CBSDLTable table = ThreePackages();
    ASSERT_TRUE(manager.RegisterDescriptions(table, registered));
    ASSERT_TRUE(manager.SaveLibrary());
    // The save keeps the unreadable bytes under a new name before a fresh list takes the place.
    // Without user entries, no save would have touched them.
    const Bytes aside = FileBytes(UserFolder() / "cbsdl.lst.damaged");
    EXPECT_EQ(std::string(aside.begin(), aside.end()), "damaged");
    CBSDLFileInfoTable saved;
    CBSDLFileinfoFile list;
    ASSERT_TRUE(list.Read(UserList(), saved));
    EXPECT_EQ(saved.size(), 3u);
}

TEST_F(BsdlRegister, ASecondDamagedListKeepsTheFirstAside) {
    // Each round damages the list again, so the next save finds an older copy already set aside.
    // Numbers are added from 2 on, so no round overwrites an earlier copy.
    for (const char* damage : {"first damage", "second damage", "third damage"}) {
        SCOPED_TRACE(damage);
        dir.Write("cbsdlu/cbsdl.lst", damage);
        manager.LoadLibrary(dir.Path());
        CBSDLTable table = ThreePackages();
        ASSERT_TRUE(manager.RegisterDescriptions(table, registered));
        ASSERT_TRUE(manager.SaveLibrary());
    }
    const std::pair<const char*, const char*> aside[] = {{"cbsdl.lst.damaged", "first damage"},
                                                          {"cbsdl.lst.damaged-2", "second damage"},
                                                          {"cbsdl.lst.damaged-3", "third damage"}};
    for (const auto& [name, text] : aside) {
        const Bytes kept = FileBytes(UserFolder() / name);
        EXPECT_EQ(std::string(kept.begin(), kept.end()), text) << name;
    }
}

TEST_F(BsdlRegister, ProgramsRegisteringIntoOneLibraryAtOnceKeepEveryEntry) {
    // Each child loads the library, waits until all have loaded, then registers its own
    // description and saves: every save starts from a list that lacks the others' entries.
    constexpr int kPrograms = 4;
    // The pipe serves as a starting gate: nothing is ever written to it, and read returns 0 once
    // the last write end is closed.
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < kPrograms; ++i) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Without this the child would hold the gate shut for itself and the others, because
            // its own copy of the write end would stay open.
            close(go[1]);
            CBSDLManager program;
            program.LoadLibrary(dir.Path());
            char byte;
            if (read(go[0], &byte, 1) != 0) _exit(3);
            const std::string device = "DEV" + std::to_string(i);
            // Adding i << 12 gives 0x1093, 0x2093, 0x3093 and 0x4093: the IDCODEs differ while the
            // maker's bits stay equal. All four ask for the same compiled name, so the programs
            // also compete for file names.
            CBSDLTable table = {Description(device, "P", 0x1093 + (i << 12), "dev.cbs")};
            CBSDLFileInfoTable out;
            // _exit skips destructors and the test runner's own exit work; otherwise a child would
            // delete the temporary folder the others still use.
            _exit(program.RegisterDescriptions(table, out) && program.SaveLibrary() ? 0 : 1);
        }
        children.push_back(pid);
    }
    close(go[0]);
    close(go[1]);  // all start at once
    // The time limit turns a deadlock between the programs into a failure instead of a hanging
    // test run.
    for (const pid_t pid : children) EXPECT_EQ(WaitForChild(pid, std::chrono::seconds(60)), 0);
    CBSDLManager after;
    after.LoadLibrary(dir.Path());
    std::vector<std::string> compiled;
    for (int i = 0; i < kPrograms; ++i) {
        const CBSDLFileInfo entry = OneByName(after, "DEV" + std::to_string(i), "P");
        compiled.push_back(entry.m_compiledFileName);
        CBSDL loaded;
        ASSERT_TRUE(after.LoadCBSDL(entry, loaded));
        EXPECT_EQ(loaded.entityName, "DEV" + std::to_string(i));
    }
    // std::unique finds only neighbouring duplicates, so the names are sorted first. It returns
    // the end exactly when all names differ.
    std::sort(compiled.begin(), compiled.end());
    EXPECT_EQ(std::unique(compiled.begin(), compiled.end()), compiled.end());
}

TEST_F(BsdlRegister, ThreePackageBsdlFileFoundAfterRestartWithTheUserCopyFirst) {
    // The supplied library holds an older description of one of the packages.
    CBSDL older = Description("KL3PKG", "TQ100", 0x01234093, "three_packages_TQ100_0.cbs");
    CBSDLFileInfo olderEntry = manager.MakeFileInfo(older);
    // Marks the entry as supplied by hand, because it goes into the supplied list here.
    olderEntry.m_systemLibrary = true;
    WriteList(SystemFolder(), {olderEntry});
    CCBSDLFile file;
    ASSERT_TRUE(file.Write(older, SystemFolder() / older.cbsFileName));
    manager.LoadLibrary(dir.Path());

    const auto bsdl = TestDataDir() / "engine" / "bsdl_library" / "three_packages.bsd";
    ASSERT_TRUE(manager.RegisterBSDLFile(bsdl, registered));
    ASSERT_EQ(registered.size(), 3u);
    ASSERT_TRUE(manager.SaveLibrary());
    EXPECT_TRUE(messages.Records().empty());

    CBSDLManager again;
    ASSERT_TRUE(again.LoadLibrary(dir.Path()));
    CBSDLFileInfoTable found;
    // Version 5 is cleared to reach 0x01234093. The older entry has the same key as the new TQ100
    // one, so three entries are found rather than four, all from the user library.
    ASSERT_EQ(again.FindByDetectedIDCode(0x51234093, found), 0);
    std::vector<std::string> packages;
    for (const auto& e : found) {
        packages.push_back(e.m_package);
        EXPECT_FALSE(e.m_systemLibrary);
        EXPECT_EQ(e.m_manufacturer, "Maker");
        EXPECT_EQ(e.m_device, "KL3PKG");
        EXPECT_EQ(e.m_idcodeText, "X1234093");
        EXPECT_EQ(e.m_bsdlFileName, "three_packages.bsd");
    }
    EXPECT_EQ(packages, (std::vector<std::string>{"CS144", "FG256", "TQ100"}));

    CBSDL loaded;
    ASSERT_TRUE(again.LoadCBSDL(OneByName(again, "KL3PKG", "TQ100"), loaded));
    EXPECT_EQ(loaded.packageName, "TQ100");
    ASSERT_TRUE(loaded.pinMap.has_value());
    EXPECT_EQ(loaded.pinMap->packageName, "TQ100");
    // The older description has the same package name, so only this comparison shows that the new
    // compiled file was loaded.
    EXPECT_NE(loaded, older);
}

TEST_F(BsdlRegister, ABsdlFileThatDoesNotReadRegistersNothing) {
    dir.Write("bad.bsd", "entity X is\r\n  attribute junk;\r\n");
    EXPECT_FALSE(manager.RegisterBSDLFile(dir / "bad.bsd", registered));
    EXPECT_EQ(messages.Texts().size(), 1u);
    EXPECT_TRUE(registered.empty());
    // The file is read in full before anything is stored, so a reading error leaves no entry and
    // no compiled file behind.
    EXPECT_EQ(manager.GetFileInfoManager().GetCount(), 0u);
    EXPECT_TRUE(Files(UserFolder()).empty());
}

TEST_F(BsdlRegister, EveryVendorBsdlFileRegistersAndLoadsAfterRestart) {
    const auto vendor = VendorBsdlDir();
    if (!vendor) GTEST_SKIP() << kNoVendorBsdl;
    std::vector<CBSDLFileInfo> entries;
    for (const auto& f : std::filesystem::directory_iterator(*vendor)) {
        if (f.path().extension() == ".md") continue;
        SCOPED_TRACE(f.path().filename().string());
        EXPECT_TRUE(manager.RegisterBSDLFile(f.path(), registered));
        // Collects the entries across files, since the table is filled anew by the next
        // registration.
        entries.insert(entries.end(), registered.begin(), registered.end());
    }
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(messages.Records().empty()) << messages.Texts().front();
    ASSERT_TRUE(manager.SaveLibrary());
    CBSDLManager again;
    again.LoadLibrary(dir.Path());
    for (const auto& e : entries) {
        SCOPED_TRACE(e.m_bsdlFileName);
        CBSDLFileInfoTable found;
        // A chain reports a concrete version where the BSDL left it open.
        const std::uint32_t detected = e.m_idcodeText.starts_with("X") ? e.m_idcode | 0x10000000
                                                                       : e.m_idcode;
        ASSERT_EQ(again.FindByDetectedIDCode(detected, found), 0);
        // Several files may share an IDCODE, so the entry only has to be among the hits.
        ASSERT_NE(found.Find(e), -1);
        CBSDL loaded;
        ASSERT_TRUE(again.LoadCBSDL(e, loaded));
        EXPECT_EQ(loaded.entityName, e.m_device);
        EXPECT_EQ(loaded.cbsFileName, e.m_compiledFileName);
    }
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
    // The order is: beside the program if writable, then XDG_DATA_HOME, then .local/share in the
    // home folder, and an empty path if nothing is left. nullptr stands for an unset variable. An
    // empty or relative XDG_DATA_HOME counts as unset, as the XDG base directory rules demand.
    const Case cases[] = {
        {"writable", true, "/x", "/home/u", "/opt/kelmora/cbsdlu"},
        {"xdg data home", false, "/data", "/home/u", "/data/Dunmere/Kelmora/cbsdlu"},
        {"default data home", false, nullptr, "/home/u",
         "/home/u/.local/share/Dunmere/Kelmora/cbsdlu"},
        {"empty xdg", false, "", "/home/u", "/home/u/.local/share/Dunmere/Kelmora/cbsdlu"},
        {"relative xdg ignored", false, "rel", "/home/u",
         "/home/u/.local/share/Dunmere/Kelmora/cbsdlu"},
        {"no home at all", false, nullptr, nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChooseUserLibraryFolder(lib, c.writable, c.xdg, c.home),
                  std::filesystem::path(c.expected));
    }
}

// The folder beside the program serves only its owner: for another user (the owner check
// given another uid) or as a link the per-user folder is used.
TEST(BsdlUserFolder, TheFolderBesideTheProgramMustBelongToTheUser) {
    TempDir lib;
    const uid_t me = ::getuid();
    // A missing folder is acceptable because it can still be created by this user.
    EXPECT_TRUE(IsUsableBesideProgram(lib.Path(), me)) << "missing, in a writable folder";
    std::filesystem::create_directory(lib / kUserLibraryFolderName);
    EXPECT_TRUE(IsUsableBesideProgram(lib.Path(), me));
    // Only the uid passed in changes, so the owner check can be tested without root rights.
    EXPECT_FALSE(IsUsableBesideProgram(lib.Path(), me + 1));
    std::filesystem::remove(lib / kUserLibraryFolderName);
    TempDir elsewhere;
    // The target belongs to the user and is writable; it is refused for being a link.
    std::filesystem::create_directory_symlink(elsewhere.Path(), lib / kUserLibraryFolderName);
    EXPECT_FALSE(IsUsableBesideProgram(lib.Path(), me));
}

// Unsets the variables for the test and restores them.
class WithoutVariables {
public:
    // Copies each value before unsetting it, because the pointer from getenv need not stay valid
    // afterwards. A variable that was not set is remembered as nullopt, so that the destructor
    // leaves it unset instead of making it empty.
    explicit WithoutVariables(std::initializer_list<const char*> names) {
        for (const char* name : names) {
            const char* value = std::getenv(name);
            m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
            ::unsetenv(name);
        }
    }
    ~WithoutVariables() {
        for (const auto& [name, value] : m_saved)
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// Without HOME and XDG_DATA_HOME the home folder comes from the password database, and the
// folder beside the program is used only when it is usable, as on every other road.
TEST(BsdlUserFolder, WithoutHomeTheFolderBesideTheProgramIsStillChecked) {
    // Must be a named object: a temporary would restore the variables at the end of this
    // statement.
    const WithoutVariables unset({"HOME", "XDG_DATA_HOME"});
    const passwd* user = ::getpwuid(::getuid());
    ASSERT_NE(user, nullptr);
    // Copies the home folder at once, since a later getpwuid call may overwrite the record that
    // user points to.
    const std::filesystem::path perUser =
        std::filesystem::path(user->pw_dir) / ".local/share/Dunmere/Kelmora" /
        kUserLibraryFolderName;
    TempDir lib;
    TempDir elsewhere;
    std::filesystem::create_directory_symlink(elsewhere.Path(), lib / kUserLibraryFolderName);
    // The link beside the program is refused, so the choice falls to the home folder from the
    // password database.
    EXPECT_EQ(UserLibraryFolder(lib.Path()), perUser);
    std::filesystem::remove(lib / kUserLibraryFolderName);
    std::filesystem::create_directory(lib / kUserLibraryFolderName);
    EXPECT_EQ(UserLibraryFolder(lib.Path()), lib / kUserLibraryFolderName);
}

// A manager without a user library reads and writes nothing in the working folder.
TEST_F(BsdlManager, WithoutAUserLibraryARegistrationFailsAndWritesNothing) {
    TempDir work;
    const auto before = std::filesystem::current_path();
    // With an empty user folder, a joined path would be just a file name, relative to this folder.
    // A stray write would therefore show up here.
    std::filesystem::current_path(work.Path());
    manager.LoadLibrary(dir.Path(), {});
    CBSDLTable table;
    table.push_back(Description("DEV", "P", 0x1093, "dev_P_0.cbs"));
    CBSDLFileInfoTable registered;
    EXPECT_FALSE(manager.RegisterDescriptions(table, registered));
    // Succeeds because the failed registration left no user entry to save.
    EXPECT_TRUE(manager.SaveLibrary());
    // Goes back before the checks and before the temporary working folder is deleted.
    std::filesystem::current_path(before);
    EXPECT_EQ(Files(work.Path()), std::vector<std::string>{});
    EXPECT_EQ(messages.Records().size(), 1u);
}

TEST(BsdlUserFolder, AnotherUsersFolderBesideTheProgramIsNotUsed) {
    // Root may write to the folder whoever owns it, so the refusal below can come only from the
    // owner check and not from missing write rights.
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a folder to another user needs root";
    TempDir lib;
    std::filesystem::create_directory(lib / kUserLibraryFolderName);
    ASSERT_EQ(::chown((lib / kUserLibraryFolderName).c_str(), 12345, 12345), 0);
    EXPECT_NE(UserLibraryFolder(lib.Path()), lib / kUserLibraryFolderName);
    ASSERT_EQ(::chown((lib / kUserLibraryFolderName).c_str(), 0, 0), 0);
    EXPECT_EQ(UserLibraryFolder(lib.Path()), lib / kUserLibraryFolderName);
}

// A program that loaded the library before another registered a description the supplied
// library also holds keeps that registration when it saves its own.
TEST_F(BsdlManager, ARegistrationOfASuppliedDescriptionSurvivesAnotherProgramsSave) {
    WriteList(SystemFolder(), {Entry("DUP", "P", 0x1093, true)});
    // Both managers load before either registers, so the first one knows DUP only as a supplied
    // entry.
    CBSDLManager first;
    ASSERT_TRUE(first.LoadLibrary(dir.Path(), UserFolder()));
    CBSDLManager second;
    ASSERT_TRUE(second.LoadLibrary(dir.Path(), UserFolder()));

    CBSDLTable dup = {Description("DUP", "P", 0x1093, "dup.cbs")};
    CBSDLFileInfoTable out;
    ASSERT_TRUE(second.RegisterDescriptions(dup, out));
    ASSERT_TRUE(second.SaveLibrary());
    CBSDLTable other = {Description("OTHER", "P", 0x2093, "other.cbs")};
    ASSERT_TRUE(first.RegisterDescriptions(other, out));
    // The save has to merge the list now on disk with its own entries. If it took DUP as covered
    // by the supplied entry it holds, the second program's registration would be lost.
    ASSERT_TRUE(first.SaveLibrary());

    CBSDLManager after;
    ASSERT_TRUE(after.LoadLibrary(dir.Path(), UserFolder()));
    CBSDLFileInfoTable found;
    ASSERT_EQ(after.FindByDetectedIDCode(0x1093, found), 0);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_FALSE(found[0].m_systemLibrary) << "the user's entry takes precedence";
    // The supplied entry is named "DUP_P_s.cbs", so another name confirms that the registered one
    // won.
    EXPECT_NE(found[0].m_compiledFileName, "DUP_P_s.cbs");
    ASSERT_EQ(after.FindByDetectedIDCode(0x2093, found), 0);
}

}  // namespace
