/*
 * Checks how the link builds command packets, reads the answers and turns status words into its
 * own results. The fixture's fake library records what is sent, and a responder set for a command
 * word and sub-command writes the answer bytes. Two ways of sending show up: commands that go
 * through Send have their answer status mapped, while direct commands and library errors of a scan
 * pass through as they are, apart from the cancel code. One busy flag covers both, so a command
 * started from inside a responder is turned away with 53. Outputs belong to the caller and stay
 * untouched when a command fails.
 */
#include <gtest/gtest.h>

#include "probe_link_fixture.h"

namespace {

using Trace = std::vector<std::string>;

// Send operations and what the link keeps of their answers.
TEST_F(ProbeLinkTest, SendMapsTheAnswerStatusAndSendBeginAcceptsTwo) {
    const struct {
        const char* name;
        std::uint16_t status;
        // Expected results of Send and SendBegin; they differ for status 2 alone, which SendBegin
        // takes as success.
        int send, begin;
    } cases[] = {{"Ok", 0, 0, 0},
                 {"Two", 2, 2, 0},
                 {"LibraryInUse", 0x3035, 53, 53},
                 {"NotSupported", 0x8000, 20480, 20480},
                 {"Status3000", 0x3000, 0x3000, 0x3000}};
    std::uint8_t* buffer = nullptr;
    fake.GetBlf(&buffer);
    CQUOR2Open params = Parameters(ProbeRecord(0, "SIM0001"));
    ASSERT_EQ(link->Connect(params), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto answer = [&c](const FakeQuordll::Call&, std::uint8_t* a) {
            PutU16(a, 0, c.status);
            PutU16(a, 2, 0x1234);
            return 0;
        };
        fake.On(0x77, answer);
        PutU16(buffer, 0, 0x77);
        EXPECT_EQ(link->Send(2), c.send);
        // The cursor stands behind the status and the detail word, two bytes each, ready for the
        // answer's data.
        EXPECT_EQ(link->Buffer().Cursor(), 4u);
        EXPECT_EQ(link->AnswerDetail(), 0x1234);
        EXPECT_EQ(link->LastCommandWord(), 0x77);
        PutU16(buffer, 0, 0x77);
        EXPECT_EQ(link->SendBegin(2), c.begin);
    }
    fake.On(0x77, [](const FakeQuordll::Call&, std::uint8_t*) { return 0xFFFD; });
    PutU16(buffer, 0, 0x77);
    EXPECT_EQ(link->Send(2), 0x4FFE) << "a cancelled command";
}

TEST_F(ProbeLinkTest, QuorIdQueryIsFourteenBytesFromTheStartAndLeavesTheCursorAt68) {
    CQUOR2Open params = Parameters(ProbeRecord(0, "SIM0001"));
    ASSERT_EQ(link->Connect(params), 0);
    fake.ClearCalls();
    CQUOR2TesselQUORID record(0, 1, 0, 0, 0, 0);
    ASSERT_EQ(link->QueryQuorId(record), 0);
    ASSERT_EQ(fake.calls.size(), 1u);
    const auto& call = fake.calls[0];
    EXPECT_EQ(call.offset, 0u);
    EXPECT_EQ(call.sndLen, 14);
    EXPECT_EQ(call.rcvLen, 70);
    // The 1 given as the record's second value leaves at packet offset 4.
    EXPECT_EQ(GetU16(call.packet.data(), 4), 1);
    EXPECT_EQ(record.e[2], 1) << "the QuorIds in use, from answer offset 38";
    EXPECT_EQ(link->Buffer().Cursor(), 68u);
}

TEST_F(ProbeLinkTest, SerialNumberOfElevenCharactersIsCopiedTwelveGiveAnEmptyText) {
    const struct {
        const char* answer;
        const char* serial;
    } cases[] = {{"ABCDEFGHIJK", "ABCDEFGHIJK"},
                 {"ABCDEFGHIJKL", ""},
                 {"ABCDEFGHIJKLMNOPQRS", ""},
                 {"", "prior"}};
    LendBuffer();  // lends the buffer
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        serials[0] = c.answer;
        fake.selectedConnection = 0;
        // Eleven characters and the terminator fill the 12 bytes. A twelfth character would leave
        // no room for the terminator, so the result is an empty text and not a cut one. An empty
        // answer leaves the caller's text alone.
        char out[12] = "prior";
        EXPECT_EQ(link->GetSerialNumber(out), 0);
        EXPECT_STREQ(out, c.serial);
    }
    const auto calls = fake.CallsNamed("5F/E4");
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().sndLen, 8);
    EXPECT_EQ(calls.back().rcvLen, 22);
    EXPECT_EQ(GetU16(calls.back().packet.data(), 6), 0) << "bytes 6..7 are sent as zero";
}

TEST_F(ProbeLinkTest, QuorIdThatNeverBecomesReadyGivesUpAfterFiftyTwoQueries) {
    LendBuffer();
    readyAfter = 1000;
    EXPECT_EQ(link->WaitQuorIdReady(), 53);
    EXPECT_EQ(fake.Count("8C/11"), 52u);
    EXPECT_EQ(pauses.size(), 52u);
    // Three more queries are answered as not ready, so the fourth one succeeds.
    readyAfter = readyQueries + 3;
    fake.ClearCalls();
    EXPECT_EQ(link->WaitQuorIdReady(), 0);
    EXPECT_EQ(fake.Count("8C/11"), 4u);
}

TEST_F(ProbeLinkTest, ProgramStateIsZeroForUnknownStatesAndFailedQueries) {
    LendBuffer();
    const struct {
        // State 3 is unknown and reads as 0. In the last case the answer does carry state 2, but
        // the failed status makes it count for nothing.
        int state;
        std::uint16_t status;
        int expected;
    } cases[] = {{1, 0, 1}, {2, 0, 2}, {3, 0, 0}, {2, 0x3035, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        fake.On(0x8C, 0x11, [&c](const FakeQuordll::Call&, std::uint8_t* a) {
            PutU16(a, 0, c.status);
            PutU16(a, 2, static_cast<std::uint16_t>(c.state));
            return c.status == 0 ? 0 : c.status;
        });
        EXPECT_EQ(link->GetProgramState(), c.expected);
    }
}

// A command started while another one is in progress (from the message pump) fails at once.
TEST_F(ProbeLinkTest, SecondCommandWhileOneIsInProgressFailsWith53) {
    LendBuffer();
    std::uint32_t forced = 77;
    int nested = -1;
    // The responder runs while the scan is still waiting for its answer, which is the moment a
    // message pump could start another command.
    fake.On(0xFE, [&](const FakeQuordll::Call&, std::uint8_t*) {
        nested = link->GetForcedOutput(&forced);
        return 0;
    });
    std::uint32_t ir[1] = {1}, dr[1] = {1};
    EXPECT_EQ(link->ScanIrDr(ir, 4, dr, 2, 0, 0, false), 0);
    EXPECT_EQ(nested, 53);
    EXPECT_EQ(forced, 77u);
    EXPECT_EQ(fake.Count("5F/88"), 0u);
    EXPECT_EQ(link->GetForcedOutput(&forced), 0) << "the flag is free again";
}

TEST_F(ProbeLinkTest, VersionQueryWhileBusyReturnsTheBusyCodeNotTheCache) {
    LendBuffer();
    runningVersion = "2.50";
    // Fills the cache first: a nested query that looked there before testing the busy flag would
    // return 0 and overwrite the 'Z'.
    ASSERT_EQ(link->GetEcpVersion(nullptr), 0);  // the cache now holds 2.50
    int nested = -1;
    CQUOR2ECPVer version;
    version.body[112] = 'Z';
    fake.On(0xFE, [&](const FakeQuordll::Call&, std::uint8_t*) {
        nested = link->GetEcpVersion(&version);
        return 0;
    });
    std::uint32_t ir[1] = {1}, dr[1] = {1};
    EXPECT_EQ(link->ScanIrDr(ir, 4, dr, 2, 0, 0, false), 0);
    EXPECT_EQ(nested, 53);
    EXPECT_EQ(version.body[112], 'Z') << "the caller's record is not touched";
    EXPECT_EQ(fake.Count("83"), 1u);
}

TEST_F(ProbeLinkTest, ScanTooLargeForTheBufferIsRefusedBeforeAnythingIsWritten) {
    LendBuffer();
    // The fill pattern makes a stray write visible; the first and last of the 4352 bytes are
    // checked below.
    std::memset(fake.Buffer(), 0xEE, 4352);
    std::vector<std::uint32_t> ir(1100, 0), dr(1100, 0);
    EXPECT_EQ(link->ScanIrDr(ir.data(), 17000, dr.data(), 17000, 1, 17, false),
              probe_code::kScanTooLarge);
    EXPECT_EQ(link->ScanDr(dr.data(), 34700, 0, 0, true), probe_code::kScanTooLarge);
    // A scan of zero bits is refused with the same code as one that is too long.
    EXPECT_EQ(link->ScanIr(ir.data(), 0, 0, 0, false), probe_code::kScanTooLarge);
    EXPECT_TRUE(fake.calls.empty());
    EXPECT_EQ(fake.Buffer()[0], 0xEE);
    EXPECT_EQ(fake.Buffer()[4351], 0xEE);
    EXPECT_FALSE(link->IsBusy());
}

// The scripted probe answers a scan with its TDI bits as TDO, so the captured bits of a
// register read back its own TDI from the register's first captured position.
class ScanAnswer {
public:
    // The answer depends on the cycle number alone, not on the bits sent. The cycle count is read
    // from packet offset 18, and the TDO bits start at answer byte 34, lowest bit first.
    static int Loopback(const FakeQuordll::Call& c, std::uint8_t* a) {
        // TDO bit p := p % 3 == 0, a pattern whose window shows any off-by-one.
        const std::uint32_t cycles = GetU32(c.packet.data(), 18);
        for (std::uint32_t p = 0; p < cycles; ++p)
            if (p % 3 == 0) a[34 + p / 8] |= static_cast<std::uint8_t>(1u << (p % 8));
        return 0;
    }
    // Bit j of the result stands for cycle first + j. For first 4 and n 8 the cycles are 4 to 11;
    // 6 and 9 divide by 3, so bits 2 and 5 are set, 0x24. Starting one cycle later would give
    // 0x92. The result is one 32-bit word, so n may be at most 32.
    static std::uint32_t Expected(std::uint32_t first, std::uint32_t n) {
        std::uint32_t w = 0;
        for (std::uint32_t j = 0; j < n; ++j)
            if ((first + j) % 3 == 0) w |= 1u << j;
        return w;
    }
};

TEST_F(ProbeLinkTest, ScansReadTheCapturedBitsFromTheirFirstPositions) {
    LendBuffer();
    fake.On(0xFE, &ScanAnswer::Loopback);
    std::uint32_t ir[1] = {0xFF}, dr[1] = {0xF0};
    ASSERT_EQ(link->ScanIrDr(ir, 8, dr, 20, 1, 8, false), 0);
    EXPECT_EQ(ir[0], ScanAnswer::Expected(4, 8));
    EXPECT_EQ(dr[0], ScanAnswer::Expected(4 + 8 + 5, 20));
    const auto scan = fake.CallsNamed("FE").back();
    EXPECT_EQ(scan.sndLen, scan.rcvLen);
    // 39 cycles: 4 before the IR bits, 8 IR bits, 5 between the registers, 20 DR bits and the 2
    // left at the end. The DR bits therefore start at cycle 17.
    EXPECT_EQ(GetU32(scan.packet.data(), 18), 8u + 20 + 11);
    EXPECT_EQ(GetU32(scan.packet.data(), 22), 1u);
    EXPECT_EQ(link->Buffer().Cursor(), 4u);

    std::uint32_t bits[1] = {0};
    ASSERT_EQ(link->ScanIr(bits, 8, 0, 0, true), 0);
    // With the last argument true the IR bits start at cycle 10, six later than the 4 of the scan
    // above.
    EXPECT_EQ(bits[0], ScanAnswer::Expected(10, 8));
    ASSERT_EQ(link->ScanDr(bits, 7, 0, 0, false), 0);
    // A DR scan alone starts at cycle 3: cycles 3, 6 and 9 set bits 0, 3 and 6, which gives 0x49.
    EXPECT_EQ(bits[0], ScanAnswer::Expected(3, 7));
}

TEST_F(ProbeLinkTest, FailedScanKeepsTheTdiBitsAndReturnsLibraryErrorsUnmapped) {
    LendBuffer();
    std::uint32_t ir[1] = {0xA}, dr[1] = {0x5};
    fake.On(0xFE, FakeQuordll::Status(0x3035));
    // Send would turn the same 0x3035 into 53.
    EXPECT_EQ(link->ScanIrDr(ir, 4, dr, 4, 0, 0, false), 0x3035) << "quordll's result as it is";
    fake.On(0xFE, FakeQuordll::Status(1));
    EXPECT_EQ(link->ScanIrDr(ir, 4, dr, 4, 0, 0, false), 1) << "the answer status mapped";
    fake.On(0xFE, [](const FakeQuordll::Call&, std::uint8_t*) { return 0xFFFF; });
    EXPECT_EQ(link->ScanIrDr(ir, 4, dr, 4, 0, 0, false), 0xFFFF);
    EXPECT_EQ(ir[0], 0xAu);
    EXPECT_EQ(dr[0], 0x5u);
}

TEST_F(ProbeLinkTest, SendPathShortCommandsAskForTheirWholeAnswer) {
    LendBuffer();
    const std::uint32_t hz = 12345;
    const bool on = true;
    EXPECT_EQ(link->SetJtagClock(&hz), 0);
    EXPECT_EQ(link->SelectProduct(0xD001), 0);
    EXPECT_EQ(link->SetScanMode(&on), 0);
    EXPECT_EQ(link->ResetTap(), 0);
    const Trace expected = {"5F/1D", "5F/F2", "5F/175", "5F/2C"};
    ASSERT_EQ(fake.Trace(), expected);
    for (const auto& call : fake.calls) {
        SCOPED_TRACE(call.Name());
        EXPECT_EQ(call.offset, 0u);
        // The full 22 bytes are asked for even though these commands return no value to the
        // caller.
        EXPECT_EQ(call.rcvLen, 22);
    }
    EXPECT_EQ(GetU32(fake.calls[0].packet.data(), 6), 12345u);
    EXPECT_EQ(fake.calls[3].sndLen, 18);
    EXPECT_EQ(GetU32(fake.calls[3].packet.data(), 6), 6u);
    EXPECT_EQ(GetU32(fake.calls[3].packet.data(), 10), 0x1Fu);
}

TEST_F(ProbeLinkTest, DirectShortCommandsCopyValuesOnlyOnSuccess) {
    LendBuffer();
    fake.On(0x5F, 0x88, [](const FakeQuordll::Call&, std::uint8_t* a) {
        PutU32(a, 6, 1);
        return 0;
    });
    std::uint32_t v = 9;
    EXPECT_EQ(link->GetForcedOutput(&v), 0);
    EXPECT_EQ(v, 1u);
    fake.On(0x5F, 0x88, FakeQuordll::Status(0x3008));
    EXPECT_EQ(link->GetForcedOutput(&v), 0x3008) << "direct results are not mapped";
    EXPECT_EQ(v, 1u);
    const auto call = fake.CallsNamed("5F/88").back();
    EXPECT_EQ(call.sndLen, 6);
    // Ten bytes reach just to the end of the 32-bit value at answer offset 6.
    EXPECT_EQ(call.rcvLen, 10);
}

}  // namespace
