/*
 * Watches probe commands from a background thread and offers a cancel window when one stops making
 * progress. Run polls the library and, after a standstill, starts RunWindowSession on a second
 * thread. That session only asks for the window to open or close through m_windowState;
 * ServeWindow, reached from MessageLoop, and CommandEnded do the actual window calls. Start and
 * Stop frame both threads through the run flag, g_current and the clock's wake-up.
 */
#include "engine/probe/cancel_watch.h"

#include "base/strings.h"

// 1 lets the watch threads go on, 0 asks them to leave.
int QUORCancelThreadFlg = 0;
// 1 while no window is being started. Run sets it to 0 around the launch of a session.
int QUORCancelThreadFlg2 = 1;

namespace {

constexpr auto kWindowTick = std::chrono::milliseconds(500);
constexpr auto kSemaphoreStep = std::chrono::milliseconds(200);

std::atomic<CancelWatch*> g_current{nullptr};
// MessageLoop's calls: the library calls it only while a command waits, for an answer or for
// what another process holds (the probe's reservation, a shared lock).
std::atomic<unsigned> g_ticks{0};
// Set by the library around the callbacks of a wait behind a hold, on the thread it calls.
thread_local bool t_libraryHeldWait = false;
std::mutex g_pumpMutex;
std::function<void()> g_pump;

// The flags are plain ints, so access from several threads has to go through these atomic
// references.
std::atomic_ref<int> KeepRunning() { return std::atomic_ref<int>(QUORCancelThreadFlg); }
std::atomic_ref<int> NoWindowStarting() { return std::atomic_ref<int>(QUORCancelThreadFlg2); }

}  // namespace

// The watch comes from g_current, not from the argument, so Start must set g_current before it
// creates the thread.
std::uint32_t QUORCancelThreadFunc(void* /*communicator*/) {
    if (CancelWatch* watch = g_current.load()) watch->Run();
    return 0;
}

void NoteLibraryHeldWait(bool held) { t_libraryHeldWait = held; }

bool ProbeWaitsForHolder() {
    const CancelWatch* watch = g_current.load();
    return t_libraryHeldWait || (watch != nullptr && watch->WaitsForHolder());
}

// The tick is counted before anything else, because PollOnce takes new ticks as the sign of a
// waiting command. The window is served on every call, but the message pump runs only while
// another party holds the probe or the semaphore.
void MessageLoop(void) {
    g_ticks.fetch_add(1);
    CancelWatch* watch = g_current.load();
    if (watch != nullptr) watch->ServeWindow();
    ICancelSync& sync = watch != nullptr ? watch->Sync() : NamedCancelSync();
    // A probe held by another party holds this program's wait as well: the window is served.
    if (!ProbeWaitsForHolder() && !sync.SemaphoreHeldElsewhere()) return;
    // The pump is copied under the lock and called outside it, so it may itself call
    // SetMessagePump or MessageLoop without a deadlock.
    std::function<void()> pump;
    {
        std::lock_guard lock(g_pumpMutex);
        pump = g_pump;
    }
    if (pump) pump();
}

CancelWatch::CancelWatch(IQuorLibrary& library, ICancelSync& sync, CommandInfo info)
    : m_library(library), m_sync(sync), m_info(std::move(info)),
      m_steadyClock(std::make_unique<SteadyWatchClock>()),
      m_clock(m_steadyClock.get()) {}

CancelWatch::~CancelWatch() { Stop(); }

void CancelWatch::SetClockForTesting(IWatchClock* clock) {
    m_clock = clock != nullptr ? clock : m_steadyClock.get();
}

void CancelWatch::SetMessagePump(std::function<void()> pump) {
    std::lock_guard lock(g_pumpMutex);
    g_pump = std::move(pump);
}

CancelWatch* CancelWatch::Current() { return g_current.load(); }

// The previous run is stopped first. Its Wake leaves the clock woken, and without Rearm the first
// Sleep would return false and end the new thread at once. The flag and g_current come before the
// thread, since Run leaves as soon as Running() is false.
void CancelWatch::Start() {
    Stop();
    m_steadyClock->Rearm();
    m_waitsForHolder.store(false);
    KeepRunning().store(1);
    g_current.store(this);
    m_thread = std::thread([] { QUORCancelThreadFunc(nullptr); });
}

void CancelWatch::Stop() {
    if (!m_thread.joinable() && !m_session.joinable()) return;
    // The flag is cleared before the wake-up, so a thread roused from its sleep already sees that
    // it should leave.
    KeepRunning().store(0);
    m_clock->Wake();
    // The polling thread is joined first because it is the one that assigns m_session. After that
    // no new session can appear.
    if (m_thread.joinable()) m_thread.join();
    if (m_session.joinable()) m_session.join();
    m_windowState.store(WindowState::None);
    CancelWatch* self = this;
    // Clears g_current only if it still names this watch, so another watch that has taken over
    // stays registered.
    g_current.compare_exchange_strong(self, nullptr);
}

bool CancelWatch::Running() const { return KeepRunning().load() == 1 && g_current.load() == this; }

// polledTicks belongs to the calling thread. Run and the window session each keep their own count,
// so a poll by one doesn't use up the ticks the other has yet to see.
CancelWatch::Poll CancelWatch::PollOnce(unsigned& polledTicks) {
    Poll p;
    m_library.RefStat(&p.state, &p.sent, &p.received);
    // The library reports no receive while its command waits for the probe's reservation or
    // a lock another process holds; its ticks since the last poll tell that it waits.
    const unsigned ticks = g_ticks.load();
    // State 0 with the tick count at 12 after 10 at the last poll means a command is waiting, and
    // it is reported as state 1. Without new ticks state 0 stays idle.
    const bool heldOff = p.state == 0 && ticks != polledTicks;
    m_waitsForHolder.store(heldOff);
    if (heldOff) p.state = 1;
    polledTicks = ticks;
    return p;
}

// Waits one second after a busy poll and 100 ms after an idle one. False means the thread should
// end.
bool CancelWatch::SleepAfter(const Poll& poll) {
    return m_clock->Sleep(std::chrono::milliseconds(poll.state != 0 ? 1000 : 100)) && Running();
}

// The counters of the last three polls must agree, while the first poll counts only by its state.
// Sent counts of 5, 6, 6, 6 therefore still qualify.
bool CancelWatch::RunsLong(const Poll (&p)[4]) {
    return p[0].state == 1 && p[1].state == 1 && p[2].state == 1 && p[3].sent == p[1].sent &&
           p[1].sent == p[2].sent && p[3].received == p[1].received &&
           p[1].received == p[2].received;
}

// Word 0x2B while sending gives "[#2B:S]".
std::string CancelWatch::CommandText(std::uint16_t word, bool sent) {
    return Format("[#%02X:%c]", static_cast<unsigned>(word), sent ? 'S' : 'R');
}

void CancelWatch::Run() {
    NoWindowStarting().store(1);
    unsigned ticks = g_ticks.load();
    while (Running()) {
        // The wait is cut into short steps so that a stop request is noticed even while another
        // program holds the semaphore.
        while (Running() && !m_sync.PassSemaphore(kSemaphoreStep)) {
        }
        Poll polls[4];
        bool awake = Running();
        for (int i = 0; i < 3 && awake; ++i) {
            polls[i] = PollOnce(ticks);
            awake = SleepAfter(polls[i]);
        }
        if (!awake) break;
        // One idle poll among the three starts the round over. The fourth poll is made only for a
        // command that looked busy throughout.
        if (polls[0].state != 1 || polls[1].state != 1 || polls[2].state != 1) continue;
        polls[3] = PollOnce(ticks);
        if (!SleepAfter(polls[3])) break;
        if (!RunsLong(polls) || NoWindowStarting().load() != 1 || m_sessionActive.load())
            continue;
        NoWindowStarting().store(0);
        const std::time_t start = m_clock->Now();
        m_startTime.store(start);
        if (m_decisionHook) m_decisionHook(start);
        // A finished session thread is still joinable, and assigning a new thread over it would
        // terminate the program. m_sessionActive was false above, so this join is short.
        if (m_session.joinable()) m_session.join();
        // Set before the thread starts, so the next round can't start a second session.
        m_sessionActive.store(true);
        m_session = std::thread([this] { RunWindowSession(); });
        m_clock->Sleep(std::chrono::milliseconds(100));
        NoWindowStarting().store(1);
    }
}

void CancelWatch::RunWindowSession() {
    // If the mutex is taken, a window is already open elsewhere, and this session ends without
    // asking for one.
    if (!m_sync.TryLockWindowMutex()) {
        m_sessionActive.store(false);
        return;
    }
    const auto [word, sent] = m_info ? m_info() : std::pair<std::uint16_t, bool>{0, false};
    // The text must be ready before the state becomes Wanted, because ServeWindow reads it as soon
    // as it sees that state.
    m_commandText = CommandText(word, sent);
    m_windowState.store(WindowState::Wanted);
    unsigned ticks = g_ticks.load();
    while (Running() && m_windowState.load() != WindowState::Closed) {
        if (!m_clock->Sleep(kWindowTick) || m_windowState.load() == WindowState::Closed) break;
        Poll p[3];
        for (int i = 0; i < 3; ++i) {
            p[i] = PollOnce(ticks);
            if (i < 2 && !SleepAfter(p[i])) break;
        }
        // An idle poll or a change in the received count ends the standstill. A change in the sent
        // count alone doesn't.
        const bool movedOn = p[0].state == 0 || p[1].state == 0 || p[2].state == 0 ||
                             p[0].received != p[1].received || p[1].received != p[2].received;
        if (!movedOn) continue;
        // A window not yet shown is withdrawn directly. One already shown is only marked
        // CloseWanted, and the loop keeps the mutex until ServeWindow or CommandEnded has closed
        // it. If neither exchange succeeds, the state has changed in the meantime and the loop
        // looks again.
        WindowState expected = WindowState::Wanted;
        if (m_windowState.compare_exchange_strong(expected, WindowState::Closed)) break;
        expected = WindowState::Shown;
        m_windowState.compare_exchange_strong(expected, WindowState::CloseWanted);
    }
    m_sync.UnlockWindowMutex();
    m_sessionActive.store(false);
}

// Moves the window through its states without waiting for the session thread. Returns true only
// when Cancel was pressed. Without a window object the state stays as it is.
bool CancelWatch::ServeWindow() {
    WindowState state = m_windowState.load();
    if (state == WindowState::Wanted && m_window != nullptr) {
        // The exchange fails if the request was withdrawn in the meantime, and the window is then
        // not shown.
        if (!m_windowState.compare_exchange_strong(state, WindowState::Shown)) return false;
        m_window->Show(m_commandText);
        state = WindowState::Shown;
    }
    if (state == WindowState::Shown && m_window != nullptr) {
        // 3725 seconds are shown as 01:02:05.
        const long elapsed = static_cast<long>(m_clock->Now() - m_startTime.load());
        m_window->SetElapsed(Format("%02ld:%02ld:%02ld", elapsed / 3600, elapsed / 60 % 60,
                                    elapsed % 60));
        switch (m_window->Serve()) {
            case ICancelWindow::Press::Cancel:
                m_library.Cancel();
                m_window->Close(3);
                m_windowState.store(WindowState::Closed);
                return true;
            // Ok closes only the window. The command goes on, and Closed ends the session.
            case ICancelWindow::Press::Ok:
                m_window->Close(1);
                m_windowState.store(WindowState::Closed);
                return false;
            case ICancelWindow::Press::None:
                return false;
        }
        return false;
    }
    if (state == WindowState::CloseWanted && m_window != nullptr) {
        m_window->Close(1);
        m_windowState.store(WindowState::Closed);
    }
    return false;
}

// Called when a command is over, so its window doesn't outlast it: a request not yet served is
// withdrawn, and a window on screen is closed here. Clearing m_waitsForHolder keeps the next
// command from inheriting the wait.
void CancelWatch::CommandEnded() {
    m_waitsForHolder.store(false);
    WindowState state = m_windowState.load();
    if (state == WindowState::Wanted) {
        m_windowState.compare_exchange_strong(state, WindowState::Closed);
        return;
    }
    if ((state == WindowState::Shown || state == WindowState::CloseWanted) &&
        m_windowState.compare_exchange_strong(state, WindowState::Closed))
        m_window->Close(1);
}

// The condition guards against spurious wake-ups and also catches a Wake that came before the
// sleep began. Returns true after the full time, false when woken.
bool SteadyWatchClock::Sleep(std::chrono::milliseconds ms) {
    std::unique_lock lock(m_mutex);
    m_cv.wait_for(lock, ms, [this] { return m_woken; });
    return !m_woken;
}

// The woken state lasts until Rearm, so every later Sleep returns at once too. Stop needs this, as
// two threads may be sleeping in turn.
void SteadyWatchClock::Wake() {
    std::lock_guard lock(m_mutex);
    m_woken = true;
    m_cv.notify_all();
}

void SteadyWatchClock::Rearm() {
    std::lock_guard lock(m_mutex);
    m_woken = false;
}
