/*
 * Passes one record at a time from a posting handle to a monitoring process through shared memory.
 * A poster takes the poster mutex, writes the fields and data, sets the posted event and waits for
 * the taken event; the monitor wakes on the first, reads the record in place or copies it, and
 * sets the second. Mode 0 means that nobody is watching, so a post then ends without waiting.
 * Within a process, m_mapping is held shared while the record is used and exclusively while it is
 * mapped or unmapped.
 */
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "base/ipc/area_names.h"
#include "base/ipc/futex_event.h"
#include "base/ipc/process_liveness.h"
#include "base/ipc/robust_mutex.h"
#include "probe_interface/layout.h"
#include "probe_interface/peep.h"
#include "probe_interface/wait_bound.h"

namespace quordll {

struct QuorPeep::Trailer {
    RobustMutexStorage posterMutex;   // "Quordll_Peep_Mutex"
    RobustMutexStorage enableMutex;   // "Quordll_PEEP_SetEnable_Mutex"
    FutexEventStorage postedEvent;    // "Quordll_Peep_SetPeepDataEvent"
    FutexEventStorage takenEvent;     // "Quordll_Peep_GetPeepDataEvent"
    FutexEventStorage enableEvent;    // "Quordll_PEEP_Enable_Event", manual reset
    ProcessIdentity monitor;          // the process that set the current nonzero mode
};

namespace {

// Longest single sleep of a poster or a taker; both wake this often to look again whether the
// record is still whole.
constexpr auto kPollStep = std::chrono::milliseconds(10);
constexpr auto kLongestPost = std::chrono::milliseconds(2000);

}  // namespace

bool QuorPeep::MapRecord(SharedArea& area)
{
    auto init = [](std::uint8_t* base) {
        Put32(base + kEnableWord, 1);
        auto* trailer = reinterpret_cast<Trailer*>(base + SharedArea::TrailerOffset(kRecordSize));
        RobustMutex::Init(trailer->posterMutex, true);
        RobustMutex::Init(trailer->enableMutex, true);
        FutexEvent::Init(trailer->postedEvent, false, false);
        FutexEvent::Init(trailer->takenEvent, false, false);
        FutexEvent::Init(trailer->enableEvent, true, true);
    };
    return area.Map(area_names::kMonitor, kRecordSize, sizeof(Trailer), init);
}

int QuorPeep::Attach()
{
    std::unique_lock<std::shared_mutex> lock(m_mapping);
    if (m_record.IsMapped()) {
        return 0;
    }
    return MapRecord(m_record) ? 0 : kFailure;
}

void QuorPeep::Detach()
{
    // Waits until the calls that hold the lock shared have returned, so the mapping cannot vanish
    // under a post or a take. A data pointer got from TakeRecord outlives that lock and must not
    // be used after this.
    std::unique_lock<std::shared_mutex> lock(m_mapping);
    m_record.Unmap();
}

bool QuorPeep::IsReady() const
{
    std::shared_lock<std::shared_mutex> lock(m_mapping);
    return m_record.IsMapped();
}

bool QuorPeep::IsCut() const
{
    std::shared_lock<std::shared_mutex> lock(m_mapping);
    return m_record.IsCut();
}

int QuorPeep::SetMode(int mode)
{
    std::shared_lock<std::shared_mutex> lock(m_mapping);
    if (!m_record.IsWhole()) {
        return kFailure;
    }
    std::uint8_t* base = m_record.Base();
    auto* trailer = m_record.Trailer<Trailer>();
    if (AtomicLoad(base + kMode) == 0) {
        AtomicStore(base + kReserved, 0);
    }
    ::AtomicStore(trailer->monitor, mode != 0 ? SelfIdentity() : ProcessIdentity{0});
    // Stored after the monitor's identity, so that a poster that sees the new nonzero mode can
    // also look whether the process behind it is still alive.
    AtomicStore(base + kMode, static_cast<std::uint32_t>(mode));
    return 0;
}

int QuorPeep::GetMode() const
{
    std::shared_lock<std::shared_mutex> lock(m_mapping);
    return m_record.IsWhole() ? static_cast<int>(AtomicLoad(m_record.Base() + kMode)) : 0;
}

int QuorPeep::SetEnable(int enable)
{
    std::shared_lock<std::shared_mutex> lock(m_mapping);
    if (!m_record.IsWhole()) {
        return kFailure;
    }
    auto* trailer = m_record.Trailer<Trailer>();
    AreaMutex mutex(m_record, &trailer->enableMutex);
    const LockOutcome taken = LockWithin(mutex, WaitBound::Current());
    if (taken == LockOutcome::kError) {
        return kFailure;
    }
    FutexEvent event(&trailer->enableEvent);
    // Exactly 1 enables, and every other value disables: 2 resets the event, though the enable
    // word below still keeps the 2 as given.
    if (enable == 1 && !event.IsSet()) {
        event.Set();
    } else if (enable != 1 && event.IsSet()) {
        event.Reset();
    }
    // Every outcome but kError gets this far, so the mutex is given back only for the two that
    // took it.
    if (taken == LockOutcome::kOk || taken == LockOutcome::kAbandoned) {
        mutex.Unlock();
    }
    Put32(m_record.Base() + kEnableWord, static_cast<std::uint32_t>(enable));  // not aligned
    return 0;
}

// Answers from the event, which is also what Post looks at, and not from the enable word.
bool QuorPeep::IsEnabled() const
{
    std::shared_lock<std::shared_mutex> lock(m_mapping);
    return m_record.IsWhole() && FutexEvent(&m_record.Trailer<Trailer>()->enableEvent).IsSet();
}

void QuorPeep::PostRecord(int openKind, int recordKind, std::uint16_t packetKind,
                          std::uint16_t quorId, int len, std::uint8_t* data)
{
    std::shared_lock<std::shared_mutex> lock(m_mapping);
    if (m_record.IsMapped()) {  // Post looks that it is whole
        Post(m_record, openKind, recordKind, packetKind, quorId, len, data);
        return;
    }
    SharedArea area;  // a detached channel attaches for this post only
    // When the area cannot be mapped the post is dropped silently: monitoring never makes the
    // posting operation fail.
    if (MapRecord(area)) {
        Post(area, openKind, recordKind, packetKind, quorId, len, data);
    }
}

void QuorPeep::PostText(const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0) {
        return;
    }
    // Counted anew because vsnprintf returns the length before cutting: a text of 300 characters
    // gives n = 300, but 255 are kept and 256 bytes posted with the final zero.
    const int chars = static_cast<int>(std::strlen(text));
    PostRecord(-1, kText, 0, 0, chars + 1, reinterpret_cast<std::uint8_t*>(text));
}

void QuorPeep::Post(SharedArea& area, int openKind, int recordKind, std::uint16_t packetKind,
                    std::uint16_t quorId, int len, std::uint8_t* data)
{
    if (!area.IsWhole()) {
        return;
    }
    std::uint8_t* base = area.Base();
    auto* trailer = area.Trailer<Trailer>();
    AreaMutex poster(area, &trailer->posterMutex);
    // A monitor or poster stopped in the middle holds a post no longer than this.
    const WaitBound bound = WaitBound::Current().Within(kLongestPost);
    const LockOutcome taken = LockWithin(poster, bound);
    if (taken != LockOutcome::kOk && taken != LockOutcome::kAbandoned) {
        return;
    }
    FutexEvent posted(&trailer->postedEvent);
    FutexEvent takenEvent(&trailer->takenEvent);
    // Bounds both copies, into the record and back out of it; a negative length copies nothing.
    // The length field still gets the low 16 bits of the length given.
    const int copied = std::clamp(len, 0, kDataSize);
    if (FutexEvent(&trailer->enableEvent).IsSet()) {
        Put32(base + kOpenKind, static_cast<std::uint32_t>(openKind));
        Put32(base + kRecordKind, static_cast<std::uint32_t>(recordKind));
        Put16(base + kPacketKind, packetKind);
        Put16(base + kQuorId, quorId);
        Put16(base + kLength, static_cast<std::uint16_t>(len));
        if (copied > 0 && data != nullptr) {
            std::memcpy(base + kData, data, static_cast<std::size_t>(copied));
        }
        takenEvent.Reset();  // an acknowledgement that came after its poster gave up
        // Set after the fields and the data are written, because a taker reads them as soon as it
        // wakes and does not take the poster mutex.
        posted.Set();
        for (;;) {
            if (!area.IsWhole()) {
                break;
            }
            // Looked at before the first wait, so a post costs no sleep when nobody watches. The
            // signal is taken back, or a monitor that starts later would wake for this old record.
            if (AtomicLoad(base + kMode) == 0) {
                posted.Reset();
                break;
            }
            const WaitResult wait = takenEvent.Wait(kPollStep);
            if (wait == WaitResult::kOk) {
                // In mode 2 the monitor's changes go back into the caller's own buffer, which must
                // therefore be writable. The length is not read back: a monitor can change bytes
                // but not their number, and texts stay as they were.
                if (AtomicLoad(base + kMode) == 2 && recordKind != kText && copied > 0 &&
                    data != nullptr) {
                    std::memcpy(data, base + kData, static_cast<std::size_t>(copied));
                }
                break;
            }
            // With steps of 10 ms and at most 2000 ms, a post gives up after about 200 waits. The
            // posted event stays as it is, so a slow monitor may still take the record, until the
            // next poster overwrites it.
            if (wait != WaitResult::kTimeout || bound.Passed() || bound.Cancelled()) {
                break;
            }
            // A monitor that ended without setting mode 0 is nobody watching.
            ProcessIdentity monitor = ::AtomicLoad(trailer->monitor);
            // The exchange succeeds only while the ended process is still the one named, so a
            // monitor that registered since the look above keeps its mode. After the store, the
            // next round finds mode 0 and takes the signal back.
            if (monitor != 0 && !IsIdentityAlive(monitor) &&
                ::AtomicCompareExchange(trailer->monitor, monitor, ProcessIdentity{0})) {
                AtomicStore(base + kMode, 0);
            }
        }
    }
    poster.Unlock();
}

// Waits for a post and reads its fields, without acknowledging it. The caller holds m_mapping and
// keeps it while it goes on using the record. A negative ms waits without end, 0 looks once, and
// null pointers skip their field.
int QuorPeep::TakeFields(int* openKind, int* recordKind, std::uint16_t* packetKind,
                         std::uint16_t* quorId, std::uint16_t* len, int ms)
{
    if (!m_record.IsWhole()) {
        return kFailure;
    }
    std::uint8_t* base = m_record.Base();
    // In steps, each after a look that the record is still whole.
    FutexEvent posted(&m_record.Trailer<Trailer>()->postedEvent);
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(ms, 0));
    for (;;) {
        // Rounded up, so that a remainder of 0.4 ms sleeps 1 ms instead of returning at once.
        const auto left = ms < 0 ? kPollStep
                                 : std::chrono::ceil<std::chrono::milliseconds>(
                                       until - std::chrono::steady_clock::now());
        const WaitResult wait =
            posted.Wait(std::clamp(left, std::chrono::milliseconds(0), kPollStep));
        if (!m_record.IsWhole() || (wait != WaitResult::kOk && wait != WaitResult::kTimeout)) {
            return kFailure;
        }
        if (wait == WaitResult::kOk) {
            break;
        }
        // The wait just made covered all that was left. With ms = 25 the waits are about 10, 10
        // and 5, and the third one ends here.
        if (ms >= 0 && left <= kPollStep) {
            return kFailure;
        }
    }
    if (openKind != nullptr) {
        *openKind = static_cast<int>(Get32(base + kOpenKind));
    }
    if (recordKind != nullptr) {
        *recordKind = static_cast<int>(Get32(base + kRecordKind));
    }
    if (packetKind != nullptr) {
        *packetKind = Get16(base + kPacketKind);
    }
    if (quorId != nullptr) {
        *quorId = Get16(base + kQuorId);
    }
    if (len != nullptr) {
        *len = Get16(base + kLength);
    }
    AtomicStore(base + kReserved, 0);
    return 0;
}

int QuorPeep::TakeRecordCopy(int* openKind, int* recordKind, std::uint16_t* packetKind,
                             std::uint16_t* quorId, std::uint16_t* len, std::uint8_t* dst, int ms)
{
    std::shared_lock<std::shared_mutex> lock(m_mapping);
    if (TakeFields(openKind, recordKind, packetKind, quorId, len, ms) != 0) {
        return kFailure;
    }
    std::uint8_t* base = m_record.Base();
    // The length field keeps the length given; the data area holds at most its own size.
    const int copied = std::min<int>(Get16(base + kLength), kDataSize);
    // Needs room for up to kDataSize bytes, since the caller learns the length only with the copy.
    if (dst != nullptr) {
        std::memcpy(dst, base + kData, static_cast<std::size_t>(copied));
    }
    // Frees the poster at once, so changes made to the copy do not reach it.
    FutexEvent(&m_record.Trailer<Trailer>()->takenEvent).Set();
    return 0;
}

// Gives a pointer into the shared record itself and leaves the poster waiting. What the caller
// changes there before CompleteRecord goes back to the poster in mode 2, unless the poster has
// given up by then.
int QuorPeep::TakeRecord(int* openKind, int* recordKind, std::uint16_t* packetKind,
                         std::uint16_t* quorId, std::uint16_t* len, std::uint8_t** data, int ms)
{
    std::shared_lock<std::shared_mutex> lock(m_mapping);
    if (TakeFields(openKind, recordKind, packetKind, quorId, len, ms) != 0) {
        return kFailure;
    }
    if (data != nullptr) {
        *data = m_record.Base() + kData;
    }
    return 0;
}

// Does not look whether a post is waiting; an acknowledgement too many is cleared by the next Post
// before it signals.
int QuorPeep::CompleteRecord()
{
    std::shared_lock<std::shared_mutex> lock(m_mapping);
    if (!m_record.IsWhole()) {
        return kFailure;
    }
    FutexEvent(&m_record.Trailer<Trailer>()->takenEvent).Set();
    return 0;
}

}  // namespace quordll
