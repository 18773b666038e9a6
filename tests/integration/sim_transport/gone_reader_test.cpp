// A read of a connection whose process went away, as the bus server of the simulator sees it.
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <chrono>

#include "support/sim/sim_fixture.h"
#include "transports/bus.h"
#include "transports/message_socket.h"

namespace {

std::vector<std::uint8_t> ReadRequest(int waitMs) {
    std::vector<std::uint8_t> head(5, 0);
    head[0] = probebus::kOpRead;
    probebus::Put16(&head[1], 4352);
    probebus::Put16(&head[3], static_cast<std::uint32_t>(waitMs));
    return head;
}

}  // namespace

// The gone reader's read is pending first; with one in-pipe it would be served first. It must
// take nothing, so the answer reaches the live reader that asked for it.
TEST(SimGoneReaderTest, ReadOfAReaderThatWentAwayTakesNoAnswer) {
    SimFixture sim;
    sim.AddProbe(UsbProbe("GONE001", 0));
    const auto socketPath = probebus::ListSockets(sim.BusFolder(), probebus::kUsb).at(0);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        probebus::MessageSocket gone, live;
        ASSERT_TRUE(gone.ConnectUnix(socketPath));
        ASSERT_TRUE(live.ConnectUnix(socketPath));
        ASSERT_TRUE(gone.Send(ReadRequest(probebus::kPollMs)));
        // Its sending side ends: the process is going; what it would still receive is lost.
        shutdown(gone.Fd(), SHUT_WR);
        const std::vector<std::uint8_t> write = {probebus::kOpWrite};
        const auto acquire = FramedCommand(3, 0, 0, {0x8A, 0});
        ASSERT_TRUE(live.Send(write, acquire));
        std::vector<std::uint8_t> reply(probebus::kMaxMessage);
        long got = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (got <= 1 && std::chrono::steady_clock::now() < deadline) {
            ASSERT_TRUE(live.Send(ReadRequest(probebus::kPollMs)));
            got = live.Receive(reply, 5000);
            ASSERT_GE(got, 1);
        }
        ASSERT_GT(got, 1) << "the answer went to the reader that is gone";
        EXPECT_EQ(reply[1 + 2], 3) << "the answer of the live reader's command";
    }
}
