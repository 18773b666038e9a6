#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text_file.h"
#include "support/temp_dir.h"

namespace {

std::vector<std::string> ReadAll(const std::string& bytes) {
    TempDir dir;
    const auto path = dir.Write("t.txt", bytes);
    CTextFile f;
    EXPECT_TRUE(f.Open(path));
    std::vector<std::string> lines;
    std::string line;
    while (f.ReadLine(line)) lines.push_back(line);
    EXPECT_FALSE(f.ReadLine(line));
    f.Close();
    return lines;
}

using Lines = std::vector<std::string>;
constexpr std::size_t kChunk = CTextFile::kChunkSize;

struct LineCase {
    const char* name;
    std::string bytes;
    Lines lines;
};

class TextFileLines : public testing::TestWithParam<LineCase> {};

TEST_P(TextFileLines, SplitsAsSpecified) {
    EXPECT_EQ(ReadAll(GetParam().bytes), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextFileLines,
    testing::Values(LineCase{"Empty", "", {}},
                    LineCase{"CrLfWithEmptyLine", "a\r\n\r\nb\r\n", {"a", "", "b"}},
                    LineCase{"LfOnly", "a\nb\n\nc", {"a", "b", "", "c"}},
                    LineCase{"FinalLineWithoutTerminator", "a\r\nb", {"a", "b"}},
                    LineCase{"LfModeCrLfLaterGivesExtraEmptyLine",
                             std::string(kChunk, 'x') + "\r\nb\n",
                             {std::string(kChunk, 'x'), "", "b"}},
                    LineCase{"CrLfSplitAcrossChunksIsOneEnd",
                             "a\r\n" + std::string(kChunk - 4, 'y') + "\r\nz\r\n",
                             {"a", std::string(kChunk - 4, 'y'), "z"}},
                    LineCase{"CrLfSplitAtEndOfFileAddsNoLine",
                             "a\r\n" + std::string(kChunk - 4, 'y') + "\r\n",
                             {"a", std::string(kChunk - 4, 'y')}},
                    LineCase{"LongLineWhole",
                             std::string(3 * kChunk + 17, 'q') + "\nr",
                             {std::string(3 * kChunk + 17, 'q'), "r"}},
                    LineCase{"Cp932Decoded", "\x93\xfa\x96\x7b\n", {"\xe6\x97\xa5\xe6\x9c\xac"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextFile, MultibyteCharacterSplitByChunkBoundaryStaysWhole) {
    // "é" in UTF-8 is C3 A9; put C3 as the chunk's last byte.
    const std::string bytes = std::string(kChunk - 1, 'a') + "\xc3\xa9\n";
    EXPECT_EQ(ReadAll(bytes), Lines{std::string(kChunk - 1, 'a') + "\xc3\xa9"});
}

TEST(TextFile, MissingFileFailsToOpen) {
    TempDir dir;
    CTextFile f;
    EXPECT_FALSE(f.Open(dir / "none.txt"));
}

}  // namespace
