#include <gtest/gtest.h>

#include <signal.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "support/paths.h"
#include "support/program_process.h"
#include "support/sim/sim_fixture.h"
#include "sim/control_channel.h"
#include "sim/probe.h"
#include "support/temp_dir.h"
#include "integration/sim_transport/raw_control.h"
#include "transports/bus.h"
#include "unit/transports/transport_api.h"

namespace {

// halyard-sim's exit status for arguments that must not get it started.
int ExitStatus(const std::vector<std::string>& args) {
    return ProgramProcess("halyard-sim", args, {.discardErrors = true}).Wait();
}

TEST(HalyardSimTest, BadArgumentsAreRefusedBeforeServing) {
    TestBus bus;
    const std::vector<std::vector<std::string>> cases = {
        {"--serial"},
        {"--serial", "S1", "--listen", "0.0.0.0:4000"},
        {"--serial", "S1", "--usb", "--listen", "127.0.0.1:4000"},
        {"--serial", "A-SERIAL-LONGER-THAN-15"},
        {"--serial", "S1", "--board", "no-such-board.json"},
        {"--serial", "S1", "--product-id", "0xZZ"},
        {"--serial", "S1", "--unknown"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.back());
        EXPECT_EQ(ExitStatus(args), 2);
    }
    EXPECT_TRUE(std::filesystem::is_empty(bus.Folder()));
}

// --help: every option of the usage line is explained, and none is marked required.
TEST(HalyardSimTest, HelpExplainsEveryOption) {
    ProgramProcess sim("halyard-sim", {"--help"}, {.output = true});
    EXPECT_EQ(sim.Wait(), 0);
    std::string help;
    for (const std::string& line : sim.Lines()) help += line + "\n";
    EXPECT_NE(help.find("[--serial TEXT]"), std::string::npos) << help;
    for (const char* option : {"--board", "--serial", "--usb", "--hid", "--listen",
                               "--product-id", "--slot", "--config", "--control", "--help"})
        EXPECT_NE(help.find(std::string("\n  ") + option + " "), std::string::npos)
            << option << " is not explained\n" << help;
}

// A configuration that is not a regular file, or larger than a configuration holds, is
// refused without being read (a FIFO would wait for a writer for ever).
TEST(HalyardSimTest, ConfigThatIsNoRegularFileOrTooLargeIsRefused) {
    TempDir dir;
    const auto fifo = dir / "fifo.json";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Well-formed, but 2 MB.
    const auto large = dir.Write("large.json", R"({"serial": "BIG1"})" + std::string(2 << 20, ' '));
    TestBus bus;
    for (const auto& config : {fifo, large, dir.Path()}) {
        SCOPED_TRACE(config.filename().string());
        EXPECT_EQ(ExitStatus({"--config", config.string(), "--usb"}), 2);
    }
    EXPECT_TRUE(std::filesystem::is_empty(bus.Folder()));
}

// A board whose description gives a boundary length its cells cannot fill, no scan can carry,
// or that is no number, is refused with the reader's message, line and reason before anything
// is served.
TEST(HalyardSimTest, BoardWithAnImpossibleBoundaryLengthIsRefused) {
    std::ifstream in(DemoDir() / "kbuf8.bsd");
    const std::string buffer((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    const std::string declared = "entity is 18;";  // line 60
    ASSERT_NE(buffer.find(declared), std::string::npos);
    TestBus bus;
    TempDir dir;
    const std::string line = "Can't interpret the 60 line of BSDL file: BOUNDARY_LENGTH is ";
    const std::string tooLong = ", and at most 34704 bits are supported.";
    const std::string notPositive = ", and it must be a positive whole number.";
    const struct {
        const char* length;
        std::string reason;
    } cases[] = {
        {"4294967295", tooLong},
        {"2147483647", tooLong},
        {"34705", tooLong},
        {"19", ", but BOUNDARY_REGISTER lists only 18 cells."},
        {"0", notPositive},
        {"18abc", notPositive},
        {"16#12#", notPositive},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        std::string bsdl = buffer;
        bsdl.replace(bsdl.find(declared), declared.size(),
                     "entity is " + std::string(c.length) + ";");
        const auto file = dir.Write("buffer.bsd", bsdl);
        const auto board =
            dir.Write("board.json",
                      R"({"devices": [{"ref": "U2", "bsdl": "buffer.bsd", "package": "SO24"}]})");
        ProgramProcess sim("halyard-sim", {"--serial", "S1", "--usb", "--board", board.string()},
                           {.output = true, .errorsToOutput = true});
        const std::string said = sim.NextLine();
        const bool refused =
            said.find(file.string() + ": " + line + c.length + c.reason) != std::string::npos;
        if (!refused)
            sim.Kill();  // it serves: never wait for its end
        EXPECT_TRUE(refused) << said;
        EXPECT_EQ(sim.Wait(), 2);
    }
    EXPECT_TRUE(std::filesystem::is_empty(bus.Folder()));
}

TEST(HalyardSimTest, ConfigFileDescribesTheProbeAndOptionsOverrideIt) {
    TempDir dir;
    const auto config = dir.Write("probe.json", R"({"serial": "FROMFILE", "productId": 57355,
                                                   "slot": 4, "programState": 2})");
    TestBus bus;
    SimProcess sim(bus.Folder(), {"--config", config.string(), "--serial", "OVR1", "--usb"});
    const auto probes = sim.Control().Request({{"op", "probes"}});
    ASSERT_TRUE(probes["ok"]);
    EXPECT_EQ(probes["probes"][0]["serial"], "OVR1");
    EXPECT_EQ(probes["probes"][0]["productId"], 57355);
    EXPECT_EQ(std::filesystem::path(probes["probes"][0]["socket"].get<std::string>()).filename(),
              "usb-004-OVR1");
    EXPECT_EQ(sim.Control().Request({{"op", "state"}})["programState"], 2);
    EXPECT_EQ(sim.Stop(), 0);
    EXPECT_FALSE(std::filesystem::exists(bus.Folder() / "usb-004-OVR1"));
}

// A framed message: the u32 little-endian length, then the text.
std::string Framed(std::string_view text) {
    std::string bytes(4, '\0');
    probebus::Put32(reinterpret_cast<std::uint8_t*>(bytes.data()),
                    static_cast<std::uint32_t>(text.size()));
    return bytes.append(text);
}

TEST(HalyardSimTest, MalformedControlMessagesGetAnErrorReplyAndServingGoesOn) {
    struct Case {
        const char* name;
        std::string bytes;
        bool thenEnd;  // the client stops sending after the bytes
    };
    const Case cases[] = {
        {"not UTF-8", Framed("\xFF"), false},
        {"not UTF-8 inside a string", Framed("{\"op\": \"\xFF\xFE\"}"), false},
        {"not JSON", Framed("{\"op\""), false},
        {"empty text", Framed(""), false},
        {"truncated length", std::string("\x05\x00", 2), true},
        {"truncated text", Framed("{\"op\": \"probes\"}").substr(0, 9), true},
        {"huge length", std::string("\xFF\xFF\xFF\xFF{}", 6), false},
        {"not an object", Framed("[1, 2]"), false},
        {"op not a string", Framed(R"({"op": 5})"), false},
        {"probe not a number", Framed(R"({"op": "state", "probe": "zero"})"), false},
        {"no such probe", Framed(R"({"op": "state", "probe": 99})"), false},
        {"fault field of the wrong type", Framed(R"({"op": "fault", "action": "drop",
                                                    "word": "x"})"), false},
        {"unknown op", Framed(R"({"op": "explode"})"), false},
    };
    TestBus bus;
    SimProcess sim(bus.Folder(), {"--serial", "S1", "--usb"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ControlClient client(sim.ControlPath());
        nlohmann::json reply;
        ASSERT_NO_THROW(reply = client.RequestBytes(c.bytes, c.thenEnd));
        EXPECT_EQ(reply["ok"], false);
        EXPECT_TRUE(reply["error"].is_string());
    }
    EXPECT_EQ(sim.Control().Request({{"op", "probes"}})["probes"][0]["serial"], "S1");
    EXPECT_EQ(sim.Stop(), 0);
}

// A halyard-sim process with a USB probe, a QuorId taken through the USB stand-in.
class HalyardSimProbeTest : public ::testing::Test {
protected:
    HalyardSimProbeTest() : sim(bus.Folder(), {"--serial", "S1", "--usb"}), usb("libquorusb.so") {
        if (SelConnectNo(0) != 1) throw std::runtime_error("no probe");
        const auto acquired = Exchange(Word(0x8A));
        if (acquired.size() != 4) throw std::runtime_error("no QuorId");
        quorId = probebus::Get16(&acquired[2]);
    }
    ~HalyardSimProbeTest() override { Close(); }

    // The answer piece, empty when none came within a second.
    std::vector<std::uint8_t> Exchange(const std::vector<std::uint8_t>& data) {
        const auto packet = FramedCommand(2, 0, quorId, data);
        if (Snd(static_cast<int>(packet.size()), packet.data()) != 1) return {};
        const auto answer = ReadAnswer(Rcv);
        if (answer.size() < 16) return {};
        return {answer.begin() + 14, answer.end()};
    }
    // A short command the probe accepts.
    bool ProbeAnswers() {
        std::vector<std::uint8_t> data(22, 0);
        data[0] = 0x5F;
        data[2] = 0x19;
        const auto piece = Exchange(data);
        return piece.size() >= 2 && probebus::Get16(piece.data()) == 0;
    }

    TestBus bus;
    SimProcess sim;
    TransportLibrary usb;
    std::uint16_t quorId = 0;
    int (*SelConnectNo)(int) = usb.Bind<int(int)>("QUORUSB_SelConnectNo");
    int (*Close)() = usb.Bind<int()>("QUORUSB_Close");
    int (*Snd)(int, const std::uint8_t*) = usb.Bind<int(int, const std::uint8_t*)>("QUORUSB_SndToEcp");
    int (*Rcv)(std::uint16_t*, std::uint8_t*) =
        usb.Bind<int(std::uint16_t*, std::uint8_t*)>("QUORUSB_RcvFromEcp");
};

// Each request would, taken with its number narrowed, have the probe drop every short command
// or do something nobody asked for.
TEST_F(HalyardSimProbeTest, ControlNumbersOutsideTheirRangeAreRefusedAndTheProbeGoesOn) {
    const nlohmann::json drop = {{"op", "fault"}, {"action", "drop"}, {"count", -1}};
    auto with = [&](const nlohmann::json& fields) {
        nlohmann::json request = drop;
        request.update(fields);
        return request;
    };
    struct Case {
        const char* name;
        nlohmann::json request;
    };
    const Case cases[] = {
        {"word beyond u16", with({{"word", 0x1005F}})},
        {"word below -1", with({{"word", -2}})},
        {"word as a float", with({{"word", 95.0}})},
        {"sub beyond u32", with({{"sub", 0x100000019LL}})},
        {"delay negative", with({{"delayMs", -5}})},
        {"delay of 1e18 ms", with({{"delayMs", 1000000000000000000LL}})},
        {"delay as a float", with({{"delayMs", 1e18}})},
        {"status beyond u16", with({{"status", 65536}})},
        {"offset beyond an answer", with({{"offset", 4338}})},
        {"interim count of 1e9", with({{"interimCount", 1000000000}})},
        {"interim count negative", with({{"interimCount", -1}})},
        {"interim lasting beyond the longest wait",
         with({{"action", "interim"}, {"interimCount", FaultRule::kMaxInterimCount},
               {"delayMs", 10000000}})},
        {"skip negative", with({{"skip", -1}})},
        {"count below -1", with({{"count", -2}})},
        {"count beyond int", with({{"count", 4294967296LL}})},
        {"answer instance beyond u8", with({{"instance", 256}})},
        {"answer QuorId 70000", with({{"quorId", 70000}})},
        {"answer R below -1", with({{"r", -2}})},
        {"answer L beyond u16", with({{"l", 65536}})},
        {"probe 1e20", with({{"probe", 1e20}})},
        {"probe -1", with({{"probe", -1}})},
        {"probe beyond int", with({{"probe", 4294967296LL}})},
        {"release of QuorId 70000", {{"op", "release"}, {"quorId", 70000}}},
        {"release of QuorId -1", {{"op", "release"}, {"quorId", -1}}},
        {"release without a QuorId", {{"op", "release"}}},
        {"firmware read at -1", {{"op", "firmware"}, {"action", "read"}, {"address", -1},
                                 {"length", 4}}},
        {"firmware read of 1.5 bytes", {{"op", "firmware"}, {"action", "read"},
                                        {"address", 0}, {"length", 1.5}}},
        {"firmware item byte 300", {{"op", "firmware"}, {"action", "setItem"}, {"key", 1},
                                    {"bytes", {1, 300}}}},
        {"firmware item key -1", {{"op", "firmware"}, {"action", "setItem"}, {"key", -1},
                                  {"bytes", {1}}}},
        {"firmware QuorId 70000", {{"op", "firmware"}, {"action", "releaseQuorId"},
                                   {"quorId", 70000}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reply = sim.Control().Request(c.request);
        EXPECT_EQ(reply["ok"], false) << reply.dump();
        EXPECT_TRUE(reply["error"].is_string());
        EXPECT_TRUE(ProbeAnswers());
    }
    const auto state = sim.Control().Request({{"op", "firmware"}, {"action", "state"}});
    EXPECT_TRUE(state["items"].empty()) << state.dump();
    EXPECT_EQ(sim.Stop(), 0);
}

// A client that announces more than a request may be is refused at once; thirty clients
// announce the longest request the simulator takes and send one byte of it: no buffer is made
// ahead of the bytes, and the clients beyond the limit are told so.
TEST(HalyardSimTest, AnnouncedLengthsHoldNoMemoryAheadOfTheirBytes) {
    TestBus bus;
    {
        SimProcess sim(bus.Folder(), {"--serial", "S1", "--usb"});
        RawControl tooLong(sim.ControlPath());
        ASSERT_TRUE(tooLong.Send(Length(60u << 20)));
        const auto reply = tooLong.Reply();
        ASSERT_TRUE(reply.is_object());
        EXPECT_EQ(reply["ok"], false);
    }
    // A simulator of its own, on which every place taken is known.
    SimProcess sim(bus.Folder(), {"--serial", "S1", "--usb"});
    const long before = MemoryKb(sim.Pid(), "VmRSS:");
    ASSERT_GT(before, 0);

    std::vector<std::unique_ptr<RawControl>> clients;
    for (int i = 0; i < 30; ++i) {
        clients.push_back(std::make_unique<RawControl>(sim.ControlPath()));
        // One turned away may be closed before its bytes go: its reply is read all the same.
        clients.back()->Send(Length(control::kMaxRequest) + "{");
    }
    // The fixture's own client holds a place. Measured once each client served has had its
    // bytes read: whatever a read makes ahead of them is made by then.
    for (std::size_t i = 0; i + 1 < SimServer::kMaxControlClients; ++i) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!clients[i]->AllRead() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(clients[i]->AllRead()) << "the simulator never read client " << i;
    }
    int turnedAway = 0;
    for (std::size_t i = SimServer::kMaxControlClients - 1; i < clients.size(); ++i) {
        const auto reply = clients[i]->Reply();
        turnedAway += reply.is_object() && reply["ok"] == false;
    }
    EXPECT_EQ(turnedAway, 30 - static_cast<int>(SimServer::kMaxControlClients) + 1);
    EXPECT_LT(MemoryKb(sim.Pid(), "VmRSS:") - before, 16 * 1024);

    clients.clear();
    EXPECT_EQ(sim.Control().Request({{"op", "probes"}})["probes"][0]["serial"], "S1");
    EXPECT_EQ(sim.Stop(), 0);
}

// A command whose fault asks for a flood of interim pieces, or for the most the probe takes
// with a second between them: SIGTERM still ends the simulator at once.
TEST_F(HalyardSimProbeTest, SigtermEndsItWhileALargeInterimFaultIsQueued) {
    sim.Control().Request({{"op", "fault"}, {"action", "interim"}, {"word", 0x5F},
                           {"interimCount", 1000000000}, {"delayMs", 1}});
    const auto reply = sim.Control().Request(
        {{"op", "fault"}, {"action", "interim"}, {"word", 0x5F},
         {"interimCount", FaultRule::kMaxInterimCount}, {"delayMs", 1000}});
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    std::vector<std::uint8_t> data(22, 0);
    data[0] = 0x5F;
    data[2] = 0x19;
    const auto packet = FramedCommand(2, 0, quorId, data);
    ASSERT_EQ(Snd(static_cast<int>(packet.size()), packet.data()), 1);
    const auto first = ReadAnswer(Rcv);
    EXPECT_EQ(sim.Stop(), 0);
}

}  // namespace
