/*
 * Checks the text conversions against fixed byte sequences, then writes a text file and reads it
 * back both as lines and as raw bytes, so that the line ends on disk are checked along with the
 * lines.
 */
#include <gtest/gtest.h>

#include "base/files.h"
#include "base/text.h"
#include "support/temp_dir.h"

namespace {

TEST(Text, Utf16RoundTripIncludingSurrogates) {
    const std::string s = "A\xC3\xA9\xE3\x81\x82\xF0\x9F\x98\x80";  // A é あ 😀
    const std::u16string w = Utf8ToUtf16(s);
    EXPECT_EQ(w, (std::u16string{u'A', 0xE9, 0x3042, 0xD83D, 0xDE00}));
    EXPECT_EQ(Utf16ToUtf8(w), s);
}

TEST(Text, InvalidInputBecomesReplacement) {
    EXPECT_EQ(Utf8ToUtf16("\xFF"), std::u16string(1, 0xFFFD));
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, 0xD800)), "\xEF\xBF\xBD");
}

TEST(Text, AnsiIsUtf8WhenValidElse932) {
    EXPECT_EQ(AnsiToUtf8("caf\xC3\xA9"), "caf\xC3\xA9");
    // 0x82 cannot begin a UTF-8 character, so the bytes are taken as code page 932, where 82 A0 is
    // U+3042, E3 81 82 in UTF-8.
    EXPECT_EQ(AnsiToUtf8("\x82\xA0"), "\xE3\x81\x82");
}

TEST(Text, LinesSplitOnCrLfLfAndCr) {
    EXPECT_EQ(SplitLines("a\r\nb\nc\rd"), (std::vector<std::string>{"a", "b", "c\rd"}))
        << "a lone CR ends no line";
    EXPECT_EQ(SplitLines("a\r\n\nb\r\n"), (std::vector<std::string>{"a", "", "b"}));
    // Two line ends give two lines: the last CR LF closes the second line and starts no third.
    EXPECT_EQ(SplitLines("a\r\n\r\n"), (std::vector<std::string>{"a", ""}));
    EXPECT_TRUE(SplitLines("").empty());
}

TEST(Text, WrittenFilesUseCrLfAndReadBack) {
    TempDir dir;
    std::error_code ec;
    ASSERT_TRUE(WriteTextFileLines(dir / "t.txt", {"[PortName]", "P1,A"}, ec));
    std::vector<std::string> lines;
    ASSERT_TRUE(ReadTextFileLines(dir / "t.txt", lines, ec));
    EXPECT_EQ(lines, (std::vector<std::string>{"[PortName]", "P1,A"}));
    std::vector<std::uint8_t> raw;
    ASSERT_TRUE(ReadFileBytes(dir / "t.txt", raw, ec));
    EXPECT_EQ(std::string(raw.begin(), raw.end()), "[PortName]\r\nP1,A\r\n");
}

}  // namespace
