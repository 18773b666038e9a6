/*
 * Carries packets between a handle and the probe over USB HID, a network library loaded at run
 * time, or a bridge, and settles who may use that transport at a given moment. Open sets m_kind
 * once the transport is up, and later calls branch on it; -1 means none is open. Claim gathers
 * what a transaction needs (the machine-wide mutex when in use, then the USB port or the bridge's
 * gate), and Unclaim, called with the same timed flag, gives it back. m_mutexCount and m_users
 * count what is held, so that claims can nest and Close can undo what is left.
 */
#include "probe_interface/handshk.h"

#include <algorithm>
#include <thread>

#include "base/ipc/area_names.h"
#include "probe_interface/brdg.h"
#include "probe_interface/layout.h"
#include "probe_interface/library_loader.h"
#include "probe_interface/wait_bound.h"

namespace quordll {
namespace {

// Only the low byte of a network library result counts: 0x0101 is a success, 0x0100 is not.
bool Ok(int result)
{
    return (result & 0xFF) == 1;
}

}  // namespace

// Entry points looked up by name in the network library. One that was not found stays null and is
// tested before its call; only a missing open makes OpenNetwork fail.
struct QuorHandshk::Network {
    int (*open)();
    int (*close)();
    int (*setIpAddress)(int);
    int (*sndToEcp)(int, const std::uint8_t*);
    int (*rcvFromEcp)(std::uint16_t*, std::uint8_t*);
    int (*relAccessPrivilege)();
};

int QuorHandshk::MapShared()
{
    if (m_shared.IsMapped()) {
        return 0;
    }
    auto init = [](std::uint8_t* base) {
        // The use word starts at 1: the mutex is then taken only by handles that asked for it (see
        // IsMutexUsed).
        Put32(base, 1);
        auto* trailer = reinterpret_cast<Trailer*>(base + SharedArea::TrailerOffset(4));
        RobustMutex::Init(trailer->handshakeMutex, true);
    };
    return m_shared.Map(area_names::kHandshake, 4, sizeof(Trailer), init) ? 0 : kFailure;
}

AreaMutex QuorHandshk::HandshakeMutex() const
{
    return AreaMutex(m_shared, m_shared.IsMapped() ? &m_shared.Trailer<Trailer>()->handshakeMutex
                                                   : nullptr);
}

int QuorHandshk::Open(int kind, int instanceId)
{
    Close();
    if (MapShared() != 0) {
        return kFailure;
    }
    // Forgotten on each open, so a SetMutexUse meant for this transport has to come after Open.
    m_asked = false;
    if (kind == 3 || kind == 11) {
        return kFailure;
    }
    if (kind == kKindUsbHid) {
        const int result = m_usbHid.Open(instanceId);
        if (result != 0) {
            return result;
        }
    } else if (kind == kKindNetwork) {
        if (OpenNetwork() != 0) {
            return kFailure;
        }
    }
    // Set last: after a failure above the kind is still the -1 that Close left, so Send and
    // Receive refuse instead of reaching a transport that is not there.
    m_kind = kind;
    return 0;
}

int QuorHandshk::OpenNetwork()
{
    LibraryLoader& loader = CurrentLibraryLoader();
    void* module = loader.Open("libquorsock.so");
    if (module == nullptr) {
        return kFailure;
    }
    auto* net = new Network {};
    auto bind = [&](const char* name, auto& out) {
        out = reinterpret_cast<std::remove_reference_t<decltype(out)>>(loader.Symbol(module, name));
    };
    bind("QUORSOCK_Open", net->open);
    bind("QUORSOCK_Close", net->close);
    bind("QUORSOCK_SetIpAddress", net->setIpAddress);
    bind("QUORSOCK_SndToEcp", net->sndToEcp);
    bind("QUORSOCK_RcvFromEcp", net->rcvFromEcp);
    bind("QUORSOCK_RelAccessPrivilege", net->relAccessPrivilege);
    // Both members are set before the library's open is called, because CloseNetwork works from
    // them when that open fails.
    m_netModule = module;
    m_net = net;
    if (net->open == nullptr || !Ok(net->open())) {
        CloseNetwork();
        return kFailure;
    }
    return 0;
}

void QuorHandshk::CloseNetwork()
{
    if (m_netModule == nullptr) {
        return;
    }
    // The library's close has to run before the module is unloaded, as the pointers in m_net lead
    // into its code.
    if (m_net->close != nullptr) {
        m_net->close();
    }
    CurrentLibraryLoader().Close(m_netModule);
    m_netModule = nullptr;
    delete m_net;
    m_net = nullptr;
}

void QuorHandshk::Close()
{
    // A claim left open by a failed transaction must not keep the machine-wide mutex.
    while (m_mutexCount > 0) {
        GiveMutex();
    }
    m_users = 0;
    if (m_kind == kKindUsbHid) {
        m_usbHid.Close();
    } else if (m_kind == kKindNetwork) {
        // The network library is left and freed by one short-lived thread.
        std::thread closer([this] { CloseNetwork(); });
        // Joined at once, so the library is gone and m_net is null before the kind is reset below.
        closer.join();
    } else if (m_kind == kKindBridge) {
        m_brdg.DisconnectClient();
    }
    m_kind = -1;
    // Unmapped last, since GiveMutex above does nothing without the mapped area.
    m_shared.Unmap();
}

bool QuorHandshk::IsMutexUsed() const
{
    if (!m_shared.IsWhole()) {
        return false;
    }
    const std::uint32_t use = AtomicLoad(m_shared.Base());
    // 2 makes every handle use the mutex, 1 only those that asked, and 0 none, even one that asked
    // earlier.
    return use == 2 || (use != 0 && m_asked);
}

int QuorHandshk::TakeMutex(const WaitBound& bound)
{
    AreaMutex mutex = HandshakeMutex();
    // An abandoned mutex is held by this thread now, and released like any other claim.
    switch (LockWithin(mutex, bound)) {
    case LockOutcome::kOk:
    case LockOutcome::kAbandoned:
        ++m_mutexCount;
        return 0;
    case LockOutcome::kHeld:
        return kHeld;
    case LockOutcome::kCancelled:
        return kCancelled;
    case LockOutcome::kError:
        break;
    }
    return kFailure;
}

int QuorHandshk::Reserve(QuorPort& port, const WaitBound& bound)
{
    // In steps, so that a cancel or the bound ends the wait, and the caller's callbacks run
    // between them: the device library keeps a claim's place in the order of arrival from one
    // step to the next, and gives it up when the claim ends unserved.
    TickSchedule ticks(TickSchedule::Clock::now());
    const auto outcome = bound.Wait([&](std::chrono::milliseconds limit) {
        if (port.BeginTimed(static_cast<int>(limit.count())) == 0) {
            return true;
        }
        if (m_waitTick) {
            m_waitTick(ticks);
        }
        return false;
    });
    if (outcome == WaitBound::Outcome::kTaken) {
        return 0;
    }
    // The holder is read while the claim is still queued at the port; End then withdraws it.
    NoteHolder(port.HolderPid());
    port.End();
    return outcome == WaitBound::Outcome::kCancelled ? kCancelled : kHeld;
}

void QuorHandshk::GiveMutex()
{
    // With nothing counted this does nothing, so Unclaim can call it without knowing whether its
    // claim took the mutex.
    if (m_mutexCount > 0 && m_shared.IsMapped()) {
        --m_mutexCount;
        HandshakeMutex().Unlock();
    }
}

int QuorHandshk::Claim(int ms, bool timed, int instanceId, std::uint16_t quorId)
{
    if (ClosedUnder() || m_shared.IsCut()) {
        return kFailure;
    }
    // One bound serves both the mutex and the port, so the two waits together stay within it. A
    // negative ms counts as 0.
    const WaitBound bound =
        timed ? WaitBound::Current().Within(std::chrono::milliseconds(std::max(ms, 0)))
              : WaitBound::Current();
    // Remembered for the failure path below: another process may change the use word during the
    // wait, and what was taken must still be given back.
    const bool mutexUsed = IsMutexUsed();
    if (mutexUsed) {
        if (const int taken = TakeMutex(bound); taken != 0) {
            return taken;
        }
    }
    int result = 0;
    // Only the outermost claim reserves the port. With two nested claims m_users goes 1, 2, then
    // 1, 0 on the way back, and the port is ended at 0.
    if (m_kind == kKindUsbHid && m_users == 0) {
        result = Reserve(m_usbHid.Current(), bound);
    } else if (m_kind == kKindBridge && !timed) {
        result = m_brdg.EnterGate(instanceId, quorId);
    }
    if (result != 0) {
        if (mutexUsed) {
            GiveMutex();
        }
        return result;
    }
    // Counted only on success, so a failed Claim must not be followed by Unclaim.
    ++m_users;
    return 0;
}

int QuorHandshk::Unclaim(bool timed, int instanceId, std::uint16_t quorId)
{
    if (m_users > 0) {
        --m_users;
    }
    GiveMutex();
    if (m_kind == kKindUsbHid && m_users == 0) {
        return m_usbHid.Current().End() == 0 ? 0 : kFailure;
    }
    if (m_kind == kKindBridge && !timed) {
        m_brdg.LeaveGate(instanceId, quorId);
    }
    return 0;
}

int QuorHandshk::SetMutexUse(int use)
{
    if (use < 0 || use > 2) {
        return kFailure;
    }
    m_asked = use != 0;
    if (MapShared() != 0 || !m_shared.IsWhole()) {
        return kFailure;
    }
    // No change means no wait for the mutex.
    if (AtomicLoad(m_shared.Base()) == static_cast<std::uint32_t>(use)) {
        return 0;
    }
    // The new value is stored even when the mutex could not be had within the bound; held only
    // tells whether there is something to give back.
    const bool held = TakeMutex(WaitBound::Current()) == 0;
    if (m_shared.IsWhole()) {  // the wait may have outlived it
        AtomicStore(m_shared.Base(), static_cast<std::uint32_t>(use));
    }
    if (held) {
        GiveMutex();
    }
    return 0;
}

// Answers 1 for taken and 0 for not, unlike the methods that return 0 on success. It ignores the
// use word, and a mutex left held is given back by Close.
int QuorHandshk::WaitMutex()
{
    if (MapShared() != 0) {
        return 0;
    }
    return TakeMutex(WaitBound::Current()) == 0 ? 1 : 0;
}

int QuorHandshk::ReleaseMutex()
{
    GiveMutex();
    return 1;
}

int QuorHandshk::SetTimeOutMs(int ms)
{
    return m_kind == kKindUsbHid ? m_usbHid.Current().SetTimeOutMs(ms) : kFailure;
}

int QuorHandshk::SmallPipeOn()
{
    return m_kind == kKindUsbHid ? m_usbHid.Current().SmallPipe(true) : 0;
}

int QuorHandshk::SmallPipeOff()
{
    return m_kind == kKindUsbHid ? m_usbHid.Current().SmallPipe(false) : 0;
}

int QuorHandshk::Send(int len, const std::uint8_t* packet)
{
    switch (m_kind) {
    case kKindUsbHid:
        return ClosedUnder() ? kFailure : m_usbHid.Current().Send(len, packet);
    // m_net needs no test here, because the kind becomes network only after OpenNetwork succeeded.
    case kKindNetwork:
        return (m_net->sndToEcp != nullptr && Ok(m_net->sndToEcp(len, packet))) ? 0 : kFailure;
    case kKindBridge:
        return m_brdg.Send(len, packet);
    default:
        return kFailure;
    }
}

int QuorHandshk::Receive(std::uint16_t* len, std::uint8_t* buf)
{
    switch (m_kind) {
    case kKindUsbHid:
        return ClosedUnder() ? kFailure : m_usbHid.Current().Receive(len, buf);
    case kKindNetwork:
        return (m_net->rcvFromEcp != nullptr && Ok(m_net->rcvFromEcp(len, buf))) ? 0 : kFailure;
    // A bridge ends up here too: its receive needs the instance and QuorId, which BrdgReceive
    // passes on.
    default:
        return kFailure;
    }
}

int QuorHandshk::BrdgReceive(int instanceId, std::uint16_t quorId, std::uint16_t* len,
                             std::uint8_t* buf)
{
    return m_kind == kKindBridge ? m_brdg.Receive(instanceId, quorId, len, buf) : kFailure;
}

int QuorHandshk::CancelBrdg(int instanceId, std::uint16_t quorId)
{
    return m_kind == kKindBridge ? m_brdg.Cancel(instanceId, quorId) : 0;
}

int QuorHandshk::RelAccessPrivilege()
{
    switch (m_kind) {
    case kKindUsbHid:
        return m_usbHid.Current().RelAccessPrivilege();
    case kKindNetwork:
        if (m_net->relAccessPrivilege == nullptr) {
            return kFailure;
        }
        // The library's result is dropped; only a missing entry point counts as a failure.
        m_net->relAccessPrivilege();
        return 0;
    default:
        return 0;
    }
}

int QuorHandshk::SetIpAddress(int address)
{
    if (m_kind != kKindNetwork || m_net->setIpAddress == nullptr) {
        return kFailure;
    }
    // Kept because DeviceKey tells network probes apart by it.
    m_ipAddress = static_cast<std::uint32_t>(address);
    // The library's own result goes back unchanged, not turned into 0 or kFailure.
    return m_net->setIpAddress(address);
}

std::uint64_t QuorHandshk::DeviceKey()
{
    if (m_kind == kKindUsbHid) {
        const int n = m_usbHid.GetConnectNo();
        const std::uint64_t product = m_usbHid.GetProductId(n);
        // The top byte keeps USB keys (1) and network keys (2) apart. Product 0x1234 on connection
        // 2 gives 0x0100000012340002; 0 means that no device can be named, as with connection
        // 0xFFFF or a bridge.
        return n == 0xFFFF ? 0 : (std::uint64_t {1} << 56) | (product << 16) | std::uint16_t(n);
    }
    return m_kind == kKindNetwork ? (std::uint64_t {2} << 56) | m_ipAddress : 0;
}

std::uint32_t QuorHandshk::GetProductId(int n)
{
    return m_kind == kKindUsbHid ? m_usbHid.GetProductId(n) : 0;
}

bool QuorHandshk::SelConnectNo(int n, int instanceId)
{
    return m_kind == kKindUsbHid && m_usbHid.SelConnectNo(n, true, instanceId);
}

int QuorHandshk::GetConnectNo()
{
    return m_kind == kKindUsbHid ? m_usbHid.GetConnectNo() : 0xFFFF;
}

}  // namespace quordll
