// The probe's lock file, which holds the queue of its exclusive reservation: one that cannot
// be had is told, and the probe takes it away with its socket.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/pid_namespace.h"
#include "support/sim/sim_fixture.h"
#include "transports/bus.h"
#include "transports/probe_link.h"
#include "unit/transports/transport_api.h"

namespace {

class LockFileTest : public ::testing::Test {
protected:
    void SetUp() override { m_probe = sim.AddProbe(UsbProbe("SIM0001", 0, 0xD001)); }
    std::filesystem::path Socket() { return sim.Server().SocketPath(m_probe); }
    std::filesystem::path LockFile() { return probebus::LockFileOf(Socket()); }

    // Runs body in a child process and returns its exit status; a child that has not ended
    // within 20 s is killed (-1).
    template <class Body> static int InChild(Body body)
    {
        const pid_t pid = fork();
        if (pid == 0) {
            _exit(body());
        }
        return WaitForChild(pid, std::chrono::seconds(20));
    }

    SimFixture sim;
    int m_probe = 0;
};

}  // namespace

// A folder at the lock file's name: the link fails and says which file and why; the
// transport leaves the probe out and tells the same.
TEST_F(LockFileTest, LockFileThatCannotBeOpenedIsToldWithItsNameAndWhy)
{
    std::filesystem::create_directory(LockFile());
    probebus::ProbeLink link;
    EXPECT_FALSE(link.OpenUnix(Socket()));
    EXPECT_NE(link.Problem().find(LockFile().string()), std::string::npos) << link.Problem();
    EXPECT_NE(link.Problem().find(std::strerror(EISDIR)), std::string::npos) << link.Problem();

    TransportLibrary usb("libquorusb.so");
    EXPECT_EQ(usb.Bind<int(int)>("QUORUSB_SelConnectNo")(0), 0);
    char text[512] = {};
    EXPECT_GT(usb.Bind<int(char*, int)>("QUORUSB_GetProblem")(text, sizeof text), 0);
    EXPECT_NE(std::string(text).find(LockFile().string()), std::string::npos) << text;
}

// A lock file that cannot be given its size (the disk is full: here the file size limit) is
// told too, instead of a mapping whose first store ends the process.
TEST_F(LockFileTest, LockFileThatCannotBeSizedIsTold)
{
    const auto socket = Socket();
    EXPECT_EQ(InChild([&] {
                  signal(SIGXFSZ, SIG_IGN);
                  const rlimit limit {16, 16};
                  setrlimit(RLIMIT_FSIZE, &limit);
                  probebus::ProbeLink link;
                  if (link.OpenUnix(socket)) {
                      return 1;
                  }
                  return link.Problem().find(std::strerror(EFBIG)) != std::string::npos ? 0 : 2;
              }),
              0);
}

// Mode 6 value 1 never waits: with another link holding the reservation it fails at once,
// and keeps no place that would hold a later claim back.
TEST_F(LockFileTest, UntimedReservationDoesNotWait)
{
    probebus::ProbeLink holder, other, later;
    for (probebus::ProbeLink* link : {&holder, &other, &later}) {
        ASSERT_TRUE(link->OpenUnix(Socket()));
    }
    ASSERT_TRUE(holder.SetMode(8, 0));
    // In a process of its own, so that a wait without end cannot hold the test.
    const auto socket = Socket();
    ASSERT_EQ(InChild([&] {
                  probebus::ProbeLink child;
                  return !child.OpenUnix(socket) ? 2 : child.SetMode(6, 1) ? 1 : 0;
              }),
              0);
    EXPECT_FALSE(other.SetMode(6, 1));
    EXPECT_TRUE(holder.SetMode(6, 0));
    EXPECT_TRUE(later.SetMode(8, 0)) << "the refused claim kept its place";
}

// The probe takes its lock file away with its socket: unplugged, or ended.
TEST_F(LockFileTest, LockFileGoesWithTheProbesSocket)
{
    probebus::ProbeLink link;
    ASSERT_TRUE(link.OpenUnix(Socket()));
    ASSERT_TRUE(link.SetMode(8, 0));
    ASSERT_TRUE(std::filesystem::exists(LockFile()));
    sim.Server().Unplug(m_probe);
    EXPECT_FALSE(std::filesystem::exists(LockFile()));
    sim.Server().Replug(m_probe);
    probebus::ProbeLink again;
    ASSERT_TRUE(again.OpenUnix(Socket()));
    EXPECT_TRUE(again.SetMode(8, 0)) << "a fresh queue";
}
