// The supplied BSDL library built from a folder, as the build hands the vendor folder over: its
// BSDL files taken by name in any case, every other file of it counted as left out.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/bsdl/bsdl_list_file.h"
#include "support/paths.h"
#include "support/program_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Five files at the top of the folder make up the expected counts: three good copies, then
// README.md and the broken description as the two left out. The copy in the subfolder appears in
// neither count.
TEST(SuppliedLibrary, TakesBsdlFilesInAnyCaseAndCountsEveryOtherFile) {
    TempDir vendor;
    TempDir out;
    struct Copy {
        const char* source;
        const char* name;
    };
    for (const Copy& copy : {Copy{"kbuf8.bsd", "BUF.BSDL"}, Copy{"kcpld24.bsd", "cpld.Bsm"},
                             Copy{"ksram16.bsd", "sram.bsd"}})
        fs::copy_file(DemoDir() / copy.source, vendor / copy.name);
    vendor.Write("README.md", "# the vendors' files\n");
    // The extension fits but the entity is cut short, so a matching name alone does not make a
    // file count as a description.
    vendor.Write("broken.bsdl", "entity broken is\n");

    fs::create_directory(vendor / "subfolder");
    fs::copy_file(DemoDir() / "kbuf8.bsd", vendor / "subfolder/not-taken.bsd");

    const fs::path makers = fs::path(KELMORA_SOURCE_DIR) / "resources/bsdl/manufacturers.txt";
    ProgramProcess tool(KELMORA_SUPPLIED_FILES,
                        {"library", out.Path().string(), makers.string(), vendor.Path().string()},
                        {.output = true, .discardErrors = true});
    std::string summary;
    // Keeps the last line before the first empty one, so lines printed ahead of the summary do not
    // matter.
    for (std::string line; !(line = tool.NextLine()).empty();) summary = line;
    ASSERT_EQ(tool.Wait(), 0);
    EXPECT_EQ(summary, "supplied BSDL library: 3 descriptions, 2 files left out");

    CBSDLFileInfoTable index;
    ASSERT_TRUE(CBSDLFileinfoFile().Read(out / "cbsdls/cbsdl.lst", index));
    std::vector<std::string> sources;
    for (const CBSDLFileInfo& entry : index) sources.push_back(entry.m_bsdlFileName);
    // The order of the index is not part of the check. Sorted, capitals come before small letters,
    // so BUF.BSDL leads.
    std::sort(sources.begin(), sources.end());
    EXPECT_EQ(sources, (std::vector<std::string>{"BUF.BSDL", "cpld.Bsm", "sram.bsd"}));
}

}  // namespace
