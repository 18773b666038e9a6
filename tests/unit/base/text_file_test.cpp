/*
 * Checks how a text file is cut into lines and decoded, mostly at the places where a line end or a
 * character falls on the edge of a read chunk or of the buffer window. Each line case writes its
 * bytes to a temporary file and reads them back through Open and ReadLine until no line is left.
 * The other tests cover which kinds of file may be opened and the count of bytes still to come.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <string>
#include <unistd.h>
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
    // Reading on after the end must keep failing and not bring back an old line.
    EXPECT_FALSE(f.ReadLine(line));
    f.Close();
    return lines;
}

using Lines = std::vector<std::string>;
// Sizes are taken from the class so that the cases below stay on the edges if the constants
// change.
constexpr std::size_t kChunk = CTextFile::kChunkSize;
constexpr std::size_t kBuffer = CTextFile::kBufferSize;

struct LineCase {
    const char* name;
    std::string bytes;
    Lines lines;
};

class TextFileLines : public testing::TestWithParam<LineCase> {};

TEST_P(TextFileLines, SplitsAsSpecified) {
    EXPECT_EQ(ReadAll(GetParam().bytes), GetParam().lines);
}

// The number of filler bytes places the line end. In \"a\\r\\n\" plus kChunk - 4 times y, 3 +
// kChunk - 4 = kChunk - 1 bytes come first, so CR is the chunk's last byte and LF the next one's
// first. The kBuffer - 4 case does the same at the window edge. Where the first chunk is all x it
// shows no CR LF, and a later CR LF counts as two line ends, hence the empty line. Cp932 bytes
// come out as UTF-8: 93 FA becomes E6 97 A5.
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
                    LineCase{"Cp932Decoded", "\x93\xfa\x96\x7b\n", {"\xe6\x97\xa5\xe6\x9c\xac"}},
                    // The file is read through a window of kBuffer bytes.
                    LineCase{"LineAcrossTheWindowEdge",
                             "a\n" + std::string(kBuffer, 'b') + "\nc",
                             {"a", std::string(kBuffer, 'b'), "c"}},
                    LineCase{"CrLfSplitByTheWindowEdgeIsOneEnd",
                             "a\r\n" + std::string(kBuffer - 4, 'y') + "\r\nz\r\n",
                             {"a", std::string(kBuffer - 4, 'y'), "z"}},
                    LineCase{"TerminatorAsTheWindowsLastByte",
                             std::string(kBuffer - 1, 'p') + "\nq\n",
                             {std::string(kBuffer - 1, 'p'), "q"}},
                    LineCase{"LineLongerThanTwoWindows",
                             "s\n" + std::string(2 * kBuffer + 5, 'l') + "\nt",
                             {"s", std::string(2 * kBuffer + 5, 'l'), "t"}},
                    LineCase{"Cp932LineBehindTheFirstWindow",
                             std::string(kBuffer + 10, 'a') + "\n\x93\xfa\n",
                             {std::string(kBuffer + 10, 'a'), "\xe6\x97\xa5"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextFile, MultibyteCharacterSplitByChunkBoundaryStaysWhole) {
    // "é" in UTF-8 is C3 A9; put C3 as the chunk's last byte.
    const std::string bytes = std::string(kChunk - 1, 'a') + "\xc3\xa9\n";
    // The line must come back byte for byte, as one line and with C3 and A9 still side by side.
    EXPECT_EQ(ReadAll(bytes), Lines{std::string(kChunk - 1, 'a') + "\xc3\xa9"});
}

TEST(TextFile, MissingFileFailsToOpen) {
    TempDir dir;
    CTextFile f;
    EXPECT_FALSE(f.Open(dir / "none.txt"));
}

// What is not a regular file is refused at once: a FIFO would block the open and the read,
// a link to /dev/zero would be read until memory runs out.
TEST(TextFile, OnlyRegularFilesOpen) {
    TempDir dir;
    const auto fifo = dir / "pipe.bsd";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", dir / "zero.bsd");
    std::filesystem::create_directory(dir / "folder.bsd");
    std::filesystem::create_symlink(dir.Write("real.bsd", "x\n"), dir / "link.bsd");
    // A link is judged by its target: the one to a regular file opens, the one to /dev/zero does
    // not.
    const std::pair<const char*, bool> cases[] = {
        {"pipe.bsd", false}, {"zero.bsd", false}, {"folder.bsd", false}, {"link.bsd", true}};
    for (const auto& [name, opens] : cases) {
        SCOPED_TRACE(name);
        // The open runs in another thread so that a blocked one shows up as a timeout. The
        // future's destructor waits for that thread, so the test could not even fail while the
        // open still hangs, unless the FIFO gets a writer first.
        auto open = std::async(std::launch::async, [path = dir / name] {
            CTextFile f;
            return f.Open(path);
        });
        if (open.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            // Release a reader blocked on the FIFO so the test can end.
            const int writer = ::open(fifo.c_str(), O_WRONLY);
            ::close(writer);
            FAIL() << "the open blocked";
        }
        EXPECT_EQ(open.get(), opens);
    }
}

// The count covers the bytes of all lines not yet returned, line ends included, and not just what
// the window holds. \"first\\n\" takes 6 off the total, and after the long line only the 4 bytes
// of \"last\" remain.
TEST(TextFile, BytesLeftBoundsWhatTheRemainingLinesHold) {
    TempDir dir;
    const std::string text = "first\n" + std::string(kBuffer + 100, 'm') + "\nlast";
    CTextFile f;
    ASSERT_TRUE(f.Open(dir.Write("t.txt", text)));
    EXPECT_EQ(f.BytesLeft(), text.size());
    std::string line;
    ASSERT_TRUE(f.ReadLine(line));
    EXPECT_EQ(f.BytesLeft(), text.size() - 6);
    ASSERT_TRUE(f.ReadLine(line));
    EXPECT_EQ(f.BytesLeft(), 4u);
    ASSERT_TRUE(f.ReadLine(line));
    EXPECT_EQ(f.BytesLeft(), 0u);
    // Text from memory replaces the file on the same object, and the count starts again at its 5
    // bytes.
    f.OpenMemory("ab\ncd");
    EXPECT_EQ(f.BytesLeft(), 5u);
}

}  // namespace
