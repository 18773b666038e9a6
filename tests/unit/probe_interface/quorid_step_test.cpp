// A process killed at each step of a QuorId's road (connect, take the ids of ended owners,
// acquire, record, command, forget, give back, release) leaves no id the probe gave out that
// no live owner names: the next user gives it back.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "base/ipc/step_point.h"
#include "command_buffer.h"
#include "fake_probe.h"
#include "probe_interface/handle.h"

using quordll::Put16;
using quordll::QuorHandle;

namespace {

// The probe's ids outlive the processes that use it: each process's in-process probe tells
// the test, through a pipe, every id it gives out and every id given back.
class ProbeLedger {
public:
    ProbeLedger() { m_ok = pipe(m_fds) == 0; }
    ~ProbeLedger()
    {
        close(m_fds[0]);
        close(m_fds[1]);
    }
    bool Ok() const { return m_ok; }

    // In a child: the script of its probe, giving out ids from first on.
    FakeProbe::Script Script(std::uint16_t first)
    {
        return [this, next = first](const FakeProbe::Packet& p) mutable
               -> std::optional<std::vector<FakeProbe::Frame>> {
            if (p.Code() == 0x8B) {
                Tell('B', p.quorId);
                return std::nullopt;
            }
            if (p.Code() != 0x8A) {
                return std::nullopt;
            }
            Tell('A', next);  // before the answer can reach anyone
            auto piece = FakeProbe::Status(0, 4);
            Put16(&piece[2], next++);
            return std::vector<FakeProbe::Frame> {FakeProbe::Answer(p.instance, 0, {piece})};
        };
    }

    // In the test, once every child has ended: the ids given out and not given back.
    std::set<std::uint16_t> Held()
    {
        unsigned char message[3];
        while (Readable() && read(m_fds[0], message, 3) == 3) {
            const auto id = static_cast<std::uint16_t>(message[1] | message[2] << 8);
            if (message[0] == 'A') {
                m_held.insert(id);
            } else {
                m_held.erase(id);
            }
        }
        return m_held;
    }

private:
    void Tell(char what, std::uint16_t id)
    {
        const unsigned char message[3] = {static_cast<unsigned char>(what),
                                          static_cast<unsigned char>(id),
                                          static_cast<unsigned char>(id >> 8)};
        (void)!write(m_fds[1], message, 3);
    }
    bool Readable() const
    {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(m_fds[0], &set);
        timeval none = {0, 0};
        return select(m_fds[0] + 1, &set, nullptr, nullptr, &none) == 1;
    }

    int m_fds[2] = {-1, -1};
    bool m_ok = false;
    std::set<std::uint16_t> m_held;
};

// A process that connects, runs a command and gives its id back; ended (kill: without
// giving it back, as a killed program) or as it ends. Its exit status, 128 + signal when one
// ended it.
int RunUser(ProbeLedger& ledger, std::uint16_t firstId, bool giveBack,
            const std::string& stepAt = {}, const std::string& trace = {})
{
    const pid_t child = fork();
    if (child == 0) {
        if (!stepAt.empty()) {
            setenv("KELMORA_STEP_AT", stepAt.c_str(), 1);
        }
        if (!trace.empty()) {
            setenv("KELMORA_STEP_TRACE", trace.c_str(), 1);
        }
        FakeProbe probe;
        probe.SetScript(ledger.Script(firstId));
        int result = 1;
        {
            QuorHandle handle;
            int id = 0;
            Command command(0x50);
            if (handle.Init(false) == 0 && handle.Open(-1) == 0 && handle.Sel(12) == 0 &&
                handle.Handshk().SelConnectNo(0, handle.InstanceId()) &&
                handle.AcreQuorId(&id) == 0 && handle.Type1(command.Words(), 4, 16) == 0 &&
                (!giveBack || handle.DelQuorId() == 0)) {
                result = 0;
            }
            if (!giveBack) {
                _exit(result);  // as if killed: nothing released
            }
        }
        _exit(result);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

std::vector<std::string> Lines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

TEST(QuorIdStepTest, ProcessKilledAtAnyStepLeavesNoIdThatNoLiveOwnerNames)
{
    if (!kStepPointsBuilt) {
        GTEST_SKIP() << "the steps are built into debug builds only";
    }
    const OwnTestAreas areas("steps");  // ended owners hold their instance ids back
    ProbeLedger ledger;
    ASSERT_TRUE(ledger.Ok());
    // The road as it runs behind an ended owner, whose ids it gives back.
    const std::string trace = testing::TempDir() + "quorid_steps." + std::to_string(getpid());
    std::remove(trace.c_str());
    std::uint16_t firstId = 100;
    ASSERT_EQ(RunUser(ledger, firstId, false), 0);
    ASSERT_EQ(RunUser(ledger, firstId += 10, true, {}, trace), 0);
    ASSERT_EQ(ledger.Held(), std::set<std::uint16_t> {});
    const std::vector<std::string> steps = Lines(trace);
    std::remove(trace.c_str());
    for (const char* step : {"owners.taken", "quorid.given-back", "owners.settled",
                             "owners.recorded", "owners.forgotten"}) {
        EXPECT_NE(std::find(steps.begin(), steps.end(), step), steps.end()) << step;
    }
    // The id in the acquire's answer exists only in the process that received it until it
    // is recorded: ended there, nobody can know the id.
    const std::set<std::string> unknowable {"quorid.acquired"};
    for (const std::string& step : steps) {
        if (unknowable.count(step) != 0) {
            continue;
        }
        SCOPED_TRACE(step);
        ASSERT_EQ(RunUser(ledger, firstId += 10, false), 0);  // an owner that ends
        EXPECT_EQ(RunUser(ledger, firstId += 10, true, step + ":1:kill"), 128 + SIGKILL);
        // The next user, and the one after it, take over what the killed one left.
        EXPECT_EQ(RunUser(ledger, firstId += 10, true), 0);
        EXPECT_EQ(RunUser(ledger, firstId += 10, true), 0);
        EXPECT_EQ(ledger.Held(), std::set<std::uint16_t> {});
    }
}
