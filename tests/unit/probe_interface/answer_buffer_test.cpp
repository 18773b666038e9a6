/*
 * Checks how an answer packet from the probe is held, judged and handed out piece by piece. Frames
 * built by FakeProbe are loaded into an AnswerBuffer; Judge weighs the packet's instance and
 * QuorId against the reader's, and TakePiece then copies out one piece per call until IsFull turns
 * false. Damaged frames show that the lengths inside a packet must agree with each other and with
 * the bytes loaded.
 */
#include <gtest/gtest.h>

#include <vector>

#include "fake_probe.h"
#include "probe_interface/answer_buffer.h"

using quordll::AnswerBuffer;
using Verdict = AnswerBuffer::Verdict;

namespace {

AnswerBuffer Loaded(const std::vector<std::uint8_t>& frame)
{
    AnswerBuffer buffer;
    // Callers pass a temporary frame that is gone before the buffer is read, so the tests rely on
    // Load keeping its own copy of the bytes.
    buffer.Load(frame.data(), static_cast<int>(frame.size()));
    return buffer;
}

std::vector<std::uint8_t> Bytes(int n, std::uint8_t first)
{
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(first + i);
    }
    return bytes;
}

}  // namespace

TEST(AnswerBufferTest, ThreePiecesServeThreeReceivesInOrder)
{
    auto buffer = Loaded(FakeProbe::Answer(3, 5, {Bytes(4, 10), Bytes(6, 20), Bytes(2, 30)}));
    const std::vector<std::vector<std::uint8_t>> expected = {Bytes(4, 10), Bytes(6, 20),
                                                             Bytes(2, 30)};
    for (const auto& piece : expected) {
        ASSERT_TRUE(buffer.IsFull());
        // Judged again before each piece: taking one must not change the verdict for those still
        // waiting.
        ASSERT_EQ(buffer.Judge(3, 5), Verdict::Take);
        std::uint8_t out[64] = {};
        ASSERT_EQ(buffer.TakePiece(out, sizeof out), static_cast<int>(piece.size()));
        EXPECT_EQ(std::vector<std::uint8_t>(out, out + piece.size()), piece);
    }
    EXPECT_FALSE(buffer.IsFull());
}

TEST(AnswerBufferTest, SmallSpaceGetsTheStartOfThePieceAndLosesTheRest)
{
    auto buffer = Loaded(FakeProbe::Answer(3, 5, {Bytes(30, 1)}));
    std::uint8_t out[32] = {};
    EXPECT_EQ(buffer.TakePiece(out, 10), 10);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 10), Bytes(10, 1));
    EXPECT_EQ(out[10], 0);
    // The 20 bytes that did not fit are not kept for another call, and no further piece follows.
    EXPECT_FALSE(buffer.IsFull());
}

TEST(AnswerBufferTest, RoutesByInstanceAndQuorId)
{
    struct Case {
        const char* name;
        int instance;
        std::uint16_t quorId;
        std::uint16_t asked;
        Verdict verdict;
    };
    // The reader is instance 3 throughout. 0xFFFF matches on either side, but instance 0 is
    // accepted only together with QuorId 0xFFFF; with QuorId 5 it is a bad instance.
    const Case cases[] = {
        {"own instance, own QuorId", 3, 5, 5, Verdict::Take},
        {"any QuorId asked", 3, 5, 0xFFFF, Verdict::Take},
        {"answer for any reader", 0, 0xFFFF, 5, Verdict::Take},
        {"another instance", 7, 5, 5, Verdict::Foreign},
        {"another QuorId of this instance", 3, 6, 5, Verdict::OtherQuorId},
        {"instance 0", 0, 5, 5, Verdict::BadInstance},
        {"instance above 100", 101, 5, 5, Verdict::BadInstance},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto buffer = Loaded(FakeProbe::Answer(c.instance, c.quorId, {Bytes(4, 0)}));
        EXPECT_EQ(buffer.Judge(3, c.asked), c.verdict);
    }
}

// Every one of these must be dropped without reading outside the packet (run under ASan).
TEST(AnswerBufferTest, MalformedAnswersAreDroppedNotReadPastTheirEnd)
{
    auto good = FakeProbe::Answer(3, 5, {Bytes(8, 1), Bytes(4, 2)});
    struct Case {
        const char* name;
        std::vector<std::uint8_t> frame;
    };
    std::vector<Case> cases;
    cases.push_back({"empty first piece (R = 4)", FakeProbe::Answer(3, 5, {{}})});
    cases.push_back({"shorter than a header", {0, 0, 3, 1, 0, 0}});
    auto longR = good;
    longR[8] = 0xFF, longR[9] = 0xFF;
    cases.push_back({"R beyond the bytes read", longR});
    auto longL = good;
    longL[12] = 0x40;
    cases.push_back({"first piece longer than R", longL});
    auto longPiece = good;
    // The first piece starts at offset 14 and has 8 bytes, so offset 22 is the low byte of the
    // second piece's length, raised here from 4 to 32.
    longPiece[14 + 8] = 0x20;
    cases.push_back({"further piece past the end", longPiece});
    auto truncated = good;
    truncated.resize(truncated.size() - 3);
    cases.push_back({"packet cut short", truncated});
    auto stray = good;
    stray.push_back(0);
    // R grows with the packet, so the total still agrees and only the walk over the pieces can
    // find the leftover byte, too short to hold a 2-byte length.
    stray[8] += 1;
    cases.push_back({"one stray byte after the last piece", stray});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A heap copy of exactly the packet, so that a read past it is caught.
        std::vector<std::uint8_t> heap(c.frame);
        AnswerBuffer buffer;
        buffer.Load(heap.data(), static_cast<int>(heap.size()));
        // Instance and QuorId match the reader, so only the damage can lead to Drop.
        EXPECT_EQ(buffer.Judge(3, 5), Verdict::Drop);
    }
}
