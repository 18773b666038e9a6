/*
 * Arms a simulated probe with fault rules and checks what its clients then see: answers dropped,
 * changed, delayed, withheld, joined or misframed. A rule is matched against the command sent, and
 * its effect shows when a session reads, which is why many tests call Send and Packet apart
 * instead of Exchange. Other tests cover the trace, the reservation and which connection gets an
 * answer: by default, whichever reads first.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "sim/control.h"
#include "sim/probe.h"
#include "unit/sim/probe_session.h"

using probebus::Get16;

namespace {

// The command many tests strike: their rules name its word, 0x83, and its full answer piece has
// 290 bytes.
const std::vector<std::uint8_t> kVersionQuery = {0x83, 0};

// Takes a QuorId before a rule is in place, so no fault can touch that exchange. Rules pass
// through the JSON reader, so their spelling is tested as well.
class ProbeTest : public ::testing::Test {
protected:
    ProbeTest() : probe(ProbeConfig{}, nullptr), a(probe, 1) { a.Acquire(); }
    void Fault(const nlohmann::json& j) { probe.AddFault(control::FaultRuleFromJson(j)); }

    SimProbe probe;
    ProbeSession a;
};

TEST_F(ProbeTest, FaultActionsAlterTheAnswer) {
    struct Case {
        const char* name;
        nlohmann::json rule;
        bool answered;
        std::uint16_t status;
    };
    // Corrupting offset 0 alters the low byte of the status, so 0x0000 reads as 0x00FF. The last
    // two rules do not match the query, which must pass unchanged.
    const Case cases[] = {
        {"drop", {{"action", "drop"}, {"word", 0x83}}, false, 0},
        {"status", {{"action", "status"}, {"word", 0x83}, {"status", 0x3035}}, true, 0x3035},
        {"corrupt the status", {{"action", "corrupt"}, {"word", 0x83}, {"offset", 0}}, true, 0xFF},
        {"other word untouched", {{"action", "drop"}, {"word", 0x84}}, true, 0},
        {"other sub-command untouched", {{"action", "drop"}, {"word", 0x83}, {"sub", 5}}, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rules that did not match the query are still pending and must not reach into the next
        // case.
        probe.ClearFaults();
        Fault(c.rule);
        const auto piece = a.Exchange(kVersionQuery);
        EXPECT_EQ(!piece.empty(), c.answered);
        if (c.answered) {
            EXPECT_EQ(StatusOf(piece), c.status);
        }
        // One command only: the next is answered normally.
        EXPECT_EQ(StatusOf(a.Exchange(kVersionQuery)), 0);
    }
}

TEST_F(ProbeTest, SkipAndCountChooseWhichMatchingCommandsAreHit) {
    // Skip lets the first matching command pass, count then hits two, and the fourth is answered
    // normally: 0, 0x3008, 0x3008, 0.
    Fault({{"action", "status"}, {"word", 0x83}, {"status", 0x3008}, {"skip", 1}, {"count", 2}});
    std::vector<std::uint16_t> statuses;
    for (int i = 0; i < 4; ++i) statuses.push_back(StatusOf(a.Exchange(kVersionQuery)));
    EXPECT_EQ(statuses, (std::vector<std::uint16_t>{0, 0x3008, 0x3008, 0}));
}

TEST_F(ProbeTest, DelayedAnswerArrivesAfterItsDelay) {
    Fault({{"action", "delay"}, {"word", 0x83}, {"delayMs", 150}});
    ASSERT_TRUE(a.Send(kVersionQuery));
    EXPECT_FALSE(a.Packet(50));
    EXPECT_EQ(StatusOf(a.Piece(1000)), 0);
}

TEST_F(ProbeTest, HeldCommandEndsWithTheCancelStatusOnCancel) {
    Fault({{"action", "hold"}, {"word", 0x83}});
    ASSERT_TRUE(a.Send(kVersionQuery));
    EXPECT_FALSE(a.Packet(100));
    // The cancel goes out under the same QuorId as the held command, which then gives an answer of
    // the usual 290 bytes with the cancel status in front.
    ASSERT_TRUE(a.Send({0x89, 0}));
    const auto piece = a.Piece();
    EXPECT_EQ(StatusOf(piece), 0xFFFD);
    EXPECT_EQ(piece.size(), 290u);
    EXPECT_FALSE(a.Packet(50));  // 0x89 itself gets no answer
}

TEST_F(ProbeTest, CancelOfAnotherQuorIdLeavesAHeldCommandWaiting) {
    ProbeSession b(probe, 2);
    b.Acquire();
    Fault({{"action", "hold"}, {"word", 0x83}});
    ASSERT_TRUE(a.Send(kVersionQuery));
    ASSERT_TRUE(b.Send({0x89, 0}));
    EXPECT_FALSE(a.Packet(100));
}

TEST_F(ProbeTest, NeverAnsweringCommandIgnoresCancel) {
    Fault({{"action", "never"}, {"word", 0x83}});
    ASSERT_TRUE(a.Send(kVersionQuery));
    ASSERT_TRUE(a.Send({0x89, 0}));
    EXPECT_FALSE(a.Packet(100));
}

TEST_F(ProbeTest, InterimAnswersComeBeforeTheFinalOne) {
    Fault({{"action", "interim"}, {"word", 0x83}, {"interimCount", 2}, {"delayMs", 20}});
    ASSERT_TRUE(a.Send(kVersionQuery));
    // Each interim answer is a packet of its own with status 3, so three reads are needed to reach
    // the final one.
    EXPECT_EQ(StatusOf(a.Piece()), 3);
    EXPECT_EQ(StatusOf(a.Piece()), 3);
    const auto last = a.Piece();
    EXPECT_EQ(StatusOf(last), 0);
    EXPECT_EQ(last.size(), 290u);
}

TEST_F(ProbeTest, JoinedAnswersArriveAsOnePacketOfTwoPieces) {
    Fault({{"action", "join"}, {"word", 0x83}});
    ASSERT_TRUE(a.Send(kVersionQuery));
    EXPECT_FALSE(a.Packet(50));
    ASSERT_TRUE(a.Send({0x84, 0}));
    const auto packet = a.Packet(1000);
    ASSERT_TRUE(packet);
    const std::size_t first = Get16(&(*packet)[12]);
    // Layout: 14 bytes of header, the first piece of 290, a two-byte length and the second piece
    // of 4, 310 in all. The second length is therefore at offset 304, and R is 310 - 10 = 300.
    ASSERT_EQ(first, 290u);
    ASSERT_EQ(packet->size(), 14 + first + 2 + 4);
    EXPECT_EQ(Get16(&(*packet)[14 + first]), 4);   // the second piece's length
    EXPECT_EQ(Get16(&(*packet)[8]), packet->size() - 10);  // R counts from offset 10
}

TEST_F(ProbeTest, HeaderFaultRewritesTheAnswerFraming) {
    // The piece length at offset 12 stays true, so the R of 9000 contradicts it: a single piece of
    // 290 would give 14 + 290 - 10 = 294. The whole packet is read because Piece strips the
    // header.
    Fault({{"action", "header"}, {"word", 0x83}, {"quorId", 0xFFFF}, {"instance", 0}, {"r", 9000}});
    ASSERT_TRUE(a.Send(kVersionQuery));
    const auto packet = a.Packet(1000);
    ASSERT_TRUE(packet);
    EXPECT_EQ((*packet)[2], 0);
    EXPECT_EQ(Get16(&(*packet)[8]), 9000);
    EXPECT_EQ(Get16(&(*packet)[10]), 0xFFFF);
    EXPECT_EQ(Get16(&(*packet)[12]), 290);
}

TEST_F(ProbeTest, CloseFaultEndsTheSendersConnection) {
    Fault({{"action", "close"}, {"word", 0x83}});
    EXPECT_FALSE(a.Send(kVersionQuery));
    EXPECT_FALSE(a.Packet(10));
    ProbeSession b(probe, 2);
    // Acquire returns the old id, here 0, when no answer comes, so a nonzero id proves that the
    // probe answered.
    EXPECT_NE(b.Acquire(), 0);  // the probe itself goes on
}

TEST_F(ProbeTest, AnswersGoToTheFirstReaderOrOnlyToTheSender) {
    for (const bool toSender : {false, true}) {
        SCOPED_TRACE(toSender);
        ProbeConfig config;
        config.answersToSender = toSender;
        SimProbe p(config, nullptr);
        ProbeSession sender(p, 1), other(p, 2);
        ASSERT_TRUE(sender.Send({0x8A, 0}));
        const auto taken = other.Packet(100);
        EXPECT_EQ(taken.has_value(), !toSender);
        if (taken) {
            EXPECT_EQ((*taken)[2], 1);  // addressed to the sender's instance
        }
        EXPECT_EQ(sender.Packet(100).has_value(), toSender);
    }
}

TEST_F(ProbeTest, WaitingReadIsServedBeforeTheSendersLaterRead) {
    ProbeSession b(probe, 2);
    std::vector<std::uint8_t> taken;
    std::thread reader([&] { probe.Read(b.Connection(), 4352, 1000, taken); });
    // b's read is waiting before a sends; a's own read comes second.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_TRUE(a.Send(kVersionQuery));
    EXPECT_FALSE(a.Packet(50));
    // The reader thread writes taken, so it may be looked at only after the join.
    reader.join();
    ASSERT_GE(taken.size(), 14u);
    EXPECT_EQ(taken[2], 1);  // a's answer, in b's hands
}

TEST_F(ProbeTest, AnswerTakenByAReaderThatWentAwayIsNotLost) {
    ProbeSession b(probe, 2);
    ASSERT_TRUE(a.Send(kVersionQuery));
    std::vector<std::uint8_t> taken;
    ASSERT_TRUE(probe.Read(b.Connection(), 4352, 100, taken));
    ASSERT_GE(taken.size(), 14u);
    probe.Unread(b.Connection(), taken);  // b died before the answer reached it
    const auto again = a.Packet(100);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, taken);
}

TEST_F(ProbeTest, PipelinedCommandsBeyondTheCreditAreTraced) {
    // Credit 4: three answers may be unread when a pipelined command comes, not four.
    auto exceeded = [&] {
        int n = 0;
        for (const auto& r : probe.Trace()) n += r.event == TraceRecord::CreditExceeded;
        return n;
    };
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(a.Send({0x00FD, 0, 1, 0}, 1));
    EXPECT_EQ(exceeded(), 0);
    ASSERT_TRUE(a.Send({0x00FD, 0, 1, 0}, 1));
    EXPECT_EQ(exceeded(), 1);
    // Going over the credit adds a trace record, but the fourth command is still answered. With
    // all answers read, the next command adds no record, so the running count stays 1.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(StatusOf(a.Piece()), 0);  // all served
    ASSERT_TRUE(a.Send({0x00FD, 0, 1, 0}, 1));
    EXPECT_EQ(exceeded(), 1);
}

TEST_F(ProbeTest, BrokenFramingIsAnsweredAndTraced) {
    // Built by hand, since Send makes proper frames. The length 6 agrees with the 20 bytes, 14 of
    // header and 6 of piece, so byte 3 is what the probe must object to.
    std::vector<std::uint8_t> packet(20, 0);
    packet[2] = 4;
    packet[3] = 2;  // must be 1
    probebus::Put16(&packet[12], 6);
    ASSERT_TRUE(probe.Write(a.Connection(), packet));
    const auto answer = a.Packet(100);
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)[2], 4);
    EXPECT_EQ(Get16(&(*answer)[14]), 0x30FF);
    EXPECT_EQ(probe.Trace().back().event, TraceRecord::ProtocolError);
}

TEST_F(ProbeTest, TraceRecordsCommandsAndModes) {
    probe.ClearTrace();
    ASSERT_FALSE(a.Exchange(ShortCommand(0x1D, 1000)).empty());
    EXPECT_TRUE(probe.SetMode(a.Connection(), 6, 1));
    EXPECT_TRUE(probe.SetMode(a.Connection(), 6, 0));
    const auto trace = probe.Trace();
    ASSERT_EQ(trace.size(), 3u);
    EXPECT_EQ(trace[0].event, TraceRecord::Command);
    EXPECT_EQ(trace[0].instance, 1);
    EXPECT_EQ(trace[0].quorId, a.quorId);
    EXPECT_EQ(trace[0].word, 0x5F);
    EXPECT_EQ(trace[0].sub, 0x1Du);
    EXPECT_EQ(trace[0].length, 22u);
    EXPECT_EQ(trace[0].answerLength, 22u);
    EXPECT_EQ(trace[1].event, TraceRecord::Mode);
    EXPECT_EQ(trace[1].mode, 6);
    EXPECT_EQ(trace[2].value, 0);
    EXPECT_LE(trace[0].timeMs, trace[2].timeMs);
    // The trace survives its JSON form unchanged.
    const auto back = control::TraceFromJson(control::TraceToJson(trace[0]));
    EXPECT_EQ(back.sub, trace[0].sub);
    EXPECT_EQ(back.answerLength, trace[0].answerLength);
}

TEST_F(ProbeTest, ReleaseFreesTheQuorIdAndDropsItsWithheldAnswer) {
    Fault({{"action", "hold"}, {"word", 0x83}});
    ASSERT_TRUE(a.Send(kVersionQuery));
    ASSERT_TRUE(a.Send({0x8B, 0}));
    // Cancelling after the release finds no held answer to end. Id 1 is free again, so b gets it
    // as the lowest.
    ASSERT_TRUE(a.Send({0x89, 0}));
    EXPECT_FALSE(a.Packet(50));
    ProbeSession b(probe, 2);
    EXPECT_EQ(b.Acquire(), 1);
}

TEST_F(ProbeTest, ReservationWaitsForTheHolderToRelease) {
    ProbeSession b(probe, 2);
    ASSERT_TRUE(probe.SetMode(a.Connection(), 6, 1));
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        probe.SetMode(a.Connection(), 6, 0);
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(probe.SetMode(b.Connection(), 6, 1));
    // The bound is below the 50 ms sleep because the releasing thread may have begun it before
    // start was taken.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));
    release.join();
}

}  // namespace
