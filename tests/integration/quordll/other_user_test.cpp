// Another local user makes first every name a session without XDG_RUNTIME_DIR (cron, su,
// sudo, a service, ssh) could be expected to use: the probe still serves this user.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "base/ipc/ipc_name.h"
#include "peer_process.h"
#include "sim/server.h"
#include "support/sim/sim_fixture.h"
#include "support/pid_namespace.h"
#include "support/throwaway_user.h"
#include "transports/bus.h"

namespace {

// The body run under the private /tmp reports only through its return value, which comes back as
// run.exitCode: 0 when both rounds were served, any other number for the step that failed. The
// checks at the end turn each number into a message.
TEST(OtherUserTest, NamesMadeFirstByAnotherUserLeaveTheProbeServedWithoutARuntimeFolder) {
    const ThrowawayUser other("sq");
    if (!other.Made()) {
        GTEST_SKIP() << "no other user can be made here: " << other.Why();
    }
    // /tmp and /dev/shm of the test's own: the other user comes first there.
    const NamespaceRun run = RunWithPrivateTemp(
        [&] {
            const std::string home = "/tmp/home";
            mkdir(home.c_str(), 0700);
            setenv("HOME", home.c_str(), 1);
            unsetenv("XDG_RUNTIME_DIR");
            unsetenv("KELMORA_PROBE_BUS");
            const std::string uid = std::to_string(geteuid());
            // With umask 0 the folders get mode 0777 and the files 0666, so what sets these names
            // apart is their owner, not closed permissions. The && chain makes one failed command
            // fail the whole line, which ends the run with 2.
            std::string squat = "umask 0 && mkdir /tmp/kelmora-ipc-" + uid +
                                " /tmp/kelmora-probes-" + uid;
            for (const char* area : {"Quordll_Quor_SharedInfo", "Quordll_Rcvans_SharedInfo",
                                     "Quordll_Tamrik_SharedInfo", "Quordll_Handshk_SharedInfo",
                                     "Quordll_Peep_SharedInfo", "Quordll_Quor_QuorIdOwners"}) {
                // No separator is added after /dev/shm, so the name has to bring its own leading
                // slash.
                squat += " && touch /dev/shm" + IpcName(SharedObjectName(area));
            }
            if (other.Run(squat) != 0) {
                return 2;
            }
            // The bus folder by default, and one that KELMORA_PROBE_BUS names: the library's
            // objects alone.
            for (const bool namedBus : {false, true}) {
                // The second round keeps the other user's names and HOME from the first; only the
                // bus folder changes.
                if (namedBus) {
                    mkdir("/tmp/bus", 0700);
                    setenv("KELMORA_PROBE_BUS", "/tmp/bus", 1);
                }
                std::unique_ptr<SimServer> sim;
                try {
                    sim = std::make_unique<SimServer>(probebus::BusFolder());
                    sim->AddProbe(UsbProbe("SQ0001", 0), nullptr);
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "%s\n", e.what());
                    return 3;
                }
                std::unique_ptr<Peer> peer;
                try {
                    // The peer inherits the environment set above and exits with 0 only when all
                    // three commands 0x19 got their own answers.
                    peer = std::make_unique<Peer>(std::vector<std::string> {"echo", "0x19", "3"});
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "%s\n", e.what());
                    return 5;
                }
                // A peer still running after 30 s is killed and yields -1, so a hang counts as a
                // failure too.
                if (peer->WaitAtMost(std::chrono::seconds(30)) != 0) {
                    return namedBus ? 4 : 1;
                }
            }
            return 0;
        },
        std::chrono::seconds(60));
    if (!run.made) {
        GTEST_SKIP() << "no /tmp of the test's own can be made here: " << run.why;
    }
    // Code 2 stops here, as nothing was tested then. Codes 3, 4 and 5 fail their own line and the
    // last one; 1, from the default folder's round, fails only the last.
    ASSERT_NE(run.exitCode, 2) << "the other user could not make the names";
    EXPECT_NE(run.exitCode, 3) << "the simulated probe could not use its bus folder";
    EXPECT_NE(run.exitCode, 5) << "the library's user could not be started";
    EXPECT_NE(run.exitCode, 4) << "the library could not use its objects";
    EXPECT_EQ(run.exitCode, 0) << "the probe did not serve this user";
}

}  // namespace
