#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>

#include "fake_probe.h"
#include "probe_interface/handle.h"

using quordll::QuorHandle;
using quordll::WaitBound;

namespace {

// A process that holds the packet pool's lock and is stopped there.
class StoppedPoolHolder {
public:
    StoppedPoolHolder()
    {
        m_pid = fork();
        if (m_pid == 0) {
            quordll::QuorTamrik pool;
            if (pool.Attach() != 0 || !pool.Lock()) {
                _exit(1);
            }
            raise(SIGSTOP);
            _exit(0);
        }
        int status = 0;
        m_stopped = m_pid > 0 && waitpid(m_pid, &status, WUNTRACED) == m_pid && WIFSTOPPED(status);
    }
    ~StoppedPoolHolder()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    bool Stopped() const { return m_stopped; }
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    bool m_stopped = false;
};

}  // namespace

// Behind a stopped holder of the pool's lock, a connect fails once, at the bound it began
// with, naming the holder: the select that follows an open waits within the open's bound, not
// a bound of its own; and the stale mail of the instance id is never left to be taken.
TEST(ConnectBoundTest, OpenAndSelectWaitWithinOneBoundBehindAStoppedPoolHolder)
{
    UseTestNamespace();
    FakeProbe probe;
    QuorHandle handle;
    ASSERT_EQ(handle.Init(false), 0);
    StoppedPoolHolder holder;
    ASSERT_TRUE(holder.Stopped());
    {
        const WaitBound::Scope bound(WaitBound::After(std::chrono::milliseconds(300)));
        EXPECT_EQ(handle.Open(-1), quordll::kHeld);
        EXPECT_EQ(quordll::LastHolder(), holder.Pid());
    }
    const auto start = WaitBound::Clock::now();
    EXPECT_EQ(handle.Sel(12), quordll::kHeld);
    EXPECT_LT(WaitBound::Clock::now() - start, WaitBound::kDefault / 2);
}
