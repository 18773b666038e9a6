// Users of the probe judge each other alive by pid and start time, which mean the same to all
// of them only within one pid namespace: a process of another namespace that shares the
// folder of named objects (a container, a sandbox) is refused, and told why.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "fake_probe.h"
#include "probe_interface/handle.h"
#include "support/pid_namespace.h"
#include "support/recording_messages.h"

using quordll::QuorHandle;

namespace {

struct NamespaceCase {
    const char* name;
    bool ownProc;      // the namespace has a /proc of its own
    const char* told;  // what the refusal says
};

void PrintTo(const NamespaceCase& c, std::ostream* os) { *os << c.name; }

class PidNamespaceTest : public ::testing::TestWithParam<NamespaceCase> {
protected:
    static void SetUpTestSuite() { UseTestNamespace(); }
};

}  // namespace

TEST_P(PidNamespaceTest, UserOfAnotherPidNamespaceIsRefusedAndTold) {
    QuorHandle mine;
    ASSERT_EQ(mine.Init(false), 0);
    const NamespaceRun run = RunInPidNamespace(
        [&] {
            RecordingMessageService messages;
            QuorHandle other;
            if (other.Init(false) == 0) {
                return 1;
            }
            const std::vector<std::string> texts = messages.Texts();
            if (texts.size() != 1 || texts[0].find(GetParam().told) == std::string::npos) {
                std::fprintf(stderr, "%s\n", texts.empty() ? "(nothing told)" : texts[0].c_str());
                return 2;
            }
            return 0;
        },
        std::chrono::seconds(20), GetParam().ownProc);
    if (!run.made) {
        GTEST_SKIP() << "no pid namespace can be made here: " << run.why;
    }
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(mine.IsSlotTaken(mine.InstanceId()));
}

INSTANTIATE_TEST_SUITE_P(
    Namespaces, PidNamespaceTest,
    ::testing::Values(NamespaceCase{"OwnProc", true, "in use by programs of another pid namespace"},
                      NamespaceCase{"ProcOfTheParent", false,
                                    "/proc does not show this process's pid namespace"}),
    [](const auto& info) { return std::string(info.param.name); });
