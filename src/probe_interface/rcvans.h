#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "probe_interface/answer_buffer.h"
#include "probe_interface/receive_bound.h"
#include "probe_interface/shared_area.h"
#include "probe_interface/tick_schedule.h"
#include "probe_interface/wait_bound.h"

namespace quordll {

class QuorHandle;
class QuorTamrik;

// The answer receiver of a handle. A receive runs on the calling thread, which calls its
// callbacks every 100 ms between the transport's reads; the worker thread takes only the
// receives nobody waits on at the moment (a split transaction's background receive) and
// those through a bridge, whose reads block, while the caller ticks. On the framed
// transports answers are routed by instance id (foreign ones through the packet pool) and
// QuorId.
class QuorRcvans final : public HeldWaitTicks {
public:
    using TickCallback = int (*)(int msWaited);
    using EmptyAnsCallback = void (*)();

    // An answer read for another instance that is not handed over within this (its reader
    // was stopped meanwhile) is dropped, its instance not told: its owner gave up, and the
    // instance id may have gone to a newcomer, whose command a drop noted would fail.
    static constexpr auto kStaleAnswer = std::chrono::seconds(5);

    explicit QuorRcvans(QuorHandle& handle) : m_handle(handle) {}
    ~QuorRcvans() { Detach(); }

    int Attach();
    int Start(int kind);
    // Stops the worker thread; the handle calls it before its parts are released.
    void Stop();
    void Detach();
    // The shared sleep settings were cut while mapped.
    bool IsCut() const { return m_settings.IsCut(); }

    int Receive(std::uint16_t quorId, std::uint16_t* len, std::uint8_t* buf);
    int StartAsyncReceive(std::uint16_t quorId);
    // One receive pass on the calling thread. answered: set when the pass took an answer
    // (whatever its status), left false when it ended without one.
    int ReceiveAnswer(std::uint16_t quorId, std::uint16_t* len, std::uint8_t* buf,
                      bool* answered = nullptr);

    void SetSleepMsMax(int ms);
    void SetSleepMsMin(int ms);
    void SetAnsTimeOutMs(int ms) { m_ansTimeOutMs = ms; }
    int GetAnsTimeOutMs() const { return m_ansTimeOutMs; }
    void SetEmptyAnsCallback(EmptyAnsCallback fn) { m_emptyAns = fn; }
    void SetTickCallback(TickCallback fn) { m_tick = fn; }
    // A wait of the calling thread behind another party's hold (the device reservation before
    // its command goes out, the shared locks of a select) calls the callbacks as a receive
    // does, every 100 ms on its own schedule, and tells the program that they come from such a
    // wait; its bound ends it.
    void TickWhileWaiting(TickSchedule& schedule) override;
    // The handle sent the cancel itself: the receive under way gives its answer the grace.
    void NoteCancelSent() { m_cancelSentDirectly = true; }
    // A command is being sent: an earlier cancel does not apply to it.
    void ForgetCancelSent() { m_cancelSentDirectly = false; }
    int GetState();
    int GetReceiveCount() const { return m_receiveCount; }
    int GetLastErrorAns(int len, std::uint8_t* buf) const;
    // A command failed with 0x8C03: the last error answer becomes that status and the
    // holder's process id (u32, 0 when not known).
    void NoteHeld(pid_t holder);

private:
    // The calling thread's wait for its own answer: ticks on the schedule from its start.
    struct CallerWait : TickSchedule {
        CallerWait();
        // True once the next tick is due now.
        bool TickDue(int* elapsedMs);
    };

    void WorkerLoop();
    // One 100 ms tick of a wait: the answer time-out's cancel, then the callbacks.
    void Tick(int elapsedMs);
    void CallCallbacks(int elapsedMs);
    void TickIfDue(CallerWait* wait);
    // A receive pass; wait is null on threads other than the caller's.
    int ReceivePass(std::uint16_t quorId, std::uint16_t* len, std::uint8_t* buf,
                    CallerWait* wait, bool* answered = nullptr);
    // Hands the worker a receive of up to len bytes into dest.
    void PostRequest(std::uint16_t quorId, std::uint16_t len, std::uint8_t* dest);
    int Wait();
    int ReceiveFramed(std::uint16_t quorId, std::uint16_t* len, std::uint8_t* buf,
                      CallerWait* wait, bool* answered);
    // Before a transport read: a cancel asked for, or the time-out reached, sends the probe
    // the command's cancel (once per receive).
    void SendCancelIfDue(std::uint16_t quorId, ReceiveBound* bound);
    // True when an answer of this instance for quorId was dropped since the last look.
    bool AnswerDropped(std::uint16_t quorId);
    // The buffer holds an answer that gave out a QuorId nobody will keep: it goes back.
    void GiveBackStrayId();
    // The foreign answer in the buffer into its instance's mailbox, waiting for the pool until
    // then; with no block free, or the pool held by another process past then, it is dropped
    // and its instance told; once kStaleAnswer old, it is dropped untold.
    void HandOver(QuorTamrik& pool, std::chrono::steady_clock::time_point until);
    // A receive that ended with the probe's answer to the cancel the answer time-out sent, when
    // nobody called Cancel, ends as a time-out.
    int TimeOutOrCancel(int result, const ReceiveBound& bound, std::uint16_t len,
                        std::uint8_t* buf) const;
    int ReceivePlain(std::uint16_t* len, std::uint8_t* buf, bool* answered);
    int EndPass(int result, std::uint16_t quorId, std::uint16_t len, std::uint8_t* buf);
    void BeginPolling();
    // The polling sleep, cut short at the caller's next tick.
    void PollingSleep(const CallerWait* wait, const ReceiveBound& bound);
    bool IsBeingReceived(std::uint16_t quorId) const;

    QuorHandle& m_handle;
    std::atomic<EmptyAnsCallback> m_emptyAns {nullptr};
    std::atomic<TickCallback> m_tick {nullptr};
    SharedArea m_settings;  // "Quordll_Rcvans_SharedInfo": i32 sleep maximum, i32 fixed sleep
    std::atomic<int> m_ansTimeOutMs {0};
    bool m_viaBridge = false;
    bool m_callerLength = false;

    // The worker's request.
    std::mutex m_requestMutex;
    std::condition_variable m_requestCv;
    // Written under m_requestMutex; read without it only to spin briefly before blocking.
    std::atomic<bool> m_requested {false};
    std::atomic<bool> m_done {false};
    std::atomic<bool> m_stop {false};
    bool m_async = false;
    std::uint16_t m_reqQuorId = 0;
    std::uint16_t m_reqLen = 0;
    std::uint8_t* m_reqDest = nullptr;
    int m_reqResult = 0xFFFF;
    std::thread m_worker;

    std::atomic<int> m_receiveCount {0};
    std::atomic<bool> m_receiving {false};
    std::atomic<bool> m_attention {false};
    std::atomic<bool> m_cancelSentDirectly {false};

    // Routing between threads that receive on this handle.
    std::mutex m_routing;
    std::condition_variable m_routingCv;
    std::vector<std::uint16_t> m_receivingIds;
    AnswerBuffer m_buffer;
    std::chrono::steady_clock::time_point m_bufferLoadedAt;  // from the transport or the pool
    // Under m_routing: the pool's drop count of this instance last seen; unknown after a start.
    bool m_dropsKnown = false;
    std::uint32_t m_dropsSeen = 0;

    mutable std::mutex m_errorMutex;
    std::uint8_t m_lastError[16] = {};
    int m_errorCount = 0;

    std::uint8_t m_asyncBuffer[4352] = {};

    // Polling state of the current or last receive.
    int m_busyThreshold = 0;
    int m_sleptMs = 0;
    int m_sleepCount = 0;
    std::int64_t m_t0 = 0;
};

}  // namespace quordll
