/*
 * Runs the transport libraries, and the probe links on their own, against simulated probes. Usb
 * and Sock load a library and bind its functions; a test sends a framed command, polls for the
 * answer, and Piece checks the frame and strips it. The reservation tests skip the libraries and
 * open several ProbeLinks on one probe's socket, because they need rival connections within one
 * process. The probes are set up by the fixture before a test loads a library.
 */
#include <malloc.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/sim/sim_fixture.h"
#include "transports/bus.h"
#include "transports/probe_link.h"
#include "unit/transports/transport_api.h"

using probebus::Get16;

namespace {

// The library as a test calls it. lib must stay the first member: the pointers after it are
// initialised from it, and it is destroyed last, so Close in the destructor still runs in loaded
// code. The functions take no handle, so the selected probe is state of the loaded library, not of
// this object.
struct Usb {
    TransportLibrary lib{"libquorusb.so"};
    std::uint32_t (*GetProductId)(int) = lib.Bind<std::uint32_t(int)>("QUORUSB_GetProductId");
    int (*SelConnectNo)(int) = lib.Bind<int(int)>("QUORUSB_SelConnectNo");
    int (*GetConnectNo)() = lib.Bind<int()>("QUORUSB_GetConnectNo");
    int (*Open)() = lib.Bind<int()>("QUORUSB_Open");
    int (*Close)() = lib.Bind<int()>("QUORUSB_Close");
    int (*Snd)(int, const std::uint8_t*) = lib.Bind<int(int, const std::uint8_t*)>("QUORUSB_SndToEcp");
    int (*Rcv)(std::uint16_t*, std::uint8_t*) =
        lib.Bind<int(std::uint16_t*, std::uint8_t*)>("QUORUSB_RcvFromEcp");
    int (*SetMode)(int, int) = lib.Bind<int(int, int)>("QUORUSB_SetMode");
    ~Usb() { Close(); }

    int Send(const std::vector<std::uint8_t>& p) { return Snd(static_cast<int>(p.size()), p.data()); }
    std::vector<std::uint8_t> Answer() { return ReadAnswer(Rcv); }
};

// Needs the same member order as Usb: lib first, so that it outlives the call to Close.
struct Sock {
    TransportLibrary lib{"libquorsock.so"};
    int (*SetIpAddress)(int) = lib.Bind<int(int)>("QUORSOCK_SetIpAddress");
    int (*Open)() = lib.Bind<int()>("QUORSOCK_Open");
    int (*Close)() = lib.Bind<int()>("QUORSOCK_Close");
    int (*Snd)(int, const std::uint8_t*) =
        lib.Bind<int(int, const std::uint8_t*)>("QUORSOCK_SndToEcp");
    int (*Rcv)(std::uint16_t*, std::uint8_t*) =
        lib.Bind<int(std::uint16_t*, std::uint8_t*)>("QUORSOCK_RcvFromEcp");
    ~Sock() { Close(); }
    int Send(const std::vector<std::uint8_t>& p) { return Snd(static_cast<int>(p.size()), p.data()); }
    std::vector<std::uint8_t> Answer() { return ReadAnswer(Rcv); }
};

// The piece of an answer packet (status first), after checking its framing.
std::vector<std::uint8_t> Piece(const std::vector<std::uint8_t>& packet, std::uint8_t instance,
                                std::uint16_t quorId) {
    // 14 bytes of header and a status word make 16, the least an answer can have.
    EXPECT_GE(packet.size(), 16u);
    // The expectation above does not end the function; this return keeps the reads below within
    // the packet.
    if (packet.size() < 16) return {};
    EXPECT_EQ(packet[2], instance);
    EXPECT_EQ(Get16(&packet[10]), quorId);
    const std::uint16_t length = Get16(&packet[12]);
    // Two lengths must agree: the one at 12 counts the piece, the one at 8 counts four bytes more.
    // An acquired QuorId has a piece of 4, so the fields say 4 and 8 and the packet is 18 bytes
    // long.
    EXPECT_EQ(Get16(&packet[8]), 4 + length);
    EXPECT_EQ(packet.size(), 14u + length);
    return {packet.begin() + 14, packet.end()};
}

std::vector<std::uint8_t> SerialQuery() {
    std::vector<std::uint8_t> data = Word(0x5F);
    // Grown before the write below, as Word gives only two bytes and the 32-bit value goes to
    // bytes 2 to 5.
    data.resize(8, 0);
    probebus::Put32(&data[2], 0xE4);
    return data;
}

// quordll binds every one of these by name; one missing fails the library's load.
TEST(TransportExportsTest, EveryFunctionQuordllBindsIsExported) {
    const std::pair<const char*, std::vector<const char*>> libraries[] = {
        {"libquorusb.so",
         {"QUORUSB_Open", "QUORUSB_Close", "QUORUSB_SetTimeOutMs", "QUORUSB_SndToEcp",
          "QUORUSB_RcvFromEcp", "QUORUSB_RelAccessPrivilege", "QUORUSB_GetConnectNo",
          "QUORUSB_GetProductId", "QUORUSB_SetMode", "QUORUSB_SetPipeInOut", "QUORUSB_InitEnter",
          "QUORUSB_InitExit", "QUORUSB_GetOutPipeMaxPacketSize", "QUORUSB_EnablePipe",
          "QUORUSB_SelConnectNo"}},
        {"libquorhid.so",
         {"QUORHID_CreateHandle", "QUORHID_CloseHandle", "QUORHID_Open", "QUORHID_Close",
          "QUORHID_SetTimeOutMs", "QUORHID_SndToEcp", "QUORHID_RcvFromEcp",
          "QUORHID_RelAccessPrivilege", "QUORHID_GetConnectNo", "QUORHID_GetProductId",
          "QUORHID_SetMode", "QUORHID_InitEnter", "QUORHID_InitExit", "QUORHID_EnablePipe",
          "QUORHID_SelConnectNo"}},
        {"libquorsock.so",
         {"QUORSOCK_Open", "QUORSOCK_Close", "QUORSOCK_SetIpAddress", "QUORSOCK_SndToEcp",
          "QUORSOCK_RcvFromEcp", "QUORSOCK_RelAccessPrivilege"}},
    };
    for (const auto& [file, names] : libraries) {
        // A library that cannot be loaded throws here, outside the expectation, and ends the whole
        // test as failed.
        TransportLibrary lib(file);
        for (const char* name : names) {
            SCOPED_TRACE(name);
            // The type void() is only a placeholder, since nothing is called. Bind throws for a
            // missing name, and the loop goes on, so one run reports all that are missing.
            EXPECT_NO_THROW(lib.Bind<void()>(name));
        }
    }
}

// Each load of a stand-in makes its objects anew: closing and unloading it must free them.
// The one USB port and the network connection, used and closed, then unloaded, many times.
TEST(TransportUnloadTest, ALoadClosedAndUnloadedLeavesNoMemoryTaken) {
    TestBus bus;
    // The inner block unloads the USB library before the network one is loaded. Results are not
    // looked at, as only the memory left behind counts.
    auto cycle = [] {
        {
            Usb usb;
            usb.Open();
            usb.GetProductId(0);
        }
        Sock sock;
        sock.SetIpAddress(0x7F000001);
    };
    for (int i = 0; i < 20; ++i) cycle();  // the loader's and the C library's own caches
    const std::size_t before = mallinfo2().uordblks;
    constexpr int kCycles = 500;
    for (int i = 0; i < kCycles; ++i) cycle();
    const std::size_t after = mallinfo2().uordblks;
    // The limit is 500 * 16 = 8000 bytes. With 64-bit glibc the smallest block takes 32 bytes, so
    // a single one lost in each cycle would add 16000 and fail, while small one-off growth passes.
    // The comparison first keeps the unsigned difference from wrapping when less memory is in use
    // than before.
    EXPECT_LT(after > before ? after - before : 0, std::size_t{kCycles} * 16)
        << "bytes still taken after " << kCycles << " loads";
}

class TransportTest : public ::testing::Test {
protected:
    // Slot 1 is added before slot 0, so an enumeration in the order of adding would show. The
    // simulator's own indexes follow the adding: Unplug(0) means SIM0002 and Probe(1) means
    // SIM0001, while the USB library numbers SIM0001 as 0 and SIM0002 as 1.
    void SetUp() override {
        sim.AddProbe(UsbProbe("SIM0002", 1, 0xD002));
        sim.AddProbe(UsbProbe("SIM0001", 0, 0xD001));
        sim.AddProbe(NetworkProbe("SIM0003", 0xE003));
    }
    SimFixture sim;
};

TEST_F(TransportTest, UsbProbesEnumerateInSlotOrderWithProductIdsAndSerials) {
    Usb usb;
    ASSERT_EQ(usb.Open(), 1);
    EXPECT_EQ(usb.GetProductId(0), 0xD001u);
    EXPECT_EQ(usb.GetProductId(1), 0xD002u);
    // A number past the last probe gives 0, not a failure of its own.
    EXPECT_EQ(usb.GetProductId(2), 0u);
    // 0xFFFF stands for no selection: Open alone selects no probe.
    EXPECT_EQ(usb.GetConnectNo(), 0xFFFF);
    const char* serials[] = {"SIM0001", "SIM0002"};
    for (int n = 0; n < 2; ++n) {
        SCOPED_TRACE(n);
        ASSERT_EQ(usb.SelConnectNo(n), 1);
        EXPECT_EQ(usb.GetConnectNo(), n);
        ASSERT_EQ(usb.Send(Framed(3, 0, 0, SerialQuery())), 1);
        const auto piece = Piece(usb.Answer(), 3, 0);
        // The serial starts at byte 6 of the piece, which leaves it 16 bytes; "SIM0001" and its
        // terminator take 8.
        ASSERT_EQ(piece.size(), 22u);
        EXPECT_EQ(Get16(piece.data()), 0);
        EXPECT_STREQ(reinterpret_cast<const char*>(&piece[6]), serials[n]);
    }
    // A refused selection also drops the earlier one: number 1 was selected until here, and
    // afterwards none is.
    EXPECT_EQ(usb.SelConnectNo(2), 0);
    EXPECT_EQ(usb.GetConnectNo(), 0xFFFF);
}

TEST_F(TransportTest, NetworkProbeAnswersAtTheAddressSet) {
    Sock sock;
    // Setting an address returns 0 whether or not a probe is there, as the second address below
    // shows; Open is what fails.
    EXPECT_EQ(sock.SetIpAddress(0x7F000001), 0);
    ASSERT_EQ(sock.Open(), 1);
    ASSERT_EQ(sock.Send(Framed(5, 0, 0, Word(0x50))), 1);
    const auto piece = Piece(sock.Answer(), 5, 0);
    ASSERT_EQ(piece.size(), 50u);
    EXPECT_EQ(Get16(&piece[4]), 0xE003);

    sock.Close();
    // The sum is 0x7F000102, still a loopback address, so the attempt stays on this machine.
    EXPECT_EQ(sock.SetIpAddress(0x7F000002 + 0x100), 0);  // nothing listens there
    EXPECT_EQ(sock.Open(), 0);
}

TEST_F(TransportTest, QuorIdIsAcquiredAndReleased) {
    Usb usb;
    ASSERT_EQ(usb.Open(), 1);
    ASSERT_EQ(usb.SelConnectNo(0), 1);
    // Acquires a QuorId and returns it from the word after the status, or 0 when the answer is too
    // short to hold one.
    auto acquire = [&] {
        EXPECT_EQ(usb.Send(Framed(7, 0, 0, Word(0x8A))), 1);
        const auto piece = Piece(usb.Answer(), 7, 0);
        EXPECT_EQ(piece.size(), 4u);
        EXPECT_EQ(Get16(piece.data()), 0);
        return piece.size() >= 4 ? Get16(&piece[2]) : 0;
    };
    EXPECT_EQ(acquire(), 1);
    // The first id is still held, so the next one is given.
    EXPECT_EQ(acquire(), 2);
    // Release gets no answer; the freed QuorId is handed out again.
    ASSERT_EQ(usb.Send(Framed(7, 0, 1, Word(0x8B))), 1);
    std::uint16_t len = 4352;
    std::vector<std::uint8_t> buf(len);
    // Called directly because ReadAnswer returns empty both for silence and for failure. Here a
    // return of 1 with a length of 0 says that the link works and no packet came.
    ASSERT_EQ(usb.Rcv(&len, buf.data()), 1);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(acquire(), 1);

    const auto trace = sim.Probe(1).Trace();
    std::vector<std::uint16_t> words;
    for (const auto& r : trace) {
        if (r.event != TraceRecord::Command) continue;
        words.push_back(r.word);
        EXPECT_EQ(r.instance, 7);
        // The library runs inside the test process, so the probe sees this process as the sender.
        EXPECT_EQ(r.pid, getpid());
    }
    // The release, 0x8B, had no answer; its place in the trace shows that it reached the probe,
    // and in order.
    EXPECT_EQ(words, (std::vector<std::uint16_t>{0x8A, 0x8A, 0x8B, 0x8A}));
}

TEST_F(TransportTest, HidProbesAreNumberedApartAndEachHandleHasItsOwnSelection) {
    ProbeConfig hid = UsbProbe("SIMH001", 0, 0xD0A1);
    // It shares slot 0 with SIM0001, and only the bus kind sets the two apart.
    hid.bus = ProbeBusKind::Hid;
    sim.AddProbe(hid);
    TransportLibrary lib("libquorhid.so");
    auto create = lib.Bind<void*()>("QUORHID_CreateHandle");
    auto close = lib.Bind<void(void*)>("QUORHID_CloseHandle");
    auto getProductId = lib.Bind<std::uint32_t(void*, int)>("QUORHID_GetProductId");
    auto select = lib.Bind<int(void*, int)>("QUORHID_SelConnectNo");
    auto connectNo = lib.Bind<int(void*)>("QUORHID_GetConnectNo");
    auto snd = lib.Bind<int(void*, int, const std::uint8_t*)>("QUORHID_SndToEcp");
    auto rcv = lib.Bind<int(void*, std::uint16_t*, std::uint8_t*)>("QUORHID_RcvFromEcp");
    void* first = create();
    void* second = create();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(getProductId(first, 0), 0xD0A1u);  // the USB probes are not HID devices
    EXPECT_EQ(getProductId(first, 1), 0u);
    ASSERT_EQ(select(first, 0), 1);
    EXPECT_EQ(connectNo(first), 0);
    EXPECT_EQ(connectNo(second), 0xFFFF);
    const auto packet = Framed(4, 0, 0, SerialQuery());
    // A send on a handle without a selection fails, even though the other handle has selected the
    // only HID probe.
    EXPECT_EQ(snd(second, static_cast<int>(packet.size()), packet.data()), 0);
    ASSERT_EQ(snd(first, static_cast<int>(packet.size()), packet.data()), 1);
    const auto answer = ReadAnswer([&](std::uint16_t* len, std::uint8_t* buf) {
        return rcv(first, len, buf);
    });
    // at() throws when the piece is too short, instead of pointing past its end. The temporary
    // piece lives until the comparison is done.
    EXPECT_STREQ(reinterpret_cast<const char*>(&Piece(answer, 4, 0).at(6)), "SIMH001");
    close(first);
    close(second);
}

TEST_F(TransportTest, ProbeOnTheSocketOfARunningProbeIsRefused) {
    // Same bus, slot and serial as a probe of SetUp, hence the same socket name. The rest of the
    // test shows that the refused start left the running probe reachable.
    EXPECT_THROW(sim.AddProbe(UsbProbe("SIM0001", 0)), std::runtime_error);
    Usb usb;
    // Selecting works without a call to Open before it.
    ASSERT_EQ(usb.SelConnectNo(0), 1);
    ASSERT_EQ(usb.Send(Framed(3, 0, 0, SerialQuery())), 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(&Piece(usb.Answer(), 3, 0).at(6)), "SIM0001");
}

TEST_F(TransportTest, StaleSocketOfAVanishedProbeIsNotNumbered) {
    // A socket file whose simulator is gone sorts first but answers nothing.
    const auto stale = sim.BusFolder() / probebus::SocketName(probebus::kUsb, 0, "AAA");
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, stale.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Closing the descriptor does not remove the file that bind made. It stays in the folder with
    // nobody listening, so connecting to it is refused.
    close(fd);
    Usb usb;
    EXPECT_EQ(usb.GetProductId(0), 0xD001u);
    EXPECT_EQ(usb.GetProductId(1), 0xD002u);
    EXPECT_EQ(usb.GetProductId(2), 0u);
}

TEST_F(TransportTest, BusFolderOthersMayWriteIsNotUsed) {
    Usb usb;
    // Shows first that the folder is in use, so that the zeros below come from the changed
    // permission alone. The library stays loaded throughout, which means the folder must be judged
    // again on later calls.
    ASSERT_EQ(usb.GetProductId(0), 0xD001u);
    std::filesystem::permissions(sim.BusFolder(), std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::add);
    EXPECT_EQ(usb.GetProductId(0), 0u);
    EXPECT_EQ(usb.SelConnectNo(0), 0);
    std::filesystem::permissions(sim.BusFolder(), std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);
    EXPECT_EQ(usb.GetProductId(0), 0xD001u);
}

TEST_F(TransportTest, UnpluggedProbeFailsSendAndReceiveUntilReplugged) {
    Usb usb;
    ASSERT_EQ(usb.Open(), 1);
    ASSERT_EQ(usb.SelConnectNo(0), 1);
    // Index 1 is SIM0001, the probe selected as number 0.
    sim.Server().Unplug(1);
    std::uint16_t len = 4352;
    std::vector<std::uint8_t> buf(len);
    // A probe that is gone gives 0, unlike a silent one, which gives 1 with a length of 0.
    EXPECT_EQ(usb.Rcv(&len, buf.data()), 0);
    EXPECT_EQ(usb.Send(Framed(1, 0, 0, Word(0x8A))), 0);
    EXPECT_EQ(usb.GetProductId(0), 0xD002u);  // the other probe is number 0 now
    EXPECT_EQ(usb.GetProductId(1), 0u);

    sim.Server().Replug(1);
    // The test selects again after the replug; SIM0001 is back at number 0, ahead of SIM0002,
    // because numbers follow the slots and not the order of plugging in.
    ASSERT_EQ(usb.SelConnectNo(0), 1);
    ASSERT_EQ(usb.Send(Framed(1, 0, 0, SerialQuery())), 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(&Piece(usb.Answer(), 1, 0).at(6)), "SIM0001");
}

TEST_F(TransportTest, ReopenAfterTheSelectedProbeVanishedStillEnumerates) {
    Usb usb;
    ASSERT_EQ(usb.Open(), 1);
    ASSERT_EQ(usb.SelConnectNo(1), 1);
    ASSERT_EQ(usb.Close(), 1);
    // Index 0 is SIM0002, the probe that was number 1 when the library was closed.
    sim.Server().Unplug(0);
    // Open goes back to the number selected before Close and fails on it. That failure also clears
    // the selection, so the second call succeeds with none selected.
    EXPECT_EQ(usb.Open(), 0);  // nothing answers at number 1 now
    ASSERT_EQ(usb.Open(), 1);  // the bus itself is still there
    EXPECT_EQ(usb.GetProductId(0), 0xD001u);
    EXPECT_EQ(usb.GetConnectNo(), 0xFFFF);
    sim.Server().Replug(0);
}

TEST_F(TransportTest, OneInPipeHandsAnAnswerToWhicheverConnectionReadsFirst) {
    probebus::ProbeLink sender, reader;
    ASSERT_TRUE(sender.OpenUnix(sim.Server().SocketPath(1)));
    ASSERT_TRUE(reader.OpenUnix(sim.Server().SocketPath(1)));
    const auto packet = Framed(9, 0, 0, Word(0x8A));
    ASSERT_TRUE(sender.Write(packet.data(), packet.size()));
    const auto answer = ReadAnswer([&](std::uint16_t* len, std::uint8_t* buf) {
        return reader.Read(buf, len, probebus::kPollMs);
    });
    // The reader never sent anything, yet gets the answer for instance 9 with the first QuorId of
    // a fresh probe.
    EXPECT_EQ(Get16(&Piece(answer, 9, 0).at(2)), 1);
}

TEST_F(TransportTest, ReservationIsExclusiveBetweenConnections) {
    probebus::ProbeLink a, b;
    ASSERT_TRUE(a.OpenUnix(sim.Server().SocketPath(1)));
    ASSERT_TRUE(b.OpenUnix(sim.Server().SocketPath(1)));
    // Mode 6 with value 1 claims without waiting and with value 0 gives back; mode 8 claims and
    // waits at most its value in milliseconds. Claims are counted: a claims twice here, so its
    // first give leaves one and b is still refused, and its second lets b in.
    EXPECT_TRUE(a.SetMode(6, 1));
    EXPECT_TRUE(a.SetMode(8, 100));  // the holder may claim again
    EXPECT_FALSE(b.SetMode(8, 50));
    EXPECT_TRUE(a.SetMode(6, 0));
    EXPECT_FALSE(b.SetMode(8, 50));  // still held once
    EXPECT_TRUE(a.SetMode(6, 0));
    EXPECT_TRUE(b.SetMode(8, 50));
    // A holder that goes away frees the device.
    b.Close();
    EXPECT_TRUE(a.SetMode(8, 1000));
    // The reservation costs no round trip to the probe.
    for (const auto& record : sim.Probe(1).Trace()) {
        // Looks at the whole trace of the probe: none of the claims and gives above may have
        // reached it as a mode request.
        EXPECT_FALSE(record.event == TraceRecord::Mode && (record.mode == 6 || record.mode == 8));
    }
}

// Claims are served in the order they came, however quickly a holder claims again; a claim
// given up (mode 6 value 0 without the reservation) keeps nobody waiting.
TEST_F(TransportTest, ReservationIsHandedOverInTheOrderItWasAskedFor) {
    probebus::ProbeLink holder, first, second, quitter;
    for (probebus::ProbeLink* link : {&holder, &first, &second, &quitter})
        ASSERT_TRUE(link->OpenUnix(sim.Server().SocketPath(1)));
    ASSERT_TRUE(holder.SetMode(6, 1));
    EXPECT_EQ(holder.ReservationHolder(), getpid());
    // A timed claim that runs out keeps its place in the queue, so it has to be given up
    // explicitly.
    EXPECT_FALSE(quitter.SetMode(8, 10));
    EXPECT_TRUE(quitter.SetMode(6, 0));  // gives its place up
    std::mutex lock;
    std::vector<std::string> order;
    std::atomic<int> claiming{0};
    auto claim = [&](probebus::ProbeLink& link, const char* name) {
        ++claiming;
        // A refusal after 20 ms does not cost the link its place, so trying again keeps the order
        // of the first claims.
        while (!link.SetMode(8, 20)) {
        }
        {
            std::lock_guard guard(lock);
            // Recorded while the reservation is still held, so the list shows the order of being
            // served.
            order.push_back(name);
        }
        link.SetMode(6, 0);
    };
    std::thread a([&] { claim(first, "first"); });
    while (claiming.load() < 1) std::this_thread::yield();
    // The counter rises just before the claim is made; the pause gives the first claim time to
    // enter the queue before the second thread starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::thread b([&] { claim(second, "second"); });
    while (claiming.load() < 2) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The holder gives it back and claims again at once, behind the two.
    holder.SetMode(6, 0);
    // Queued behind both threads, this returns only after each was served and gave back; 5 s is
    // ample for that.
    ASSERT_TRUE(holder.SetMode(8, 5000));
    {
        std::lock_guard guard(lock);
        order.push_back("holder");
    }
    holder.SetMode(6, 0);
    a.join();
    b.join();
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "holder"}));
}

// A holder that gives the reservation back and claims it again at once, command after
// command, still lets a timed claim of another link through at its next give.
TEST_F(TransportTest, HolderThatClaimsAgainAtOnceLetsAWaitingClaimThrough) {
    probebus::ProbeLink busy, other;
    ASSERT_TRUE(busy.OpenUnix(sim.Server().SocketPath(1)));
    ASSERT_TRUE(other.OpenUnix(sim.Server().SocketPath(1)));
    std::atomic<bool> stop{false};
    std::atomic<int> commands{0};
    std::thread worker([&] {
        while (!stop.load()) {
            // This claim does not wait, so while the other link is being served it is refused and
            // tried again at once.
            if (!busy.SetMode(6, 1)) continue;
            ++commands;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));  // one command
            busy.SetMode(6, 0);
        }
    });
    while (commands.load() == 0) std::this_thread::yield();
    int served = 0;
    for (int n = 0; n < 20; ++n) {
        // 500 ms is room for some 250 commands of 2 ms, so the worker gives the reservation back
        // many times before this claim could run out.
        if (other.SetMode(8, 500)) {
            ++served;
            other.SetMode(6, 0);
        }
    }
    stop = true;
    worker.join();
    EXPECT_EQ(served, 20);
}

TEST_F(TransportTest, ReservationOfAProbeWhoseInfoSaysSharedExcludesNobody) {
    ProbeConfig config = UsbProbe("SIM0004", 4, 0xD004);
    config.sharedReservation = true;
    const int shared = sim.AddProbe(config);
    probebus::ProbeLink a, b;
    probebus::ProbeInfo info;
    for (probebus::ProbeLink* link : {&a, &b}) {
        ASSERT_TRUE(link->OpenUnix(sim.Server().SocketPath(shared)));
        // Both links read the info before they claim, since it is what marks the reservation as
        // shared.
        ASSERT_TRUE(link->Info(info));
    }
    EXPECT_TRUE(info.sharedReservation);
    EXPECT_EQ(info.serial, "SIM0004");
    EXPECT_TRUE(a.SetMode(6, 1));
    // Link a has not given anything back, yet b is served too.
    EXPECT_TRUE(b.SetMode(8, 50));
}

}  // namespace
