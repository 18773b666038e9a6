/*
 * Drives a simulator running in a process of its own through the client libraries, and checks its
 * answers down to the bit. The fixture starts the simulator in a bus folder, loads the USB library
 * and binds its functions; Exchange frames a command, sends it and hands back the answer's data,
 * from which the scan helpers pick the TDO bits. The control socket is a second way in, used to
 * read the trace and to inject pin levels and faults. A connection has to be selected before the
 * first exchange, and the quorId from the 0x8A answer addresses the later scans.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/paths.h"
#include "support/sim/scan_program.h"
#include "support/sim/sim_fixture.h"
#include "unit/transports/transport_api.h"

namespace sp = scanprogram;
using probebus::Get16;

namespace {

// A halyard-sim process with the three-device board, reached through the USB stand-in.
class SimProcessTest : public ::testing::Test {
protected:
    // The product id given here is the one GetProductId(0) is expected to return.
    SimProcessTest()
        : sim(bus.Folder(), {"--board", (TestDataDir() / "sim/three-devices.json").string(),
                             "--serial", "SIMP001", "--usb", "--product-id", "0xD00A"}),
          usb("libquorusb.so") {}
    // Runs before any member is destroyed, so the connection closes while the library and the
    // simulator process still exist.
    ~SimProcessTest() override { Close(); }

    // Empty both when the send is refused and when the answer is shorter than the 14 bytes ahead
    // of the data; an 18-byte answer yields its last 4.
    std::vector<std::uint8_t> Exchange(std::uint16_t quorId, const std::vector<std::uint8_t>& data) {
        const auto packet = Framed(2, 0, quorId, data);
        if (Snd(static_cast<int>(packet.size()), packet.data()) != 1) return {};
        const auto answer = ReadAnswer(Rcv);
        if (answer.size() < 14) return {};
        return {answer.begin() + 14, answer.end()};
    }
    // The probe link's TAP reset into Run-Test/Idle (short command 0x2C).
    static std::vector<std::uint8_t> ShortCommandData() {
        // The four fields fill 2 + 4 + 4 + 4 = 14 bytes; bytes 14 to 17 stay zero.
        std::vector<std::uint8_t> d(18, 0);
        probebus::Put16(&d[0], 0x5F);
        probebus::Put32(&d[2], 0x2C);
        probebus::Put32(&d[6], 6);
        probebus::Put32(&d[10], 0x1F);
        return d;
    }
    std::uint32_t Boundary(const std::vector<std::uint8_t>& piece) {
        return static_cast<std::uint32_t>(sp::ToValue(sp::Tdo(piece, sp::FirstDrBit(false), 6), 0, 6));
    }

    // The order of these members matters: sim takes its folder from bus, and the pointers are
    // bound through usb, so each must be built after what it uses.
    TestBus bus;
    SimProcess sim;
    TransportLibrary usb;
    std::uint32_t (*GetProductId)(int) = usb.Bind<std::uint32_t(int)>("QUORUSB_GetProductId");
    int (*SelConnectNo)(int) = usb.Bind<int(int)>("QUORUSB_SelConnectNo");
    int (*Close)() = usb.Bind<int()>("QUORUSB_Close");
    int (*Snd)(int, const std::uint8_t*) = usb.Bind<int(int, const std::uint8_t*)>("QUORUSB_SndToEcp");
    int (*Rcv)(std::uint16_t*, std::uint8_t*) =
        usb.Bind<int(std::uint16_t*, std::uint8_t*)>("QUORUSB_RcvFromEcp");
};

TEST_F(SimProcessTest, ScansTheBoardOfASimulatorProcessThroughTheUsbStandIn) {
    EXPECT_EQ(GetProductId(0), 0xD00Au);
    EXPECT_EQ(GetProductId(1), 0u);
    ASSERT_EQ(SelConnectNo(0), 1);
    const auto acquired = Exchange(0, Word(0x8A));
    ASSERT_EQ(acquired.size(), 4u);
    // The id sits in bytes 2 and 3 of the four; later exchanges carry it in their frame.
    const std::uint16_t quorId = Get16(&acquired[2]);

    const auto piece = Exchange(quorId, sp::Dr(sp::Repeat(true, 96), true));
    const auto tdo = sp::Tdo(piece, sp::FirstDrBit(true), 96);
    // The 96 bits split into three 32-bit values, at bit offsets 0, 32 and 64.
    EXPECT_EQ(sp::ToValue(tdo, 0, 32), 0x36363033u);
    EXPECT_EQ(sp::ToValue(tdo, 32, 32), 0x2525C0D5u);
    EXPECT_EQ(sp::ToValue(tdo, 64, 32), 0x14B2A093u);

    // The trace names this process and the commands in order.
    const auto trace = sim.Control().Trace();
    // One entry for each Exchange above; the product id queries and the selection leave none.
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace[0].word, 0x8A);
    EXPECT_EQ(trace[1].word, 0xFE);
    EXPECT_EQ(trace[1].sub, 0x0602u);
    EXPECT_EQ(trace[1].pid, getpid());
    EXPECT_EQ(trace[1].quorId, quorId);
}

TEST_F(SimProcessTest, BoardAndTransportFaultsAreInjectedThroughTheControlSocket) {
    ASSERT_EQ(SelConnectNo(0), 1);
    const std::uint16_t quorId = Get16(&Exchange(0, Word(0x8A)).at(2));
    const std::uint64_t sample = 1;
    // One instruction per device, each of value 1 at that device's own width: 8 + 5 + 4 = 17 bits.
    const auto ir = sp::Join({sp::Value(sample, 8), sp::Value(sample, 5), sp::Value(sample, 4)});
    ASSERT_EQ(Get16(Exchange(quorId, ShortCommandData()).data()), 0);
    ASSERT_EQ(Get16(Exchange(quorId, sp::Ir(ir)).data()), 0);
    auto reply = sim.Control().Request(
        {{"op", "board"}, {"action", "pin"}, {"pin", "U1.A"}, {"level", 1}});
    ASSERT_TRUE(reply["ok"]) << reply.dump();
    // Stream order U3.F, U2.D, U2.E, U1.A, ...: bit 3 is U1.A.
    EXPECT_TRUE((Boundary(Exchange(quorId, sp::Dr(sp::Repeat(false, 6)))) >> 3) & 1u);

    // 0xFE is the word a scan shows in the trace, so the next scan meets the fault and comes back
    // empty.
    reply = sim.Control().Request({{"op", "fault"}, {"action", "close"}, {"word", 0xFE}});
    ASSERT_TRUE(reply["ok"]) << reply.dump();
    EXPECT_TRUE(Exchange(quorId, sp::Dr(sp::Repeat(false, 6))).empty());
    std::uint16_t len = 4352;
    std::vector<std::uint8_t> buf(len);
    EXPECT_EQ(Rcv(&len, buf.data()), 0);
    // A new selection connects again.
    ASSERT_EQ(SelConnectNo(0), 1);
    // The quorId acquired before the fault still works on the new connection, and the fault does
    // not strike this scan.
    EXPECT_EQ(Get16(Exchange(quorId, sp::Dr(sp::Repeat(false, 6))).data()), 0);
}

TEST(SimNetworkProcessTest, NetworkProbeOfASimulatorProcessAnswersOverTcp) {
    TestBus bus;
    // Port 0 lets the system pick a free port, so the real one has to be asked for over the
    // control socket.
    SimProcess sim(bus.Folder(), {"--serial", "SIMN001", "--listen", "127.0.0.1:0"});
    const auto probes = sim.Control().Request({{"op", "probes"}});
    ASSERT_TRUE(probes["ok"]);
    // Set before the library is loaded and opened, so that it can find the port.
    ScopedEnv port("KELMORA_PROBE_PORT", std::to_string(probes["probes"][0]["port"].get<int>()));
    TransportLibrary sock("libquorsock.so");
    sock.Bind<int(int)>("QUORSOCK_SetIpAddress")(0x7F000001);
    ASSERT_EQ(sock.Bind<int()>("QUORSOCK_Open")(), 1);
    const auto packet = Framed(1, 0, 0, Word(0x50));
    ASSERT_EQ(sock.Bind<int(int, const std::uint8_t*)>("QUORSOCK_SndToEcp")(
                  static_cast<int>(packet.size()), packet.data()),
              1);
    const auto answer =
        ReadAnswer(sock.Bind<int(std::uint16_t*, std::uint8_t*)>("QUORSOCK_RcvFromEcp"));
    // 14 bytes ahead of the data, then 50 of data; the value checked next is at data offset 4.
    ASSERT_EQ(answer.size(), 14u + 50u);
    EXPECT_EQ(Get16(&answer[14 + 4]), 0xD001);
    sock.Bind<int()>("QUORSOCK_Close")();
    EXPECT_EQ(sim.Stop(), 0);
}

}  // namespace
