/*
 * Drives the link's clock commands against a scripted probe library and checks the frequencies
 * that leave in 5F/1D packets. A test lends the buffer, scripts the answers it depends on and,
 * where needed, attaches a chain that reports itself changed; then it calls the link and reads
 * back the recorded packets. Answers have to be scripted before the command runs, since the fake
 * replies during the call.
 */
#include <gtest/gtest.h>

#include "probe_link_fixture.h"

namespace {

// A chain that measures differently at every frequency.
class ChangingChain : public IChainClock {
public:
    std::uint32_t GetMaxTCKFrequency() override { return 4000000; }
    bool IsChainUnchanged() override { return false; }
};

class ClockCommands : public ProbeLinkTest {
protected:
    std::vector<std::uint32_t> FrequenciesSent() const {
        std::vector<std::uint32_t> hz;
        // The frequency follows the 2-byte command word and the 4-byte sub-command, hence offset
        // 6.
        for (const auto& c : fake.CallsNamed("5F/1D")) hz.push_back(GetU32(c.packet.data(), 6));
        return hz;
    }
    void ForcedOutput(std::uint32_t v) {
        fake.On(0x5F, 0x88, [v](const FakeQuordll::Call&, std::uint8_t* a) {
            PutU32(a, 6, v);
            return 0;
        });
    }
    ChangingChain chain;
};

TEST_F(ClockCommands, InitialisingTreatsOldFirmwareAsSuccessAndStartsAtTenKilohertz) {
    LendBuffer();
    // A plain Send gives 0x8000 back as 20480; initialising takes it as success and goes on to set
    // 10 kHz.
    fake.On(0x5F, 0x175, FakeQuordll::Status(0x8000));
    link->Clock().mode = 2;
    EXPECT_EQ(link->InitJtagClock(), 0);
    EXPECT_EQ(FrequenciesSent(), std::vector<std::uint32_t>{10000});
    EXPECT_EQ(link->Clock().mode, 8u);
    EXPECT_EQ(link->Clock().lowSpeedKhz, 10u);
    fake.On(0x5F, 0x175, FakeQuordll::Status(0x3035));
    EXPECT_EQ(link->InitJtagClock(), 53);
}

TEST_F(ClockCommands, FallBackStepsDownUntilTheClockIsGivenUp) {
    LendBuffer();
    link->SetChainClock(&chain);
    ForcedOutput(1);
    std::uint32_t hz = 300000;
    EXPECT_EQ(link->SetClockWithFallback(&hz), 2035);
    const auto sent = FrequenciesSent();
    // 300, 200 and 100 kHz, then nine steps in each of four decades: 90 to 10 kHz, 9 to 1 kHz, 900
    // to 100 Hz and 90 to 10 Hz.
    ASSERT_EQ(sent.size(), 3u + 9 + 9 + 9 + 9);
    EXPECT_EQ(sent.front(), 300000u);
    EXPECT_EQ(sent[3], 90000u);
    EXPECT_EQ(sent.back(), 10u);
}

TEST_F(ClockCommands, WithoutForcedOutputTheClockIsSetOnce) {
    LendBuffer();
    link->SetChainClock(&chain);
    // The chain still reports a change here, so it is the zero answer that keeps the link from
    // stepping down.
    ForcedOutput(0);
    std::uint32_t hz = 300000;
    EXPECT_EQ(link->SetClockWithFallback(&hz), 0);
    EXPECT_EQ(FrequenciesSent(), std::vector<std::uint32_t>{300000});
}

TEST_F(ClockCommands, TableFromTheProbeAndClockByName) {
    LendBuffer();
    EXPECT_EQ(link->GetClockName(), "10kHz") << "empty table: nothing asked";
    EXPECT_TRUE(fake.calls.empty());
    fake.On(0x5F, 0x05, [](const FakeQuordll::Call& c, std::uint8_t* a) {
        const std::uint32_t asked = GetU32(c.packet.data(), 6);
        const std::uint32_t value = asked == 0xFFFFFFFF ? 0 : asked == 16 ? 16 : 5000000;
        const std::uint32_t next = asked == 0xFFFFFFFF ? 16 : asked == 16 ? 3 : 0xFFFFFFFF;
        PutU32(a, 6, value);
        PutU32(a, 10, next);
        return 0;
    });
    ASSERT_EQ(link->BuildClockTable(), 0);
    ASSERT_EQ(link->Clock().table.size(), 2u);
    EXPECT_EQ(link->Clock().table[1].name, "5.00MHz");
    link->SetChainClock(&chain);
    EXPECT_EQ(link->SetClockByName("5.00MHz", true), 0);
    EXPECT_EQ(FrequenciesSent().back(), 5000000u);
    EXPECT_EQ(link->SetClockByName("nothing of that name", true), 0);
    EXPECT_EQ(FrequenciesSent().back(), 4000000u) << "the automatic choice: the chain's limit";
    fake.On(0x5F, 0x1E, [](const FakeQuordll::Call&, std::uint8_t* a) {
        PutU32(a, 6, 5000000);
        return 0;
    });
    // The name follows the frequency the probe reports, although the choice made just before was
    // the automatic one.
    EXPECT_EQ(link->GetClockName(), "5.00MHz");
}

}  // namespace
