#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "support/paths.h"
#include "support/program_process.h"
#include "support/sim/sim_fixture.h"
#include "support/temp_dir.h"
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

}  // namespace
