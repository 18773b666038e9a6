#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/export.h"
#include "engine/probe/quor_library.h"

// The program's exports of the cancel watch. The flags are plain ints for the C ABI; this
// program reads and writes them atomically.
KELMORA_API std::uint32_t QUORCancelThreadFunc(void* communicator);
KELMORA_API int QUORCancelThreadFlg;   // keep-running flag: 1 while a connection is open
KELMORA_API int QUORCancelThreadFlg2;  // 1 while no cancel window is being started
// The message pump quordll calls every 100 ms while it waits for an answer (UI thread).
KELMORA_API void MessageLoop(void);

// The library tells the thread it calls back that its next callbacks come from a wait behind
// another party's hold (true), or that they have run (false).
void NoteLibraryHeldWait(bool held);
// Inside MessageLoop: true when the library's wait is behind a probe or a lock another party
// holds, as the library tells for this call or the cancel watch found (WaitsForHolder).
bool ProbeWaitsForHolder();

// The small window offered while a probe command runs long. Shown, served and closed on the
// user-interface thread only, from MessageLoop and after the command returns.
class ICancelWindow {
public:
    virtual ~ICancelWindow() = default;
    // commandText is "[#%02X:%c]" of the last command word and 'S' (sent) or 'R'.
    virtual void Show(const std::string& commandText) = 0;
    // The time since the window's start, "%H:%M:%S".
    virtual void SetElapsed(const std::string& elapsed) = 0;
    enum class Press { None, Ok, Cancel };
    // Serves the window's pending events; what the user pressed since the last call (Esc and
    // the close box count as Cancel). After OK the window has gone.
    virtual Press Serve() = 0;
    // Closes the window; result 1 when the command moved on, 3 after Cancel.
    virtual void Close(int result) = 0;
};

// The two named objects the watch shares with other programs on the same probe.
class ICancelSync {
public:
    virtual ~ICancelSync() = default;
    // Waits up to timeout for the cancel-thread semaphore and gives it back at once; false
    // when it stayed held.
    virtual bool PassSemaphore(std::chrono::milliseconds timeout) = 0;
    // True when another thread or process holds the semaphore.
    virtual bool SemaphoreHeldElsewhere() = 0;
    // The cancel-dialog mutex, held by the calling thread while a window is shown.
    virtual bool TryLockWindowMutex() = 0;
    virtual void UnlockWindowMutex() = 0;
};

// "Sentrel QUOR Cancel Thread Semaphore" and "Sentrel QUOR Cancel Dialog Mutex" (within the
// namespace of SharedObjectName).
ICancelSync& NamedCancelSync();
// The same over objects of other names (tests use names of their own).
std::unique_ptr<ICancelSync> MakeNamedCancelSync(std::string semaphoreName,
                                                 std::string mutexName);

// Time as the watch sees it. Sleep returns early (false) when the watch is stopped.
class IWatchClock {
public:
    virtual ~IWatchClock() = default;
    virtual bool Sleep(std::chrono::milliseconds ms) = 0;
    virtual std::time_t Now() = 0;
    virtual void Wake() = 0;
};

// Real time; Sleep ends early once Wake was called, until Rearm.
class SteadyWatchClock final : public IWatchClock {
public:
    bool Sleep(std::chrono::milliseconds ms) override;
    std::time_t Now() override { return std::time(nullptr); }
    void Wake() override;
    void Rearm();

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_woken = false;
};

// The watch of one connection: a thread that polls quordll's receive state and decides when
// a command runs long, and the window's session (its own poller thread holding the dialog
// mutex while the window is shown). Start at Connect, Stop (joins) at Disconnect.
class CancelWatch {
public:
    struct Poll {
        int state = 0, sent = 0, received = 0;
    };
    // The last command word and the sent flag, shown by the window.
    using CommandInfo = std::function<std::pair<std::uint16_t, bool>()>;

    CancelWatch(IQuorLibrary& library, ICancelSync& sync, CommandInfo info);
    ~CancelWatch();
    CancelWatch(const CancelWatch&) = delete;
    CancelWatch& operator=(const CancelWatch&) = delete;

    void Start();
    void Stop();
    bool IsRunning() const { return m_thread.joinable(); }

    // Not owned; nullptr (the default) shows no window.
    void SetWindow(ICancelWindow* window) { m_window = window; }
    // Not owned; nullptr restores real time.
    void SetClockForTesting(IWatchClock* clock);
    // Called for each window decision with the start time (tests observe it).
    void SetDecisionHook(std::function<void(std::time_t)> hook) { m_decisionHook = std::move(hook); }

    // UI thread: shows, serves and closes the window as the session asks. OK ends the
    // session, so the watch may offer a new window while the command still waits. Returns
    // true when the user cancelled the command (quordll was asked to cancel).
    bool ServeWindow();
    // UI thread, after a probe command returned: a shown window closes.
    void CommandEnded();
    // True from a poll that found the library ticking with no receive (its command waits for
    // the probe's reservation or a lock another process holds) until a poll or the command's
    // end finds otherwise.
    bool WaitsForHolder() const { return m_waitsForHolder.load(); }
    // The pump installed by the GUI (processes the event loop); run by MessageLoop only while
    // another party holds the semaphore or the probe (ProbeWaitsForHolder).
    static void SetMessagePump(std::function<void()> pump);

    // The watch thread's procedure.
    void Run();
    // The window text of a command word and sent flag.
    static std::string CommandText(std::uint16_t word, bool sent);
    // True when the polls show a command waiting for its answer with nothing moving:
    // states 1 in polls 1..3, and equal sent and received counts in polls 4, 2 and 3. A poll
    // counts as waiting (state 1) also when the library reported no receive but called
    // MessageLoop since the poll before: its command waits for what another process holds.
    static bool RunsLong(const Poll (&polls)[4]);

    // The watch whose window MessageLoop serves (the one started last).
    static CancelWatch* Current();
    ICancelSync& Sync() { return m_sync; }

private:
    enum class WindowState { None, Wanted, Shown, CloseWanted, Closed };

    // One poll; polledTicks holds MessageLoop's calls counted at the caller's last poll.
    Poll PollOnce(unsigned& polledTicks);
    bool SleepAfter(const Poll& poll);
    void RunWindowSession();
    bool Running() const;

    IQuorLibrary& m_library;
    ICancelSync& m_sync;
    CommandInfo m_info;
    std::unique_ptr<SteadyWatchClock> m_steadyClock;
    IWatchClock* m_clock;
    ICancelWindow* m_window = nullptr;
    std::function<void(std::time_t)> m_decisionHook;
    std::thread m_thread;
    std::thread m_session;
    std::atomic<bool> m_sessionActive{false};
    std::atomic<bool> m_waitsForHolder{false};
    std::atomic<WindowState> m_windowState{WindowState::None};
    std::atomic<std::time_t> m_startTime{0};
    std::string m_commandText;  // written before m_windowState becomes Wanted
};
