#include "transports/probe_link.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>
#include <cstring>

#include "transports/bus.h"

namespace probebus {

namespace {
// A reply that takes longer than this means the probe is gone (reads wait at most kPollMs).
constexpr int kReplyTimeoutMs = 10000;
// How much later than its wait a read's reply may come before the read reports that nothing
// came: short beside the 100 ms ticks a caller keeps while it reads.
constexpr int kLateReplyMs = 30;
// A read this soon after the link's last write does not wait in the probe. With one in-pipe a
// waiting read takes whichever answer comes next, so a process whose answer another process
// read would sit in its own wait until somebody's next answer; a read that comes back at once
// lets the caller look for its answer where the other process handed it over. Past this the
// reads wait as asked, so a slow answer costs at most this much polling.
constexpr std::int64_t kPromptReadUs = 1000;

std::int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}


// Every live link, so that a forked child can let go of its parent's connections. The list
// is held across fork (prepare .. parent/child) so the child finds it whole.
struct Links {
    std::mutex lock;
    std::vector<ProbeLink*> all;
    std::atomic<unsigned> generation{0};
};

// Not destroyed with the statics (links may outlive static destruction): freed only by
// ReleaseLinkList once no link is left.
std::atomic<Links*> g_links{nullptr};
std::mutex g_linksMade;

Links& AllLinks() {
    if (Links* links = g_links.load(std::memory_order_acquire)) return *links;
    std::lock_guard made(g_linksMade);
    static const bool forkHandlers = [] {
        pthread_atfork([] { AllLinks().lock.lock(); }, [] { AllLinks().lock.unlock(); },
                       [] {
                           Links& inherited = AllLinks();
                           for (ProbeLink* link : inherited.all) link->ForgetAfterFork();
                           inherited.all.clear();
                           ++inherited.generation;
                           inherited.lock.unlock();
                       });
        return true;
    }();
    (void)forkHandlers;
    if (g_links.load() == nullptr) g_links.store(new Links, std::memory_order_release);
    return *g_links.load();
}

}  // namespace

unsigned ForkGeneration() { return AllLinks().generation.load(std::memory_order_relaxed); }

void ReleaseLinkList() {
    std::lock_guard made(g_linksMade);
    Links* links = g_links.load();
    if (links == nullptr) return;
    {
        std::lock_guard lock(links->lock);
        if (!links->all.empty()) return;
    }
    g_links.store(nullptr);
    delete links;
}

ProbeLink::ProbeLink() {
    Links& links = AllLinks();
    std::lock_guard lock(links.lock);
    links.all.push_back(this);
}

ProbeLink::~ProbeLink() {
    Links& links = AllLinks();
    std::lock_guard lock(links.lock);
    std::erase(links.all, this);
}

void ProbeLink::ForgetAfterFork() {
    m_socket.Forget();
    m_reservation.Forget();  // the parent's reservation stays the parent's
}

bool ProbeLink::OpenUnix(const std::filesystem::path& path) {
    DropReservation();
    std::scoped_lock lock(m_requestLock, m_sendLock);
    ForgetOwedRead();
    std::lock_guard reservation(m_reservationLock);
    m_problem.clear();
    if (!m_socket.ConnectUnix(path)) return false;
    if (!m_reservation.Open(LockFileOf(path))) {
        // Without its lock file the probe could not be reserved: it is not used at all.
        m_problem = m_reservation.Problem();
        m_socket.Close();
        return false;
    }
    return true;
}

std::string ProbeLink::Problem() {
    std::lock_guard lock(m_reservationLock);
    return m_problem;
}

bool ProbeLink::OpenTcp(std::uint32_t address, std::uint16_t port) {
    DropReservation();
    std::scoped_lock lock(m_requestLock, m_sendLock);
    ForgetOwedRead();
    return m_socket.ConnectTcp(address, port);
}

void ProbeLink::Close() {
    DropReservation();
    {
        std::lock_guard lock(m_sendLock);
        m_socket.Shutdown();
    }
    std::scoped_lock lock(m_requestLock, m_sendLock);
    m_socket.Close();
    ForgetOwedRead();
}

bool ProbeLink::IsOpen() const {
    std::lock_guard lock(m_sendLock);
    return m_socket.IsOpen();
}

long ProbeLink::Request(const std::uint8_t* head, std::size_t headLength, std::uint8_t op,
                        std::uint8_t* reply, std::size_t replySpace, int timeoutMs,
                        std::int64_t spinUs) {
    std::lock_guard request(m_requestLock);
    if (m_readOwed && !CollectOwedRead(timeoutMs)) return -1;
    {
        std::lock_guard send(m_sendLock);
        if (!m_socket.Send({head, headLength})) return -1;
    }
    const long n = m_socket.Receive({reply, replySpace}, timeoutMs, spinUs);
    if (n < 1 || reply[0] != op) {
        // Out of step with the probe: nothing later on this connection could be trusted.
        std::lock_guard send(m_sendLock);
        m_socket.Shutdown();
        return -1;
    }
    return n;
}

bool ProbeLink::Info(ProbeInfo& info) {
    const std::uint8_t head[1] = {kOpInfo};
    std::uint8_t reply[64];
    const long n = Request(head, sizeof head, kOpInfo, reply, sizeof reply, kReplyTimeoutMs);
    if (n < 8) return false;
    info.productId = Get32(reply + 1);
    info.outPipeSize = Get16(reply + 5);
    info.sharedReservation = (reply[7] & kInfoSharedReservation) != 0;
    info.serial.assign(reinterpret_cast<const char*>(reply + 8), static_cast<std::size_t>(n - 8));
    std::lock_guard lock(m_reservationLock);
    m_sharedReservation = info.sharedReservation;
    return true;
}

bool ProbeLink::Write(const std::uint8_t* packet, std::size_t length) {
    if (length > kMaxPacket) return false;
    const std::uint8_t head[1] = {kOpWrite};
    std::lock_guard send(m_sendLock);
    m_lastWriteLength.store(length, std::memory_order_relaxed);
    m_lastWriteUs.store(NowUs(), std::memory_order_relaxed);
    if (length > kInstanceAt) m_wroteFor.set(packet[kInstanceAt]);
    return m_socket.Send({head, 1}, {packet, length});
}

void ProbeLink::ForgetOwedRead() {
    m_readOwed = false;
    m_collected.clear();
    m_wroteFor.reset();
}

bool ProbeLink::IsStale(const std::uint8_t* packet, std::size_t length) {
    if (NowUs() - m_readSentUs <= std::int64_t{kStaleReplyMs} * 1000) return false;
    std::lock_guard send(m_sendLock);
    return length <= kInstanceAt || !m_wroteFor.test(packet[kInstanceAt]);
}

long ProbeLink::ReceiveOwedRead(std::uint8_t* reply, std::size_t space) {
    m_readOwed = false;
    const long n = m_socket.Receive({reply, space});
    if (n < 1 || reply[0] != kOpRead) {
        std::lock_guard send(m_sendLock);
        m_socket.Shutdown();
        return -1;
    }
    return n;
}

bool ProbeLink::CollectOwedRead(int timeoutMs) {
    std::uint8_t reply[1 + kMaxPacket];
    if (!m_socket.Readable(std::max(timeoutMs, 1))) return false;
    const long n = ReceiveOwedRead(reply, sizeof reply);
    if (n < 1) return false;
    if (n > 1) m_collected.assign(reply + 1, reply + n);  // the read that takes it judges its age
    return true;
}

bool ProbeLink::Read(std::uint8_t* buf, std::uint16_t* length, int waitMs) {
    std::uint8_t head[5] = {kOpRead};
    const std::size_t command = m_lastWriteLength.load(std::memory_order_relaxed);
    const std::int64_t written = m_lastWriteUs.load(std::memory_order_relaxed);
    if (NowUs() - written < kPromptReadUs) waitMs = 0;
    const int wait = std::clamp(waitMs, 0, kPollMs);
    Put16(head + 1, *length);
    Put16(head + 3, static_cast<std::uint32_t>(wait));
    std::uint8_t reply[1 + kMaxPacket];
    const std::int64_t spin = m_answerTimes.SpinUs(command, NowUs() - written);
    std::lock_guard request(m_requestLock);
    if (!m_collected.empty()) {
        const std::size_t got = IsStale(m_collected.data(), m_collected.size())
                                    ? 0
                                    : std::min<std::size_t>(m_collected.size(), *length);
        std::memcpy(buf, m_collected.data(), got);
        *length = static_cast<std::uint16_t>(got);
        m_collected.clear();
        return true;
    }
    if (!m_readOwed) {
        std::lock_guard send(m_sendLock);
        if (!m_socket.Send({head, sizeof head})) return false;
        m_readOwed = true;
        m_readSentUs = NowUs();
        m_owedSinceUs = m_readSentUs;
    }
    if (!m_socket.Readable(wait + kLateReplyMs, spin)) {
        if (NowUs() - m_owedSinceUs < std::int64_t{kReplyTimeoutMs} * 1000) {
            *length = 0;
            return true;
        }
        m_owedSinceUs = NowUs();
        return false;
    }
    const long n = ReceiveOwedRead(reply, sizeof reply);
    if (n < 1) return false;
    if (IsStale(reply + 1, static_cast<std::size_t>(n - 1))) {
        *length = 0;
        return true;
    }
    if (n > 1) m_answerTimes.Learn(command, NowUs() - written);
    const std::size_t got = std::min<std::size_t>(static_cast<std::size_t>(n - 1), *length);
    std::memcpy(buf, reply + 1, got);
    *length = static_cast<std::uint16_t>(got);
    return true;
}

bool ProbeLink::Reserve(int timeoutMs) {
    if (!IsOpen()) return false;
    std::lock_guard lock(m_reservationLock);
    if (m_reservations == 0 && !m_sharedReservation && !m_reservation.Take(timeoutMs)) {
        return false;
    }
    ++m_reservations;
    return true;
}

void ProbeLink::Unreserve() {
    std::lock_guard lock(m_reservationLock);
    if (m_reservations == 0) {
        m_reservation.Leave();  // a claim that was not served
    } else if (--m_reservations == 0 && !m_sharedReservation) {
        m_reservation.Give();
    }
}

pid_t ProbeLink::ReservationHolder() {
    std::lock_guard lock(m_reservationLock);
    return m_reservation.Holder();
}

void ProbeLink::DropReservation() {
    std::lock_guard lock(m_reservationLock);
    m_reservations = 0;
    m_sharedReservation = false;
    m_reservation.Close();
}

bool ProbeLink::SetMode(int mode, int value) {
    if (mode == 6 && value != 0) {
        // One look; a claim not served keeps no place.
        if (Reserve(0)) return true;
        Unreserve();
        return false;
    }
    if (mode == 6) {
        Unreserve();
        return IsOpen();
    }
    if (mode == 8) return Reserve(std::max(value, 0));
    std::uint8_t head[9] = {kOpSetMode};
    Put32(head + 1, static_cast<std::uint32_t>(mode));
    Put32(head + 5, static_cast<std::uint32_t>(value));
    std::uint8_t reply[2];
    const long n = Request(head, sizeof head, kOpSetMode, reply, sizeof reply, kReplyTimeoutMs);
    return n == 2 && reply[1] == 1;
}

}  // namespace probebus
