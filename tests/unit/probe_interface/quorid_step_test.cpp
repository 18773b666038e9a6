// A process killed at each step of a QuorId's road (connect, take the ids of ended owners,
// acquire, record, command, mark the id as going back, give it back, release) leaves no id
// the probe gave out that no live owner names: the next user gives it back, or asks the probe
// which ids it holds and gives back those nobody names.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "base/ipc/step_point.h"
#include "command_buffer.h"
#include "fake_probe.h"
#include "probe_interface/handle.h"

using quordll::Get16;
using quordll::Put16;
using quordll::QuorHandle;

namespace {

// The probe's ids outlive the processes that use it: the in-process probes of every process
// keep one table of the ids given out, in memory the processes share, and answer the table
// query (0x8C) from it, as one probe would.
class ProbeLedger {
public:
    ProbeLedger()
    {
        void* shared = mmap(nullptr, sizeof(Table), PROT_READ | PROT_WRITE,
                            MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        m_table = shared != MAP_FAILED ? new (shared) Table {} : nullptr;
    }
    ~ProbeLedger()
    {
        if (m_table != nullptr) {
            munmap(m_table, sizeof(Table));
        }
    }
    bool Ok() const { return m_table != nullptr; }

    // In a child: the script of its probe, giving out ids from first on.
    FakeProbe::Script Script(std::uint16_t first, int credit)
    {
        return [this, credit, next = first](const FakeProbe::Packet& p) mutable
               -> std::optional<std::vector<FakeProbe::Frame>> {
            switch (p.Code()) {
            case 0x8B:
                m_table->held[p.quorId % kIds] = 0;
                return std::nullopt;
            case 0x8A: {
                m_table->held[next % kIds] = 1;  // before the answer can reach anyone
                auto piece = FakeProbe::Status(0, 4);
                Put16(&piece[2], next++);
                return std::vector<FakeProbe::Frame> {FakeProbe::Answer(p.instance, 0, {piece})};
            }
            case 0x8C: {
                auto piece = FakeProbe::Status(0, 70);
                Put16(&piece[52], static_cast<std::uint16_t>(credit));
                const std::uint16_t entry = p.data.size() >= 14 ? Get16(&p.data[12]) : 0;
                if (entry != 0) {
                    Put16(&piece[64], m_table->held[entry % kIds]);
                } else {
                    std::uint16_t highest = 0;
                    for (std::uint16_t id = 1; id < kIds; ++id) {
                        highest = m_table->held[id] != 0 ? id : highest;
                    }
                    Put16(&piece[40], highest);
                }
                return std::vector<FakeProbe::Frame> {FakeProbe::Answer(p.instance, 0, {piece})};
            }
            default:
                return std::nullopt;
            }
        };
    }

    // In the test, once every child has ended: the ids given out and not given back.
    std::set<std::uint16_t> Held() const
    {
        std::set<std::uint16_t> held;
        for (std::uint16_t id = 1; id < kIds; ++id) {
            if (m_table->held[id] != 0) {
                held.insert(id);
            }
        }
        return held;
    }

private:
    static constexpr std::uint16_t kIds = 4096;
    struct Table {
        std::uint16_t held[kIds];
    };
    Table* m_table = nullptr;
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
        probe.SetScript(ledger.Script(firstId, probe.credit));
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
                             "owners.recorded", "owners.giving-back", "owners.given-back"}) {
        EXPECT_NE(std::find(steps.begin(), steps.end(), step), steps.end()) << step;
    }
    // The id in the acquire's answer exists only in the process that received it until it
    // is recorded: ended there, nobody can know the id.
    const std::set<std::string> unknowable {"quorid.acquired"};
    std::vector<std::string> cases;
    for (const std::string& step : steps) {
        if (unknowable.count(step) == 0) {
            cases.push_back(step + ":1");
        }
    }
    cases.push_back("owners.giving-back:2");  // the first is the ended owner's id, this its own
    for (const std::string& at : cases) {
        SCOPED_TRACE(at);
        // A fresh probe: an acquire killed before it recorded its id leaves the probe to be
        // asked, but only once its answer can no longer come, which would hold later cases up.
        ForgetAllQuorIdRecords();
        ASSERT_EQ(RunUser(ledger, firstId += 10, false), 0);  // an owner that ends
        EXPECT_EQ(RunUser(ledger, firstId += 10, true, at + ":kill"), 128 + SIGKILL);
        // The next user, and the one after it, take over what the killed one left.
        EXPECT_EQ(RunUser(ledger, firstId += 10, true), 0);
        EXPECT_EQ(RunUser(ledger, firstId += 10, true), 0);
        EXPECT_EQ(ledger.Held(), std::set<std::uint16_t> {});
    }
}
