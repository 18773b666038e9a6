/*
 * Fetches the probe's answers for one handle and passes on those that belong to somebody else. A
 * bridge or asynchronous receive is posted to a worker thread while the caller keeps its ticks;
 * other receives run on the calling thread. Both ways lead through ReceivePass, and a framed pass
 * looks in the pool first, then reads the transport, and lets the buffer's verdict decide whether
 * to take, hand over or drop what came. The request slot is guarded by m_requestMutex, the answer
 * buffer and the list of awaited QuorIds by m_routing. Start has to come before Receive, which
 * fails while there is no worker.
 */
#include "probe_interface/rcvans.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "base/ipc/area_names.h"
#include "base/probe_commands.h"
#include "probe_interface/handle.h"
#include "probe_interface/polling.h"
#include "probe_interface/program_held_wait.h"
#include "probe_interface/wait_bound.h"

namespace quordll {
namespace {

constexpr auto kTick = TickSchedule::kTick;
// Past the ended owner's hold-back a newcomer may have its instance id and QuorId: a stale
// answer is dropped well before.
static_assert(QuorRcvans::kStaleAnswer * 2 <=
              std::chrono::milliseconds(QuorHandle::kLateAnswerMs));
// The waiting side looks this long before it blocks: a hand-over already on its way is taken
// without a wake-up; longer would take the processor from the thread it waits for.
constexpr auto kSpin = std::chrono::microseconds(5);

// Returns nothing, because the end of the spin proves nothing: callers check their condition again
// before they rely on it.
template <class Ready> void SpinFor(const Ready& ready)
{
    const auto until = std::chrono::steady_clock::now() + kSpin;
    while (!ready() && std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
    }
}

// Taken from the steady clock, so only the difference of two values means anything.
std::int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

int QuorRcvans::Attach()
{
    if (m_settings.IsMapped()) {
        return 0;
    }
    // Two 32-bit words: the longest polling sleep in milliseconds, 100 at first, and at offset 4
    // the value PollingSleep passes on as the fixed one, 0 at first.
    auto init = [](std::uint8_t* base) {
        Put32(base, 100);
        Put32(base + 4, 0);
    };
    return m_settings.Map(area_names::kReceiveSettings, 8, 0, init) ? 0 : kFailure;
}

// May be called again while the worker runs: it then changes only the kind of transport and
// forgets the drop count, so that the next look at the drops sets a new base instead of reporting
// an old one. After a Stop the thread is no longer joinable, so a new one is made.
int QuorRcvans::Start(int kind)
{
    m_viaBridge = kind == kKindBridge;
    m_callerLength = kind == kKindBridge;
    {
        std::lock_guard<std::mutex> routing(m_routing);
        m_dropsKnown = false;
    }
    std::lock_guard<std::mutex> guard(m_requestMutex);
    if (!m_worker.joinable()) {
        m_stop = false;
        m_worker = std::thread([this] { WorkerLoop(); });
    }
    return 0;
}

// The flag is set under the mutex, or the worker could test it, miss the change and then block
// past the notification. The join comes after the unlock, because the worker needs the mutex to
// leave. A framed receive in progress sees the flag too and gives up.
void QuorRcvans::Stop()
{
    {
        std::lock_guard<std::mutex> guard(m_requestMutex);
        m_stop = true;
    }
    m_requestCv.notify_all();
    if (m_worker.joinable()) {
        m_worker.join();
    }
}

void QuorRcvans::Detach()
{
    // The worker reads the settings between its polls, so it must have ended before they are
    // unmapped.
    Stop();
    m_settings.Unmap();
}

// Serves one request at a time. The request is copied under the lock and the answer received
// without it, so that Wait can go on locking and ticking meanwhile.
void QuorRcvans::WorkerLoop()
{
    std::unique_lock<std::mutex> lock(m_requestMutex);
    for (;;) {
        if (!m_requested && !m_stop) {
            // The spin runs unlocked, else PostRequest could not set the flag it looks for. The
            // wait below checks again under the lock.
            lock.unlock();
            SpinFor([this] { return m_requested || m_stop; });
            lock.lock();
        }
        m_requestCv.wait(lock, [this] { return m_requested.load() || m_stop.load(); });
        if (m_stop) {
            return;
        }
        m_requested = false;
        const std::uint16_t quorId = m_reqQuorId;
        const std::uint16_t space = m_reqLen;
        std::uint8_t* dest = m_reqDest;
        lock.unlock();
        int result = 0;
        std::uint16_t len = 0;
        do {
            // Set anew for each round: a pass shortens the length to the piece it got, and the
            // next piece may be longer.
            len = space;
            result = ReceiveAnswer(quorId, &len, dest);
        } while (result == 3 && !m_stop);
        lock.lock();
        m_reqResult = result;
        m_reqLen = len;
        // Published last and under the lock, so whoever sees m_done finds the result and length of
        // this request.
        m_done = true;
        m_requestCv.notify_all();
    }
}

// A time-out of 0 or less never cancels. Otherwise the command is cancelled from the first tick at
// or past it, and the callbacks still run.
void QuorRcvans::Tick(int elapsedMs)
{
    const int timeOut = m_ansTimeOutMs;
    if (timeOut > 0 && elapsedMs >= timeOut) {
        m_handle.CancelCommand();
    }
    CallCallbacks(elapsedMs);
}

void QuorRcvans::CallCallbacks(int elapsedMs)
{
    // Copied before the test, so the pointer that is tested is the one that is called. A
    // callback's 1 leaves a mark for GetState; with any other result, or with no tick callback,
    // the empty-answer callback gets its turn.
    const TickCallback tick = m_tick;
    if (tick != nullptr && tick(elapsedMs) == 1) {
        m_attention = true;
    } else if (const EmptyAnsCallback empty = m_emptyAns; empty != nullptr) {
        empty();
    }
}

// For waits other than the one for an answer: callbacks run when a tick is due, but the answer
// time-out is not looked at, so nothing is cancelled here.
void QuorRcvans::TickWhileWaiting(TickSchedule& schedule)
{
    int elapsedMs = 0;
    if (schedule.Due(TickSchedule::Clock::now(), &elapsedMs)) {
        TellProgramHeldWait(true);
        CallCallbacks(elapsedMs);
        TellProgramHeldWait(false);
    }
}

QuorRcvans::CallerWait::CallerWait() : TickSchedule(Clock::now()) {}

bool QuorRcvans::CallerWait::TickDue(int* elapsedMs)
{
    return Due(Clock::now(), elapsedMs);
}

// The worker's passes have no CallerWait and so no ticks: the thread that posted the request ticks
// in Wait.
void QuorRcvans::TickIfDue(CallerWait* wait)
{
    int elapsedMs = 0;
    if (wait != nullptr && wait->TickDue(&elapsedMs)) {
        Tick(elapsedMs);
    }
}

// Waits for the worker's m_done and ticks whenever the next tick comes first.
int QuorRcvans::Wait()
{
    int result = 0;
    SpinFor([this] { return m_done.load(); });
    CallerWait wait;
    std::unique_lock<std::mutex> lock(m_requestMutex);
    for (;;) {
        if (m_requestCv.wait_until(lock, wait.nextTick, [this] { return m_done.load(); })) {
            break;
        }
        // Unlocked for the tick: a callback may take long, and the worker needs the mutex to
        // publish its result.
        lock.unlock();
        TickIfDue(&wait);
        lock.lock();
    }
    m_done = false;
    result = m_reqResult;
    // A tick callback serves one receive; the next one needs it set again.
    m_tick = nullptr;
    return result;
}

int QuorRcvans::Receive(std::uint16_t quorId, std::uint16_t* len, std::uint8_t* buf)
{
    if (len == nullptr || buf == nullptr) {
        return kFailure;
    }
    {
        std::lock_guard<std::mutex> guard(m_requestMutex);
        if (!m_worker.joinable()) {
            return kFailure;
        }
    }
    // StartAsyncReceive has already posted this request, so the QuorId passed here plays no part,
    // and the answer is picked up from m_asyncBuffer.
    if (m_async) {
        const int result = Wait();
        const int got = std::min<int>(*len, m_reqLen);
        std::memcpy(buf, m_asyncBuffer, *len);
        m_async = false;
        *len = static_cast<std::uint16_t>(got);
        return result;
    }
    const auto space = std::min<std::uint16_t>(*len, kPacketSize);
    const ReceiveBound bound(m_ansTimeOutMs);
    if (m_viaBridge) {
        // A bridge read returns only once the server has an answer: the worker waits for it
        // while this thread keeps its ticks.
        PostRequest(quorId, space, buf);
        const int result = Wait();
        *len = m_reqLen;
        return TimeOutOrCancel(result, bound, *len, buf);
    }
    // The transports' reads return within their own short wait, so this thread reads its
    // own answer and ticks between reads: no hand-over to the worker and back.
    CallerWait wait;
    int result = 0;
    std::uint16_t got = 0;
    do {
        // A result of 3 asks for another pass, which needs the full space again and not the length
        // of the piece before.
        got = space;
        result = ReceivePass(quorId, &got, buf, &wait);
    } while (result == 3 && !m_stop);
    m_tick = nullptr;
    *len = got;
    return TimeOutOrCancel(result, bound, got, buf);
}

// A time-out ends its command with the same cancel a caller would send, so both come back as
// kCancelled. Where only the time-out can have caused it, the result and the status word in the
// buffer change together, so that they agree.
int QuorRcvans::TimeOutOrCancel(int result, const ReceiveBound& bound, std::uint16_t len,
                                std::uint8_t* buf) const
{
    // The probe's answer to the cancel that the answer time-out sent: nobody cancelled.
    if (result != kCancelled || m_handle.WasCancelCalled() || !bound.TimeOutReached()) {
        return result;
    }
    if (len >= 2) {
        Put16(buf, kTimedOut);
    }
    return kTimedOut;
}

// Returns at once; the next Receive collects the answer. There is one request slot and one buffer,
// so each start needs its Receive before the next.
int QuorRcvans::StartAsyncReceive(std::uint16_t quorId)
{
    m_async = true;
    PostRequest(quorId, kPacketSize, m_asyncBuffer);
    return 0;
}

// The worker writes straight to dest, which must stay valid until m_done is set. m_done is cleared
// in the same locked step that posts the request, so Wait cannot take an earlier completion for
// this one.
void QuorRcvans::PostRequest(std::uint16_t quorId, std::uint16_t len, std::uint8_t* dest)
{
    {
        std::lock_guard<std::mutex> guard(m_requestMutex);
        m_reqQuorId = quorId;
        m_reqLen = len;
        m_reqDest = dest;
        m_requested = true;
        m_done = false;
    }
    m_requestCv.notify_all();
}

int QuorRcvans::ReceiveAnswer(std::uint16_t quorId, std::uint16_t* len, std::uint8_t* buf,
                              bool* answered)
{
    return ReceivePass(quorId, len, buf, nullptr, answered);
}

// Receives one piece of an answer. It sets m_receiving, and each way out below clears it and
// counts the receive; answered becomes true only when a piece was taken.
int QuorRcvans::ReceivePass(std::uint16_t quorId, std::uint16_t* len, std::uint8_t* buf,
                            CallerWait* wait, bool* answered)
{
    bool ignored = false;
    if (answered == nullptr) {
        answered = &ignored;
    }
    *answered = false;
    *len = std::min<std::uint16_t>(*len, kPacketSize);
    m_receiving = true;
    if (!m_handle.IsFramed()) {
        return ReceivePlain(len, buf, answered);
    }
    return ReceiveFramed(quorId, len, buf, wait, answered);
}

// The caller holds m_routing, which guards the list.
bool QuorRcvans::IsBeingReceived(std::uint16_t quorId) const
{
    return std::find(m_receivingIds.begin(), m_receivingIds.end(), quorId) !=
           m_receivingIds.end();
}

// Sends at most one cancel per receive: the bound remembers it, whether a caller asked for it or
// the time-out passed.
void QuorRcvans::SendCancelIfDue(std::uint16_t quorId, ReceiveBound* bound)
{
    const bool asked = m_handle.TakeCancelRequest();
    if (m_cancelSentDirectly.exchange(false) && !bound->WasCancelSent()) {
        bound->CancelSent();  // the network transport's cancel went out at once
        return;
    }
    if (bound->WasCancelSent() || (!asked && !bound->TimeOutReached())) {
        return;
    }
    std::uint8_t cancel[2];
    Put16(cancel, probe_commands::kCancel);
    m_handle.Sender().Send(0, quorId, 2, cancel);
    bound->CancelSent();
}

// Reports a drop once. The first look after Start only notes the count; if that was 4 and the pool
// now says 5 with this QuorId as the last one dropped, the result is true, and the next look at an
// unchanged 5 gives false. Called with m_routing held.
bool QuorRcvans::AnswerDropped(std::uint16_t quorId)
{
    const QuorTamrik::Drops drops = m_handle.Tamrik().DropsFor(m_handle.InstanceId());
    if (!m_dropsKnown || drops.count == m_dropsSeen) {
        m_dropsKnown = true;
        m_dropsSeen = drops.count;
        return false;
    }
    m_dropsSeen = drops.count;
    return drops.lastQuorId == quorId;
}

int QuorRcvans::ReceiveFramed(std::uint16_t quorId, std::uint16_t* len, std::uint8_t* buf,
                              CallerWait* wait, bool* answered)
{
    const int instanceId = m_handle.InstanceId();
    QuorTamrik& pool = m_handle.Tamrik();
    QuorHandshk& transport = m_handle.Handshk();
    ReceiveBound bound(m_ansTimeOutMs);
    std::unique_lock<std::mutex> routing(m_routing);
    // Entered before the first look, so that another thread which reads this answer leaves it in
    // the buffer instead of dropping it as stray.
    m_receivingIds.push_back(quorId);
    // Every way out without the answer: the probe may still send it, so it is noted for the
    // handle's next command under that QuorId.
    auto giveUp = [&](int result, bool answerMayCome) {
        // One entry goes, not all equal ones: another thread may be receiving under the same
        // QuorId.
        m_receivingIds.erase(std::find(m_receivingIds.begin(), m_receivingIds.end(), quorId));
        routing.unlock();
        if (answerMayCome && !m_viaBridge) {
            m_handle.NoteUnanswered(quorId);
        }
        if (result == kCancelled && *len >= 2) {
            Put16(buf, kCancelled);
        }
        m_receiving = false;
        ++m_receiveCount;
        return result;
    };
    BeginPolling();
    pid_t poolHolder = 0;  // a process found holding the pool on this pass
    for (;;) {
        // The buffer may still be full from another thread's read. Only an empty one is filled,
        // first from the pool, where another process may have put this handle's answer, and then
        // from the transport.
        if (!m_buffer.IsFull()) {
            std::uint8_t mail[kPacketSize];
            int taken = kFailure;
            {
                // One look: a pool held elsewhere is looked at again on the next pass.
                const WaitBound::Scope once {WaitBound(std::chrono::steady_clock::now())};
                taken = pool.TakePacket(instanceId, mail);
            }
            poolHolder = taken == kHeld ? LastHolder() : 0;
            if (taken == 0) {
                m_buffer.Load(mail, kPacketSize);
                m_bufferLoadedAt = std::chrono::steady_clock::now();
            }
        }
        if (!m_buffer.IsFull()) {
            // A dropped answer will not come any more, so the receive ends now instead of running
            // into its time-out, and the QuorId is not noted as unanswered.
            if (AnswerDropped(quorId)) {
                // Dropped because a process held the pool past the hand-over's bound, or
                // because no block was free.
                const pid_t holder = pool.Holder();
                if (holder != 0 && holder != getpid()) {
                    NoteHolder(holder);
                    return giveUp(kHeld, false);
                }
                return giveUp(kReceiveFailed, false);
            }
            SendCancelIfDue(quorId, &bound);
            std::uint8_t packet[kPacketSize];
            std::uint16_t got = m_callerLength ? *len : kPacketSize;
            const int read = m_viaBridge
                                 ? transport.BrdgReceive(instanceId, quorId, &got, packet)
                                 : transport.Receive(&got, packet);
            if (read != 0) {
                return giveUp(read, true);
            }
            m_bufferLoadedAt = std::chrono::steady_clock::now();
            m_buffer.Load(packet, std::min<int>(got, kPacketSize));
        }
        // Tells whether this pass left the buffer free. If so, the thread sleeps before it polls
        // again; if not, it has already waited for the answer's receiver.
        bool emptied = true;
        switch (m_buffer.Judge(instanceId, quorId)) {
        case AnswerBuffer::Verdict::Take: {
            const int n = m_buffer.TakePiece(buf, *len);
            // EndPass reads a 16-bit status from the buffer, so a shorter piece is filled up with
            // zeros: for n = 1 the second byte is cleared, for n = 0 both are.
            if (n < 2 && *len >= 2) {
                std::memset(buf + n, 0, static_cast<std::size_t>(2 - n));
            }
            *len = static_cast<std::uint16_t>(n);
            m_receivingIds.erase(
                std::find(m_receivingIds.begin(), m_receivingIds.end(), quorId));
            // The buffer is free again: receivers that waited for this answer to be taken may go
            // on.
            m_routingCv.notify_all();
            routing.unlock();
            *answered = true;
            return EndPass(0, quorId, *len, buf);
        }
        case AnswerBuffer::Verdict::BadInstance:
            m_buffer.Clear();
            return giveUp(kFailure, false);
        case AnswerBuffer::Verdict::Foreign:
            // m_routing stays locked during the hand-over, so it gets one tick at most; the
            // handle's other receivers stand still for that long.
            HandOver(pool, std::chrono::steady_clock::now() + kTick);
            break;
        case AnswerBuffer::Verdict::OtherQuorId:
            if (IsBeingReceived(m_buffer.QuorId())) {
                // Its receiver takes it; wait until the buffer is free again.
                const auto next = wait != nullptr ? wait->nextTick
                                                  : std::chrono::steady_clock::now() + kTick;
                const auto until = std::min(next, bound.End());
                m_routingCv.wait_until(routing, until);
                // Ticks run program callbacks, so the routing lock is not held across them.
                routing.unlock();
                TickIfDue(wait);
                routing.lock();
                emptied = false;
            } else {
                GiveBackStrayId();
                m_buffer.Clear();  // a late answer for a QuorId nobody receives any more
            }
            break;
        case AnswerBuffer::Verdict::Drop:
            m_buffer.Clear();
            break;
        }
        if (emptied) {
            // Another receiver of this handle can poll while this one sleeps. The buffer may have
            // changed by the time the lock is back, so the loop looks at it afresh.
            routing.unlock();
            PollingSleep(wait, bound);
            TickIfDue(wait);
            routing.lock();
        }
        // A closed transport or a handle being released ends a receive nobody answers.
        if (!m_handle.IsFramed() || m_stop) {
            return giveUp(kFailure, true);
        }
        if (bound.Over()) {
            if (!bound.WasCancelSent() && !m_buffer.IsFull()) {
                // The caller came back from its tick after the time-out (a message box stayed
                // open): the probe still gets its cancel and the grace to answer it.
                SendCancelIfDue(quorId, &bound);
                continue;
            }
            // The answer may lie in the pool that could not be looked at, so the failure names the
            // process holding it rather than a silent probe.
            if (poolHolder != 0) {
                NoteHolder(poolHolder);
                return giveUp(kHeld, true);
            }
            // Here even the cancel stayed unanswered, so a time-out gives kReceiveFailed;
            // kTimedOut is kept for a probe that did answer the cancel.
            const bool timedOut = bound.TimeOutReached();
            return giveUp(timedOut ? kReceiveFailed : kCancelled, true);
        }
    }
}

// Puts an answer for another instance into the pool and leaves the buffer empty whether that
// worked or not. The caller holds m_routing.
void QuorRcvans::HandOver(QuorTamrik& pool, std::chrono::steady_clock::time_point until)
{
    const int owner = m_buffer.InstanceId();
    const auto staleAt = m_bufferLoadedAt + kStaleAnswer;
    const WaitBound::Scope bound(WaitBound(until, &m_stop));
    int posted = pool.PostPacket(owner, m_buffer.Data(), staleAt);
    // Blocks left behind by instances whose slot is no longer taken are reclaimed, and if that
    // freed one the post is tried once more.
    if (posted == kFailure &&
        pool.ReclaimStranded([this](int i) { return m_handle.IsSlotTaken(i); }) > 0) {
        posted = pool.PostPacket(owner, m_buffer.Data(), staleAt);
    }
    if (posted != 0) {
        // The drop is noted only while the answer is fresh: later the instance id may pass to a
        // newcomer, who would take the note for a loss of its own.
        if (std::chrono::steady_clock::now() < staleAt) {
            pool.NoteDropped(owner, m_buffer.QuorId());
        }
        GiveBackStrayId();  // its acquirer fails on the drop, or gave up, and keeps nothing
    }
    m_buffer.Clear();
}

// Has to run before the buffer is cleared, since the id is read out of it. Answers that gave out
// no id are left alone.
void QuorRcvans::GiveBackStrayId()
{
    std::uint16_t id = 0;
    if (m_buffer.GaveOutId(&id)) {
        m_handle.GiveBackStray(id);
    }
}

int QuorRcvans::ReceivePlain(std::uint16_t* len, std::uint8_t* buf, bool* answered)
{
    // No transport of these kinds can be read: one try, and its failure is the answer.
    std::uint16_t got = *len;
    const int read = m_handle.Handshk().Receive(&got, buf);
    if (read != 0) {
        m_receiving = false;
        ++m_receiveCount;
        return read;
    }
    *len = std::min(got, *len);
    *answered = true;
    // No cancel goes to the probe on this path. The answer is already here, so its status word is
    // overwritten and the caller sees a cancelled command.
    if (m_handle.TakeCancelRequest()) {
        if (*len >= 2) {
            Put16(buf, kCancelled);
        }
        return EndPass(kCancelled, 0, *len, buf);
    }
    return EndPass(0, 0, *len, buf);
}

// Ends a pass that got an answer: it is recorded if the peep is active, then judged by its status
// word. Status 0 to 2 gives 0, and 3 goes back as it is, so that the caller reads on. Anything
// higher, such as 0x8A41, is returned and its first bytes are kept for GetLastErrorAns.
int QuorRcvans::EndPass(int result, std::uint16_t quorId, std::uint16_t len, std::uint8_t* buf)
{
    QuorPeep& peep = m_handle.Peep();
    if (peep.IsActive()) {
        peep.PostRecord(m_handle.GetOpenKind(), 1, 0, quorId, len, buf);
    }
    m_receiving = false;
    ++m_receiveCount;
    if (result != 0) {
        return result;
    }
    const int status = Get16(buf);
    if (status == 3) {
        return 3;
    }
    if (status <= 2) {
        return 0;
    }
    std::lock_guard<std::mutex> guard(m_errorMutex);
    std::memset(m_lastError, 0, sizeof m_lastError);
    std::memcpy(m_lastError, buf, std::min<std::size_t>(len, sizeof m_lastError));
    ++m_errorCount;
    return status;
}

// The sleeps of the previous receive go into the new threshold, so they are used before they are
// reset.
void QuorRcvans::BeginPolling()
{
    const int fixed = m_settings.IsWhole() ? static_cast<int>(Get32(m_settings.Base() + 4)) : 0;
    m_busyThreshold = BusyThresholdMs(fixed, m_sleptMs, m_sleepCount);
    m_sleepCount = 0;
    m_sleptMs = 0;
    m_t0 = NowMs();
}

// Sleeps between two polls, but never past the next tick or the end of the bound. With 100 ms
// worked out and a tick due in 30, it sleeps 30; with the tick overdue, 0. A negative result means
// no sleep, and it is not counted.
void QuorRcvans::PollingSleep(const CallerWait* wait, const ReceiveBound& bound)
{
    int maximum = 100;
    int fixed = 0;
    if (m_settings.IsWhole()) {
        maximum = static_cast<int>(Get32(m_settings.Base()));
        fixed = static_cast<int>(Get32(m_settings.Base() + 4));
    }
    const int ms =
        PollingSleepMs(static_cast<int>(NowMs() - m_t0), m_busyThreshold, maximum, fixed);
    if (ms < 0) {
        return;
    }
    auto sleep = std::chrono::milliseconds(ms);
    const auto until = wait != nullptr ? std::min(wait->nextTick, bound.End()) : bound.End();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    sleep = std::clamp(left, std::chrono::milliseconds(0), sleep);
    std::this_thread::sleep_for(sleep);
    ++m_sleepCount;
    m_sleptMs += static_cast<int>(sleep.count());
}

// Attaches first, so the limit can be set before anything else has mapped the settings.
// PollingSleep reads it at each call, so a receive already running follows it; if the area cannot
// be mapped, the value is lost without a word.
void QuorRcvans::SetSleepMsMax(int ms)
{
    if (Attach() == 0 && m_settings.IsWhole()) {
        AtomicStore(m_settings.Base(), static_cast<std::uint32_t>(ms));
    }
}

// Takes effect in two steps: the next PollingSleep uses the value, but the busy threshold follows
// only when the next receive begins.
void QuorRcvans::SetSleepMsMin(int ms)
{
    if (Attach() == 0 && m_settings.IsWhole()) {
        AtomicStore(m_settings.Base() + 4, static_cast<std::uint32_t>(ms));
    }
}

// Gives 0 when nothing is being received and 1 during a receive. A 3 says that a tick callback
// returned 1; reading it clears the mark, so the next call gives 1 again.
int QuorRcvans::GetState()
{
    if (!m_receiving) {
        return 0;
    }
    return m_attention.exchange(false) ? 3 : 1;
}

// Stored in the form of an answer: kHeld as the status word, then the process id in four bytes at
// offset 2, the rest zero.
void QuorRcvans::NoteHeld(pid_t holder)
{
    std::lock_guard<std::mutex> guard(m_errorMutex);
    std::memset(m_lastError, 0, sizeof m_lastError);
    Put16(m_lastError, kHeld);
    Put32(m_lastError + 2, static_cast<std::uint32_t>(holder));
    ++m_errorCount;
}

// The count comes back even without a buffer, so a caller can tell by comparing it whether a new
// error was noted. A longer buffer is filled up with zeros: of 20 bytes, 16 are copied and 4 stay
// zero.
int QuorRcvans::GetLastErrorAns(int len, std::uint8_t* buf) const
{
    std::lock_guard<std::mutex> guard(m_errorMutex);
    if (buf != nullptr && len > 0) {
        std::memset(buf, 0, static_cast<std::size_t>(len));
        std::memcpy(buf, m_lastError, std::min<std::size_t>(static_cast<std::size_t>(len), 16));
    }
    return m_errorCount;
}

}  // namespace quordll
