// Bridges and the traffic monitor between processes: a server process on the simulated probe,
// a client process that reaches the probe through it, a monitoring process, and what each
// sees when another one dies.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/program_process.h"
#include "support/sim/sim_fixture.h"

namespace {

constexpr auto kGiveUpBound = std::chrono::seconds(3);

// A bridge_peer process with its standard input and output joined to the test.
class BridgeProcess : public ProgramProcess {
public:
    explicit BridgeProcess(const std::vector<std::string>& args)
        : ProgramProcess("bridge_peer", args, {.input = true, .output = true})
    {
    }
};

bool Contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Waits until the monitor has printed the line.
bool Sees(BridgeProcess& monitor, const std::string& line)
{
    for (int i = 0; i < 200; ++i) {
        if (Contains(monitor.Lines(), line)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::size_t CommandsSeen(SimProbe& probe, std::uint32_t sub)
{
    const auto trace = probe.Trace();
    return static_cast<std::size_t>(std::count_if(trace.begin(), trace.end(), [&](const auto& r) {
        return r.event == TraceRecord::Command && r.word == 0x5F && r.sub == sub;
    }));
}

}  // namespace

class QuordllBridgeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("KELMORA_QUORDLL_NAMESPACE", ("br" + std::to_string(getpid())).c_str(), 1);
    }
    void SetUp() override { m_sim.AddProbe(UsbProbe("SIM0001", 0)); }

    // A bridge server on the probe and a client of it.
    void StartServerAndClient(const std::string& name)
    {
        m_server = std::make_unique<BridgeProcess>(std::vector<std::string> {"server", name});
        ASSERT_EQ(m_server->NextLine(), "serving");
        m_client = std::make_unique<BridgeProcess>(std::vector<std::string> {"client", name});
        ASSERT_EQ(m_client->NextLine(), "open 0 14");
    }
    std::string Command(const std::string& sub)
    {
        m_client->WriteLine("cmd " + sub);
        return m_client->NextLine();
    }

    SimFixture m_sim;
    std::unique_ptr<BridgeProcess> m_server;
    std::unique_ptr<BridgeProcess> m_client;
};

TEST_F(QuordllBridgeTest, ClientCommandsRunThroughTheServerAndTheMonitorSeesAndAltersThem)
{
    StartServerAndClient("bench one");
    EXPECT_EQ(Command("0x19"), "result 0x0 sub 0x19");
    // On the probe the command came from the server's instance, under the server's QuorId.
    const auto trace = m_sim.Probe(0).Trace();
    const auto bridged = std::find_if(trace.begin(), trace.end(), [](const auto& r) {
        return r.event == TraceRecord::Command && r.word == 0x5F && r.sub == 0x19;
    });
    ASSERT_NE(bridged, trace.end());
    EXPECT_EQ(bridged->quorId, 1);

    {
        BridgeProcess observer({"monitor", "1"});
        ASSERT_EQ(observer.NextLine(), "monitoring");
        EXPECT_EQ(Command("0x1c"), "result 0x0 sub 0x1c");
        // The client's own command and answer (kind 14, no QuorId of its own), and the same
        // command as the server sent it on the probe's transport under its QuorId.
        EXPECT_TRUE(Sees(observer, "record 14 0 65535 22 5f001c0000000000"));
        EXPECT_TRUE(Sees(observer, "record 12 0 1 22 5f001c0000000000"));
        EXPECT_TRUE(Sees(observer, "record 12 1 1 22 00001c0000000000"));
        EXPECT_TRUE(Sees(observer, "record 14 1 65535 22 00001c0000000000"));
    }
    {
        BridgeProcess changer({"monitor", "2"});
        ASSERT_EQ(changer.NextLine(), "monitoring");
        EXPECT_EQ(Command("0x1c"), "result 0x0 sub 0x7e00001c");
    }
}

TEST_F(QuordllBridgeTest, MonitorKilledWhileAlteringStallsNobody)
{
    StartServerAndClient("bench two");
    BridgeProcess changer({"monitor", "2"});
    ASSERT_EQ(changer.NextLine(), "monitoring");
    EXPECT_EQ(Command("0x19"), "result 0x0 sub 0x7e000019");
    changer.Kill();
    m_client->WriteLine("cmd 0x19");
    EXPECT_EQ(m_client->NextLine(kGiveUpBound), "result 0x0 sub 0x19");
    // The server process talks to the probe again without a monitor in the way.
    EXPECT_EQ(Command("0x1c"), "result 0x0 sub 0x1c");
}

TEST_F(QuordllBridgeTest, ServerKilledDuringARequestFailsTheClientWithinABound)
{
    constexpr std::uint32_t kHeldSub = 0x18;
    StartServerAndClient("bench three");
    m_sim.Control({{"op", "fault"}, {"action", "never"}, {"word", 0x5F}, {"sub", kHeldSub}});
    m_client->WriteLine("cmd 0x18");
    for (int i = 0; i < 300 && CommandsSeen(m_sim.Probe(0), kHeldSub) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(CommandsSeen(m_sim.Probe(0), kHeldSub), 1u);
    EXPECT_EQ(m_client->NextLine(std::chrono::milliseconds(300)), "");  // still waiting
    m_server->Kill();
    EXPECT_EQ(m_client->NextLine(kGiveUpBound), "result 0xffff sub 0x18");
    // Without a server every request fails at once.
    EXPECT_EQ(Command("0x19"), "result 0xffff sub 0x19");
}
