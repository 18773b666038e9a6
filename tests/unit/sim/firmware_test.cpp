/*
 * Sends framed commands to a simulated probe in the same process and checks the fields of its
 * answers by byte offset, status word first. Two sessions share the fixture's probe, so a test can
 * change state through one and see it through the other. A transfer needs its start word first,
 * then data blocks, then an end word. Tests that need other settings build a probe of their own.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sim/probe.h"
#include "unit/sim/probe_session.h"

using probebus::Get16;
using probebus::Get32;

namespace {

// For text fields that may lack a terminating zero: strnlen stops at the end of the piece at the
// latest, and an offset at or beyond that end gives an empty string.
std::string TextAt(const std::vector<std::uint8_t>& piece, std::size_t at) {
    if (at >= piece.size()) return {};
    return std::string(reinterpret_cast<const char*>(&piece[at]),
                       strnlen(reinterpret_cast<const char*>(&piece[at]), piece.size() - at));
}

class FirmwareTest : public ::testing::Test {
protected:
    // The order fixes the ids the tests rely on: the lowest free one is handed out, so a holds
    // QuorId 1 and b holds QuorId 2.
    FirmwareTest() : probe(Config(), nullptr), a(probe, 1), b(probe, 2) {
        a.Acquire();
        b.Acquire();
    }
    static ProbeConfig Config() {
        ProbeConfig c;
        c.serial = "SIM0042";
        c.clocks = {{16, 16}, {0, 10000000}, {1, 10000000}, {8, 8}};
        return c;
    }
    // Returns the answer to the end word for the caller to check; the start and the blocks are
    // checked here. The start word is cut to its low byte, so it must be below 0x100.
    std::vector<std::uint8_t> Transfer(ProbeSession& s, std::uint16_t start,
                                       const std::vector<std::vector<std::uint8_t>>& blocks) {
        EXPECT_EQ(StatusOf(s.Exchange({static_cast<std::uint8_t>(start), 0, 0, 0})), 0);
        for (const auto& block : blocks) EXPECT_EQ(StatusOf(s.Exchange(block)), 0);
        return s.Exchange({0, 0});
    }
    // Ten bytes of header come before the data: the word 1, the address at offset 2 and the data
    // length at offset 6, so n = 16 makes a block of 26 bytes.
    static std::vector<std::uint8_t> ProgramBlock(std::uint32_t address, std::size_t n) {
        std::vector<std::uint8_t> d(10 + n, 0xA5);
        probebus::Put16(&d[0], 1);
        probebus::Put32(&d[2], address);
        probebus::Put32(&d[6], static_cast<std::uint32_t>(n));
        return d;
    }

    // Declared before the sessions, which detach from it in their destructors: members are
    // destroyed in reverse order, so the probe outlives them.
    SimProbe probe;
    ProbeSession a, b;
};

TEST_F(FirmwareTest, ClockListIsWalkedFromIndexMinusOne) {
    struct Step {
        std::uint32_t asked, value, next;
    };
    // The next field of one answer is the index asked for in the following step: 0xFFFFFFFF leads
    // to 16, then come 0, 1 and 8, which ends the walk. Index 5 is not listed: both fields are
    // 0xFFFFFFFF, yet the status is 0.
    const Step steps[] = {{0xFFFFFFFF, 0xFFFFFFFF, 16}, {16, 16, 0}, {0, 10000000, 1},
                          {1, 10000000, 8},             {8, 8, 0xFFFFFFFF}, {5, 0xFFFFFFFF, 0xFFFFFFFF}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.asked);
        const auto piece = a.Exchange(ShortCommand(0x05, s.asked));
        ASSERT_EQ(piece.size(), 22u);
        EXPECT_EQ(StatusOf(piece), 0);
        EXPECT_EQ(Get32(&piece[2]), 0x05u);
        EXPECT_EQ(Get32(&piece[6]), s.value);
        EXPECT_EQ(Get32(&piece[10]), s.next);
    }
}

TEST_F(FirmwareTest, ShortCommandsAnswerTheirValues) {
    EXPECT_EQ(StatusOf(a.Exchange(ShortCommand(0x1D, 250000))), 0);
    EXPECT_EQ(Get32(&a.Exchange(ShortCommand(0x1E))[6]), 250000u);
    EXPECT_EQ(StatusOf(a.Exchange(ShortCommand(0x1D, 0))), 0x3008);
    EXPECT_EQ(Get32(&a.Exchange(ShortCommand(0x1E))[6]), 250000u);

    EXPECT_EQ(TextAt(a.Exchange(ShortCommand(0xE4)), 6), "SIM0042");
    EXPECT_EQ(TextAt(a.Exchange(ShortCommand(0x171, 1, 1)), 6), "2.50");
    EXPECT_EQ(TextAt(a.Exchange(ShortCommand(0x171, 2, 2)), 6), "20240131");
    EXPECT_EQ(StatusOf(a.Exchange(ShortCommand(0x171, 3, 1))), 0x3008);

    EXPECT_EQ(StatusOf(a.Exchange(ShortCommand(0x16A, 1))), 0);
    EXPECT_EQ(Get32(&a.Exchange(ShortCommand(0x16B))[6]), 1u);
    EXPECT_EQ(Get32(&a.Exchange(ShortCommand(0x88))[6]), 0u);
    EXPECT_EQ(StatusOf(a.Exchange(ShortCommand(0xF7, 1))), 0);
    EXPECT_EQ(Get32(&a.Exchange(ShortCommand(0x88))[6]), 1u);

    EXPECT_EQ(StatusOf(a.Exchange(ShortCommand(0x1234))), 0x8000);
    const auto unknown = a.Exchange({0x77, 0x00});
    EXPECT_EQ(StatusOf(unknown), 0x8000);
    EXPECT_EQ(Get16(&unknown[2]), 0x77);
}

TEST_F(FirmwareTest, OldFirmwareRefusesTheScanModeCommand) {
    ProbeConfig config;
    config.scanModeSupported = false;
    SimProbe old(config, nullptr);
    ProbeSession s(old);
    s.Acquire();
    EXPECT_EQ(StatusOf(s.Exchange(ShortCommand(0x175, 1))), 0x8000);
}

TEST_F(FirmwareTest, ReadinessComesAfterTheConfiguredNumberOfQueries) {
    // The number counts the queries answered not ready: 2 gives 0, 0, 1, 1, and with -1 none of
    // the four finds it ready. Each round builds a new probe, so the count starts afresh.
    for (const int after : {0, 2, -1}) {
        SCOPED_TRACE(after);
        ProbeConfig config;
        config.readyAfterQueries = after;
        SimProbe slow(config, nullptr);
        ProbeSession s(slow);
        s.Acquire();
        std::vector<int> ready;
        for (int i = 0; i < 4; ++i) ready.push_back(Get16(&s.Exchange(Family(0x11, 1))[4]));
        const std::vector<int> expected = after == 0   ? std::vector<int>{1, 1, 1, 1}
                                          : after == 2 ? std::vector<int>{0, 0, 1, 1}
                                                       : std::vector<int>{0, 0, 0, 0};
        EXPECT_EQ(ready, expected);
    }
}

TEST_F(FirmwareTest, QuorIdsAreHandedOutLowestFirstUntilTheTableIsFull) {
    EXPECT_EQ(a.quorId, 1);
    EXPECT_EQ(b.quorId, 2);
    ProbeSession c(probe, 3);
    // One session takes six ids: Acquire asks under QuorId 0 and overwrites the id it held without
    // releasing it. With 1 and 2 held by a and b, 8 is the last.
    for (int id = 3; id <= 8; ++id) EXPECT_EQ(c.Acquire(), id);
    c.quorId = 0;
    EXPECT_EQ(StatusOf(c.Exchange({0x8A, 0})), 0x8A41);
    // The system QuorId is not counted in the table.
    c.quorId = 0xF000;
    const auto system = c.Exchange({0x8F, 0});
    EXPECT_EQ(Get16(&system[2]), 0xF001);
    EXPECT_EQ(Get16(&a.Exchange(Family(0, 1))[38]), 8);
}

// The state goes from 0 to 1 with the first 0x80 transfer and to 2 with 0x84. It belongs to the
// probe, so a reads 2 although b sent the start.
TEST_F(FirmwareTest, ProgramStateFollowsDownloadsAndStart) {
    auto head = a.Exchange(Family(0x11, 1));
    EXPECT_EQ(Get16(&head[2]), 0);  // a0: state
    EXPECT_EQ(Get16(&head[4]), 1);  // a1: ready

    // Common program: state 0 -> 1. The version is reported from then on.
    EXPECT_EQ(TextAt(a.Exchange({0x83, 0}), 2 + 112), "");
    EXPECT_EQ(StatusOf(Transfer(a, 0x80, {ProgramBlock(0x1000, 16)})), 0);
    EXPECT_EQ(Get16(&a.Exchange(Family(0x11, 1))[2]), 1);
    EXPECT_EQ(TextAt(a.Exchange({0x83, 0}), 2 + 112), "2.50");

    // Main program of QuorId 1 after 0x21: the QuorId gets the program's name.
    EXPECT_EQ(StatusOf(a.Exchange(Family(0x21))), 0);
    EXPECT_EQ(StatusOf(Transfer(a, 0x80, {ProgramBlock(0x8000, 32)})), 0);
    EXPECT_EQ(TextAt(a.Exchange({0x83, 0}), 2 + 144), "KORUMAIN.ECP");

    // QuorId 2 walks the table: entry 1 is in use and, between 0x41 and 0x42, 0x83 names
    // that entry's programs; outside, its own (none).
    head = b.Exchange(Family(0, 1));
    EXPECT_EQ(Get16(&head[38]), 2);  // in use
    EXPECT_EQ(Get16(&head[40]), 2);  // highest
    EXPECT_EQ(Get16(&b.Exchange(Family(0x23, 1, 1))[34]), 1);
    EXPECT_EQ(Get16(&b.Exchange(Family(0x23, 1, 5))[34]), 0);
    // Entry 1 is asked for again so that it, not the free entry 5, is the latest asked for when
    // 0x41 comes.
    EXPECT_EQ(Get16(&b.Exchange(Family(0x23, 1, 1))[34]), 1);
    EXPECT_EQ(StatusOf(b.Exchange(Family(0x41))), 0);
    EXPECT_EQ(TextAt(b.Exchange({0x83, 0}), 2 + 144), "KORUMAIN.ECP");
    EXPECT_EQ(StatusOf(b.Exchange(Family(0x42))), 0);
    EXPECT_EQ(TextAt(b.Exchange({0x83, 0}), 2 + 144), "");

    EXPECT_EQ(b.Exchange({0x84, 0}).size(), 4u);
    EXPECT_EQ(probe.ProgramState(), 2);
    EXPECT_EQ(Get16(&a.Exchange(Family(0x11, 1))[2]), 2);
}

TEST_F(FirmwareTest, BridgeStyleEntryQueryTellsWhichQuorIdsAreInUse) {
    // The last word picks the QuorId asked about: 2 is held by b and gives 1 at offset 64, while 7
    // is nobody's and gives 0xF.
    const auto used = a.Exchange(Family(0, 2, 0, 2));
    EXPECT_EQ(Get16(&used[22]), 2);
    EXPECT_EQ(Get16(&used[64]), 1);
    EXPECT_EQ(Get16(&a.Exchange(Family(0, 2, 0, 7))[64]), 0xF);
}

TEST_F(FirmwareTest, TransfersKeepTheirBlocksAndSpdTextsAreReported) {
    EXPECT_EQ(StatusOf(Transfer(a, 0x80, {ProgramBlock(0x1000, 4096), ProgramBlock(0x2000, 4096),
                                          ProgramBlock(0x3000, 1808)})),
              0);
    // Unlike a program block this one has no address, so its data starts at offset 6. Texts at 16
    // and 32 of the data come back at 18 and 34 of the 0x87 record, behind its status word.
    std::vector<std::uint8_t> spd(6 + 64, 0);
    probebus::Put16(&spd[0], 1);
    probebus::Put32(&spd[2], 64);
    std::memcpy(&spd[6 + 16], "TEXT-ONE", 8);
    std::memcpy(&spd[6 + 32], "TEXT-TWO", 8);
    EXPECT_EQ(StatusOf(Transfer(a, 0x8D, {spd})), 0);

    const auto transfers = probe.Transfers();
    ASSERT_EQ(transfers.size(), 2u);
    ASSERT_EQ(transfers[0].blocks.size(), 3u);
    EXPECT_EQ(transfers[0].blocks[2].first, 0x3000u);
    EXPECT_EQ(transfers[0].blocks[2].second.size(), 1808u);
    EXPECT_EQ(transfers[1].kind, ::Transfer::Spd);

    const auto record = a.Exchange({0x87, 0});
    ASSERT_EQ(record.size(), 194u);
    EXPECT_EQ(TextAt(record, 2), "KORUSPD.SPD");
    EXPECT_EQ(TextAt(record, 18), "TEXT-ONE");
    EXPECT_EQ(TextAt(record, 34), "TEXT-TWO");
}

TEST_F(FirmwareTest, TransferCommandsOutsideATransferAreProtocolErrors) {
    EXPECT_EQ(StatusOf(a.Exchange(ProgramBlock(0x1000, 16))), 0x30FF);
    EXPECT_EQ(StatusOf(a.Exchange({0, 0})), 0x30FF);
    EXPECT_EQ(StatusOf(a.Exchange({0x80, 0})), 0);
    // A block of 4096 data bytes is accepted, as the transfer test shows; one more is refused even
    // with a transfer open.
    EXPECT_EQ(StatusOf(a.Exchange(ProgramBlock(0x1000, 4097))), 0x30FF);
}

TEST_F(FirmwareTest, Type3NoticesAnswerTheCredit) {
    auto notice = Family('b', 1);
    const auto answer = a.Exchange(notice);
    ASSERT_EQ(answer.size(), 70u);
    EXPECT_EQ(StatusOf(answer), 0);
    EXPECT_EQ(Get16(&answer[52]), 4);
    EXPECT_EQ(StatusOf(a.Exchange(Family('a', 1))), 0);
}

}  // namespace
