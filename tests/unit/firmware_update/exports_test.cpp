/*
 * Guards the library's public face: the set of symbols it exports, read by running nm on the built
 * file, and a header that C and C++ both accept.
 */
#include <cstdio>
#include <set>
#include <string>
#include <type_traits>

#include <gtest/gtest.h>

#include "base/files.h"
#include "firmware_update/rivetta.h"

// Defined in a C source, so linking and calling it proves that the header went through a C
// compiler.
extern "C" int RivettaHeaderCheckC(void);

namespace {

// The defined dynamic symbols of a shared library, as nm -D lists them.
std::set<std::string> DynamicSymbols(const std::string& library) {
    std::set<std::string> names;
    const std::string command = "nm -D --defined-only '" + library + "'";
    FILE* nm = popen(command.c_str(), "r");
    // An empty set can't equal the expected names, so the test fails if nm can't be started.
    if (!nm)
        return names;
    char line[512];
    while (std::fgets(line, sizeof line, nm)) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        // The name is the last field of a line, after the address and the type letter.
        const auto space = text.rfind(' ');
        if (space != std::string::npos)
            names.insert(text.substr(space + 1));
    }
    pclose(nm);
    return names;
}

TEST(RivettaExportsTest, TheLibraryExportsExactlyItsEightFunctions) {
    const std::set<std::string> expected = {
        "RIVETTA_CheckUpdate", "RIVETTA_CheckUpdateEx", "RIVETTA_CheckUpdateAndGetInfo",
        "RIVETTA_Update",      "RIVETTA_UpdateEx",      "Command",
        "CommandWithGetDWORD", "CommandWithGetString"};
    // Compared as whole sets, so an extra export fails as much as a missing one.
    EXPECT_EQ(DynamicSymbols((ProgramFolder() / "librivetta.so").string()), expected);
}

TEST(RivettaExportsTest, ThePublicHeaderCompilesAsCAndCxx) {
    static_assert(std::is_same_v<decltype(&CommandWithGetDWORD), int (*)(const char*, uint32_t*)>);
    EXPECT_EQ(RivettaHeaderCheckC(), 1);
}

}  // namespace
