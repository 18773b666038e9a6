#include <gtest/gtest.h>

#include "support/program_process.h"
#include "support/sim/sim_fixture.h"
#include "support/temp_dir.h"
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

}  // namespace
