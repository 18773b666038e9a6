/*
 * Plays a JTAG probe for several connections at once: a command packet is checked, run by the
 * firmware, and its answer queued for a read to take. Write does this in one pass under m_mutex; a
 * fault rule is matched before the firmware runs and shapes the answer afterwards. Queue stores an
 * answer with the time it becomes ready, and Read hands out the first one that is ready and may go
 * to its caller. State changes that can end a wait go through Changed, which wakes waiting reads
 * and reservations alike. A connection must be attached before it can write, read or reserve.
 */
#include "sim/probe.h"

#include <algorithm>

#include "sim/jtag_scan.h"
#include "transports/bus.h"
#include "transports/spin.h"
#include "base/probe_commands.h"

using probebus::Get16;
using probebus::Get32;
using probebus::Put16;

namespace {

// Header fields used here: instance at 2, a byte that must be 1 in commands at 3, QuorId at 10,
// length of the first piece at 12. The u16 at 8 is the packet kind in a command and the count of
// bytes from offset 10 on in an answer.
constexpr std::size_t kHeader = 14;
// Limit for the data after the header, so the longest command fills 14 + 4338 = 4352 bytes.
constexpr std::size_t kMaxData = 4338;
constexpr std::uint16_t kInterimStatus = 3;
constexpr std::size_t kTraceLimit = 100000;
// How long a read looks for its answer or its turn before it sleeps. Both usually come
// within tens of microseconds (the command of another connection running, the read in front
// taking its answer), far sooner than a sleeping thread is woken; a read that waits longer
// sleeps for the rest of its wait, so an idle probe costs nothing (and on a busy machine it
// sleeps as soon as a turn it gave kept it off the processor: SpinUntil).
constexpr auto kHandOffSpin = std::chrono::microseconds(200);

// Wraps one answer piece in a header. A piece of 2 bytes gives a packet of 16, with 4 + 2 = 6 at
// offset 8 and 2 at offset 12.
std::vector<std::uint8_t> Frame(std::uint8_t instance, std::uint16_t quorId,
                                const std::vector<std::uint8_t>& piece) {
    std::vector<std::uint8_t> packet(kHeader + piece.size(), 0);
    packet[2] = instance;
    Put16(&packet[8], static_cast<std::uint32_t>(4 + piece.size()));
    Put16(&packet[10], quorId);
    Put16(&packet[12], static_cast<std::uint32_t>(piece.size()));
    std::copy(piece.begin(), piece.end(), packet.begin() + kHeader);
    return packet;
}

// The sub-command the trace shows for a command word.
std::uint32_t SubOf(std::uint16_t word, std::span<const std::uint8_t> data) {
    // The sub-command starts after the two bytes of the command word, so four bytes of it need six
    // bytes of data. Data too short for it gives 0, which a fault rule with sub 0 also matches.
    if (word == 0x005F && data.size() >= 6) return Get32(&data[2]);
    if (word == 0x008C && data.size() >= 3) return data[2];
    if (word == scan::kCommand && data.size() >= 4) return Get16(&data[2]);
    return 0;
}

}  // namespace

// m_firmware is built from m_config, not from the moved-out parameter; this relies on m_config
// being declared before m_firmware in the class.
SimProbe::SimProbe(ProbeConfig config, std::shared_ptr<IJtagTarget> board)
    : m_config(std::move(config)),
      m_start(std::chrono::steady_clock::now()),
      m_firmware(m_config, std::move(board)) {}

SimProbe::~SimProbe() = default;

double SimProbe::NowMs() const {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_start)
        .count();
}

// Needs the lock held. The connections are in a list, so the pointer survives adding or removing
// others, but not a Detach of this one while the lock is released.
SimProbe::Connection* SimProbe::Find(int connection) {
    for (auto& c : m_connections) {
        if (c.id == connection) return &c;
    }
    return nullptr;
}

// Ids start at 1 and are not handed out again, which leaves 0 free to mean "nobody" in
// m_reservedBy.
int SimProbe::Attach(int pid) {
    std::lock_guard lock(m_mutex);
    Connection c;
    c.id = m_nextConnection++;
    c.pid = pid;
    m_connections.push_back(c);
    return c.id;
}

// Frees the reservation whatever its depth. Answers to this connection's commands are dropped only
// when they go to the sender; with one in-pipe they stay, since another connection may read them.
void SimProbe::Detach(int connection) {
    std::lock_guard lock(m_mutex);
    if (m_reservedBy == connection) m_reservedBy = 0;
    m_connections.remove_if([&](const Connection& c) { return c.id == connection; });
    if (m_config.answersToSender) {
        m_answers.remove_if([&](const Pending& p) { return p.connection == connection; });
    }
    Changed();
}

// Only marks the connection: the entry stays until Detach, so a waiting read or reservation wakes,
// finds it closed and returns false.
void SimProbe::Disconnect(int connection) {
    std::lock_guard lock(m_mutex);
    if (Connection* c = Find(connection)) c->closed = true;
    Changed();
}

void SimProbe::Record(TraceRecord record) {
    record.timeMs = NowMs();
    m_trace.push_back(record);
    if (m_trace.size() > kTraceLimit) m_trace.pop_front();
}

// Finds the first rule that applies and uses up one of its counts. With skip 2 and count 1, two
// matching commands pass, the third is hit and the rule is then spent. A rule that is still
// skipping does not end the search, so a later rule can take the same command. The pointer leads
// into m_faults and is good only while the lock is held.
FaultRule* SimProbe::MatchFault(std::uint16_t word, std::uint32_t sub) {
    for (auto& rule : m_faults) {
        if (rule.count == 0) continue;
        if (rule.word >= 0 && rule.word != word) continue;
        if (rule.sub >= 0 && static_cast<std::uint32_t>(rule.sub) != sub) continue;
        if (rule.skip > 0) {
            --rule.skip;
            continue;
        }
        if (rule.count > 0) --rule.count;
        return &rule;
    }
    return nullptr;
}

// Adds an answer to the queue, or appends it to a Join answer of the same QuorId that is still
// waiting. A second Join answer is therefore absorbed by the first and does not wait itself.
void SimProbe::Queue(Pending pending) {
    for (auto& waiting : m_answers) {
        if (!waiting.waitsForNext || waiting.quorId != pending.quorId) continue;
        // The next answer of the QuorId becomes a further piece: u16 length, bytes.
        const std::size_t length = pending.packet.size() - kHeader;
        std::vector<std::uint8_t>& packet = waiting.packet;
        const std::size_t at = packet.size();
        packet.resize(at + 2 + length);
        Put16(&packet[at], static_cast<std::uint32_t>(length));
        std::copy(pending.packet.begin() + kHeader, pending.packet.end(), packet.begin() + at + 2);
        // Two pieces of 2 bytes make a packet of 16 + 2 + 2 = 20 bytes, so offset 8 becomes 10,
        // while offset 12 keeps the length of the first piece.
        Put16(&packet[8], static_cast<std::uint32_t>(packet.size() - 10));
        waiting.waitsForNext = false;
        // The joined packet goes out when the later of its two answers is ready.
        waiting.ready = std::max(waiting.ready, pending.ready);
        Changed();
        return;
    }
    m_answers.push_back(std::move(pending));
    Changed();
}

// Turns answers still withheld or delayed into cancelled ones that can be read at once. Answers
// that are already ready keep their status, and so do withheld ones not marked cancellable.
void SimProbe::Cancel(std::uint16_t quorId) {
    const auto now = std::chrono::steady_clock::now();
    for (auto& p : m_answers) {
        if (p.quorId != quorId || (p.held && !p.cancellable) || (!p.held && p.ready <= now)) {
            continue;
        }
        // The first two bytes of a piece are its status; the rest of the piece stays as it was.
        Put16(&p.packet[kHeader], kStatusCancelled);
        p.held = false;
        p.ready = now;
    }
    // Interim pieces of a cancelled command are no longer wanted.
    m_answers.remove_if([&](const Pending& p) {
        return p.quorId == quorId && p.packet.size() == kHeader + 2 &&
               Get16(&p.packet[kHeader]) == kInterimStatus && p.ready > now;
    });
    Changed();
}

bool SimProbe::Write(int connection, std::span<const std::uint8_t> packet) {
    std::lock_guard lock(m_mutex);
    Connection* conn = Find(connection);
    if (!conn || conn->closed) return false;
    TraceRecord record;
    record.connection = connection;
    record.pid = conn->pid;
    const std::size_t n = packet.size() >= kHeader ? Get16(&packet[12]) : 0;
    if (packet.size() >= 3) record.instance = packet[2];
    // The smallest valid command is 16 bytes, header and command word. Bytes beyond kHeader + n
    // are accepted and ignored, as the data is cut to n below.
    if (packet.size() < kHeader + 2 || packet[3] != 1 || n < 2 || n > kMaxData ||
        kHeader + n > packet.size()) {
        record.event = TraceRecord::ProtocolError;
        record.length = static_cast<std::uint32_t>(packet.size());
        Record(record);
        // A packet shorter than the header holds no complete set of fields to answer with, so it
        // is only traced. Either way the connection stays open.
        if (packet.size() >= kHeader) {
            // Answered, so that the sender does not wait for ever.
            Pending pending;
            pending.quorId = Get16(&packet[10]);
            pending.connection = connection;
            pending.ready = std::chrono::steady_clock::now();
            pending.packet = Frame(record.instance, pending.quorId, {0xFF, 0x30});
            Queue(std::move(pending));
        }
        return true;
    }
    const std::uint16_t quorId = Get16(&packet[10]);
    const auto data = packet.subspan(kHeader, n);
    record.quorId = quorId;
    record.packetKind = Get16(&packet[8]);
    record.word = Get16(data.data());
    record.sub = SubOf(record.word, data);
    record.length = static_cast<std::uint32_t>(n);

    if (record.packetKind == 1) {
        const long unread = std::count_if(m_answers.begin(), m_answers.end(),
                                           [&](const Pending& p) { return p.quorId == quorId; });
        const long credit = std::max<long>(m_config.credit, 1);
        // Unread answers include withheld and delayed ones. With credit 4, two unread give 3 > 3,
        // which passes; three give 4 > 3, which is recorded.
        if (unread + 1 > credit - 1) {
            TraceRecord excess = record;
            excess.event = TraceRecord::CreditExceeded;
            Record(excess);
        }
    }
    // This runs before the command's own answer is queued, so a cancel cannot cancel its own
    // answer.
    if (record.word == probe_commands::kCancel) Cancel(quorId);
    if (record.word == probe_commands::kReset) {
        m_answers.remove_if([&](const Pending& p) { return p.quorId == quorId && p.held; });
    }
    // The rule is matched before Execute and its count is spent even if the command then yields no
    // answer. The firmware runs the command under Drop and Close too; those actions only keep the
    // answer back.
    FaultRule* fault = MatchFault(record.word, record.sub);
    auto piece = m_firmware.Execute({record.instance, quorId, record.packetKind, data});
    if (record.word == probe_commands::kReleaseQuorId) {
        m_answers.remove_if([&](const Pending& p) { return p.quorId == quorId && p.held; });
    }
    if (!piece || (fault && fault->action == FaultRule::Drop)) {
        Record(record);
        return true;
    }
    if (fault && fault->action == FaultRule::Close) {
        Record(record);
        conn->closed = true;
        Changed();
        return false;
    }
    if (fault && fault->action == FaultRule::Status) Put16(piece->data(), fault->status);
    if (fault && fault->action == FaultRule::Corrupt && !piece->empty()) {
        const int size = static_cast<int>(piece->size());
        // For a piece of 6 bytes, offset -1 gives byte 5, and so does offset 10, which is held to
        // the last byte.
        const int at = fault->corruptOffset < 0 ? size - 1 : std::min(fault->corruptOffset, size - 1);
        (*piece)[static_cast<std::size_t>(at)] ^= 0xFF;
    }
    record.answerLength = static_cast<std::uint32_t>(piece->size());
    // Read after Status and Corrupt have been applied, so the trace shows the status that is sent,
    // not the one the firmware gave.
    record.status = Get16(piece->data());
    Record(record);

    Pending pending;
    pending.quorId = quorId;
    pending.connection = connection;
    pending.ready = std::chrono::steady_clock::now();
    if (fault && fault->action == FaultRule::Interim) {
        const std::vector<std::uint8_t> interim = {kInterimStatus, 0};
        // With interimCount 3 and delayMs 100 the interim pieces are ready at 0, 100 and 200 ms
        // and the answer at 300 ms.
        for (int k = 0; k < fault->interimCount; ++k) {
            Pending early = pending;
            early.packet = Frame(record.instance, quorId, interim);
            early.ready += std::chrono::milliseconds(fault->delayMs) * k;
            Queue(std::move(early));
        }
        pending.ready += std::chrono::milliseconds(fault->delayMs) * fault->interimCount;
    }
    if (fault && fault->action == FaultRule::Delay) {
        pending.ready += std::chrono::milliseconds(fault->delayMs);
    }
    if (fault && (fault->action == FaultRule::Hold || fault->action == FaultRule::Never)) {
        pending.held = true;
        pending.cancellable = fault->action == FaultRule::Hold;
    }
    pending.packet = Frame(record.instance, quorId, *piece);
    if (fault && fault->action == FaultRule::Join) pending.waitsForNext = true;
    // Comes after Frame so that these values replace the computed ones. A changed length alters
    // just the field; the packet keeps its bytes.
    if (fault && fault->action == FaultRule::Header) {
        std::vector<std::uint8_t>& p = pending.packet;
        if (fault->answerInstance >= 0) p[2] = static_cast<std::uint8_t>(fault->answerInstance);
        if (fault->answerR >= 0) Put16(&p[8], static_cast<std::uint32_t>(fault->answerR));
        if (fault->answerQuorId >= 0) Put16(&p[10], static_cast<std::uint32_t>(fault->answerQuorId));
        if (fault->answerL >= 0) Put16(&p[12], static_cast<std::uint32_t>(fault->answerL));
    }
    Queue(std::move(pending));
    return true;
}

// Works once per answer read, because the entry in m_lastTaken is used up; without one the packet
// is dropped. The bytes must come from the caller, as Read moved them out of the entry it kept.
void SimProbe::Unread(int connection, std::vector<std::uint8_t> packet) {
    std::lock_guard lock(m_mutex);
    auto taken = m_lastTaken.find(connection);
    if (taken == m_lastTaken.end()) return;
    Pending answer = std::move(taken->second);
    m_lastTaken.erase(taken);
    answer.packet = std::move(packet);
    answer.ready = std::chrono::steady_clock::now();
    // At the front, so that it is read before answers queued after it.
    m_answers.push_front(std::move(answer));
    Changed();
}

// Each round looks through the queue under the lock, then waits for a change, the next ready time
// or the deadline. The queue is searched before the deadline is tested, so waitMs 0 still takes an
// answer that is ready.
bool SimProbe::Read(int connection, std::size_t space, int waitMs, std::vector<std::uint8_t>& out,
                    const std::function<bool()>& readerGone) {
    std::unique_lock lock(m_mutex);
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::milliseconds(waitMs);
    auto spinEnd = start + kHandOffSpin;
    // One in-pipe serves its pending reads in the order they were issued: only the oldest
    // waiting read may take the next answer.
    const std::uint64_t ticket = m_nextTicket++;
    m_readers.push_back(ticket);
    // Each return must come through here: a ticket left in m_readers would reach the front and
    // block later reads on a shared in-pipe. Changed then lets the next reader see that it is its
    // turn.
    auto leave = [&] {
        m_readers.erase(std::find(m_readers.begin(), m_readers.end(), ticket));
        Changed();
    };
    for (;;) {
        const Connection* conn = Find(connection);
        if (!conn || conn->closed) {
            leave();
            return false;
        }
        const bool turn = m_config.answersToSender || m_readers.front() == ticket;
        const auto now = std::chrono::steady_clock::now();
        // Without the turn this stays at the deadline, since only a change can help; with it, the
        // ready times of delayed answers bring it forward.
        auto wake = deadline;
        for (auto it = m_answers.begin(); turn && it != m_answers.end(); ++it) {
            if (it->held || it->waitsForNext ||
                (m_config.answersToSender && it->connection != connection)) {
                continue;
            }
            if (it->ready <= now) {
                // Only another connection's answer is lost to a gone reader; its own has
                // nobody else to go to.
                if (it->connection != connection && readerGone && readerGone()) {
                    leave();
                    return false;
                }
                // The packet is moved out before the entry goes to m_lastTaken. Bytes beyond space
                // are lost; no later read returns them.
                out = std::move(it->packet);
                if (out.size() > space) out.resize(space);
                m_lastTaken[connection] = std::move(*it);
                m_answers.erase(it);
                leave();
                return true;
            }
            // A delayed answer does not hold up the ones behind it: a later one that is ready
            // overtakes it.
            wake = std::min(wake, it->ready);
        }
        if (now >= deadline) {
            out.clear();
            leave();
            return true;
        }
        WaitForChange(lock, wake, spinEnd);
    }
}

// The counter reaches readers that spin without the lock, the notification those that sleep; a
// change needs both.
void SimProbe::Changed() {
    m_changes.fetch_add(1, std::memory_order_release);
    m_changed.notify_all();
}

// May return without a change, so the caller has to test its condition again. spinEnd belongs to
// the whole read, so repeated wake-ups share one spin allowance instead of each starting a new
// one.
void SimProbe::WaitForChange(std::unique_lock<std::mutex>& lock,
                             std::chrono::steady_clock::time_point until,
                             std::chrono::steady_clock::time_point& spinEnd) {
    // Taken while the lock is still held, so a change made right after the unlock already differs
    // from it.
    const std::uint64_t seen = m_changes.load(std::memory_order_acquire);
    const auto planned = std::min(spinEnd, until);
    if (std::chrono::steady_clock::now() < planned) {
        // Changes are made under this lock; spinning with it held would keep out the very command
        // being waited for.
        lock.unlock();
        auto spinUntil = planned;
        probebus::SpinUntil(spinUntil, [&] {
            return m_changes.load(std::memory_order_acquire) != seen;
        });
        if (spinUntil != planned) spinEnd = spinUntil;  // given up: the machine is busy
        lock.lock();
    }
    // Changes are made under the lock: none can slip in between this test and the sleep.
    if (m_changes.load(std::memory_order_acquire) == seen) m_changed.wait_until(lock, until);
}

// Records the call, then handles the reservation. Mode 6 with 0 gives back one level, mode 6 with
// another value waits without limit, and mode 8 waits up to value milliseconds. Other modes, and
// shared reservations, just succeed. The reservation binds only other SetMode calls: Write and
// Read do not look at it.
bool SimProbe::SetMode(int connection, int mode, int value) {
    std::unique_lock lock(m_mutex);
    Connection* conn = Find(connection);
    if (!conn || conn->closed) return false;
    TraceRecord record;
    record.event = TraceRecord::Mode;
    record.connection = connection;
    record.pid = conn->pid;
    record.mode = mode;
    record.value = value;
    Record(record);
    if ((mode != 6 && mode != 8) || m_config.sharedReservation) return true;
    if (mode == 6 && value == 0) {
        // Reservations nest: a connection that reserved twice must release twice before another
        // gets in. The holder test comes first, so a release by anyone else changes no count and
        // still returns true.
        if (m_reservedBy == connection && --conn->reservations <= 0) {
            conn->reservations = 0;
            m_reservedBy = 0;
            Changed();
        }
        return true;
    }
    // Also true once the connection is closed or detached, otherwise a reservation without a time
    // limit could outlast it.
    auto available = [&] {
        const Connection* c = Find(connection);
        return !c || c->closed || m_reservedBy == 0 || m_reservedBy == connection;
    };
    if (mode == 6) {
        m_changed.wait(lock, available);
    } else {
        m_changed.wait_for(lock, std::chrono::milliseconds(std::max(value, 0)), available);
    }
    // The lock was released during the wait, so conn may point to an entry that Detach removed
    // meanwhile.
    conn = Find(connection);
    if (!conn || conn->closed || (m_reservedBy != 0 && m_reservedBy != connection)) return false;
    m_reservedBy = connection;
    ++conn->reservations;
    return true;
}

void SimProbe::AddFault(const FaultRule& rule) {
    std::lock_guard lock(m_mutex);
    m_faults.push_back(rule);
}

void SimProbe::ClearFaults() {
    std::lock_guard lock(m_mutex);
    m_faults.clear();
}

// Also frees answers withheld by Never, which Cancel leaves alone, and keeps their status. Answers
// that were ready already are not counted.
int SimProbe::Release(std::uint16_t quorId) {
    std::lock_guard lock(m_mutex);
    const auto now = std::chrono::steady_clock::now();
    int released = 0;
    for (auto& p : m_answers) {
        if (p.quorId != quorId || (!p.held && p.ready <= now)) continue;
        p.held = false;
        p.ready = now;
        ++released;
    }
    Changed();
    return released;
}

std::vector<TraceRecord> SimProbe::Trace() const {
    std::lock_guard lock(m_mutex);
    return {m_trace.begin(), m_trace.end()};
}

void SimProbe::ClearTrace() {
    std::lock_guard lock(m_mutex);
    m_trace.clear();
}

std::vector<Transfer> SimProbe::Transfers() const {
    std::lock_guard lock(m_mutex);
    return m_firmware.Transfers();
}

int SimProbe::ProgramState() const {
    std::lock_guard lock(m_mutex);
    return m_firmware.ProgramState();
}

std::uint32_t SimProbe::TckHz() const {
    std::lock_guard lock(m_mutex);
    return m_firmware.TckHz();
}

// f runs under the probe's lock, which is not recursive, so it must not call methods of the probe
// that take it. The same holds for WithFirmware.
void SimProbe::WithBoard(const std::function<void(IJtagTarget*)>& f) {
    std::lock_guard lock(m_mutex);
    f(m_firmware.Board());
}

void SimProbe::WithFirmware(const std::function<void(Firmware&)>& f) {
    std::lock_guard lock(m_mutex);
    f(m_firmware);
}

void SimProbe::SetRebootHook(std::function<void(int downMs)> hook) {
    std::lock_guard lock(m_mutex);
    // The wrapper reads m_firmware without locking because it runs inside a command, when Write
    // holds the lock; the hook must not call locking methods either. The wrapper is never empty,
    // so an empty hook would throw when called.
    m_firmware.SetRebootHook([this, hook = std::move(hook)] {
        const UpdateStore& update = m_firmware.Update();
        hook(update.staysAway ? -1 : update.Config().rebootDownMs);
    });
}

// Connections stay attached, and fault rules and the trace are kept. Changed lets a connection
// waiting for the reservation take it.
void SimProbe::PowerUp() {
    std::lock_guard lock(m_mutex);
    m_firmware.PowerUp();
    m_answers.clear();
    m_reservedBy = 0;
    for (auto& c : m_connections) c.reservations = 0;
    Changed();
}
