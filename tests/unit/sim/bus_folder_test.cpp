// The bus folder of the simulated probe: used only when it is this user's own, with a message
// that says why not and how to choose another; a network probe does without it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <string>

#include "sim/server.h"
#include "support/temp_dir.h"

namespace {

ProbeConfig NetworkProbe() {
    ProbeConfig config;
    config.bus = ProbeBusKind::Network;
    config.answersToSender = true;
    return config;
}

// The message of AddProbe for a USB probe on that bus folder; "" when it is served.
std::string UsbProblem(const std::filesystem::path& folder) {
    SimServer server(folder);
    try {
        server.AddProbe(ProbeConfig{}, nullptr);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

TEST(SimBusFolder, AFolderOthersMayWriteIsRefusedAndNamedButANetworkProbeNeedsNone) {
    TempDir dir;
    const auto bus = dir / "bus";
    ASSERT_EQ(::mkdir(bus.c_str(), 0700), 0);
    EXPECT_EQ(UsbProblem(bus), "");
    ASSERT_EQ(::chmod(bus.c_str(), 0777), 0);
    EXPECT_EQ(UsbProblem(bus), "cannot use the probe bus folder " + bus.string() +
                                   ", which other users may write: set KELMORA_PROBE_BUS to a "
                                   "folder of your own");
    SimServer server(bus);
    EXPECT_EQ(server.AddProbe(NetworkProbe(), nullptr), 0);
    EXPECT_NE(server.TcpPort(0), 0);
}

TEST(SimBusFolder, AnotherUsersFolderIsRefusedAndNamedButANetworkProbeNeedsNone) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a folder to another user needs root";
    TempDir dir;
    const auto bus = dir / "kelmora-probes";
    ASSERT_EQ(::mkdir(bus.c_str(), 0700), 0);
    ASSERT_EQ(::chown(bus.c_str(), 12345, 12345), 0);
    EXPECT_EQ(UsbProblem(bus), "cannot use the probe bus folder " + bus.string() +
                                   ", which belongs to another user: set KELMORA_PROBE_BUS to a "
                                   "folder of your own");
    SimServer server(bus);
    EXPECT_EQ(server.AddProbe(NetworkProbe(), nullptr), 0);
}

// A bus folder that does not exist and cannot be made is told with why.
TEST(SimBusFolder, AFolderThatCannotBeMadeIsToldWithWhy) {
    TempDir dir;
    const auto nowhere = dir / "none" / "bus";
    EXPECT_EQ(UsbProblem(nowhere), "cannot use the probe bus folder " + nowhere.string() +
                                       ", which does not exist, nor does the folder " +
                                       (dir / "none").string() +
                                       " it would be made in: set KELMORA_PROBE_BUS to a "
                                       "folder of your own");
    const auto file = dir / "file";
    { std::ofstream(file) << "x"; }
    EXPECT_EQ(UsbProblem(file / "bus"), "cannot use the probe bus folder " +
                                            (file / "bus").string() + ": Not a directory" +
                                            ": set KELMORA_PROBE_BUS to a folder of your own");
    if (::geteuid() != 0) {
        const auto locked = dir / "locked";
        ASSERT_EQ(::mkdir(locked.c_str(), 0500), 0);
        EXPECT_EQ(UsbProblem(locked / "bus"),
                  "cannot use the probe bus folder " + (locked / "bus").string() +
                      ", which does not exist and cannot be made in " + locked.string() +
                      ": Permission denied: set KELMORA_PROBE_BUS to a folder of your own");
    }
}

}  // namespace
