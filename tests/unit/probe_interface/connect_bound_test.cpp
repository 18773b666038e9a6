#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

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
    ~StoppedPoolHolder() { End(); }
    // Killed holding the lock, which the next taker finds abandoned.
    void End()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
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

// The acquire of a QuorId ends the connect and keeps to its bound: behind a holder of the
// pool's lock that lets go late in the open, a probe with no id free is given up on at the
// bound the open began, not after a budget of the acquire's own (10 s once the probe said it
// has no id free).
TEST(ConnectBoundTest, AcquireEndsWithinTheBoundTheOpenBegan)
{
    UseTestNamespace();
    FakeProbe probe;
    probe.SetScript([](const FakeProbe::Packet& p) -> std::optional<std::vector<FakeProbe::Frame>> {
        if (p.Code() != 0x8A) {
            return std::nullopt;
        }
        return std::vector<FakeProbe::Frame> {
            FakeProbe::Answer(p.instance, 0, {FakeProbe::Status(0x8A41, 4)})};
    });
    QuorHandle handle;
    ASSERT_EQ(handle.Init(false), 0);
    StoppedPoolHolder holder;
    ASSERT_TRUE(holder.Stopped());
    constexpr auto kConnectBound = std::chrono::milliseconds(1500);
    const auto start = WaitBound::Clock::now();
    std::thread lateRelease([&] {
        std::this_thread::sleep_for(kConnectBound / 3);
        holder.End();
    });
    int opened = -1;
    {
        const WaitBound::Scope bound(WaitBound::After(kConnectBound));
        opened = handle.Open(-1);
    }
    lateRelease.join();
    ASSERT_EQ(opened, 0);
    ASSERT_EQ(handle.Sel(12), 0);
    ASSERT_TRUE(handle.Handshk().SelConnectNo(0, handle.InstanceId()));
    int id = 0;
    EXPECT_EQ(handle.AcreQuorId(&id), 0x8A41);
    EXPECT_LT(WaitBound::Clock::now() - start, kConnectBound + std::chrono::seconds(3));
    probe.SetScript(nullptr);
}
