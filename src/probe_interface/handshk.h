#pragma once

#include <cstdint>
#include <functional>

#include "base/ipc/robust_mutex.h"

#include "probe_interface/layout.h"
#include "probe_interface/quor_usb_hid.h"
#include "probe_interface/shared_area.h"
#include "probe_interface/tick_schedule.h"
#include "probe_interface/wait_bound.h"

namespace quordll {

class QuorBrdg;
class QuorPeep;

// The transport selector of a handle: opens the transport the open kind names (12 USB/HID,
// 13 network, 14 bridge client) and forwards every operation to it, claiming it around each
// transaction (the machine-wide handshake mutex when used, the device reservation for USB/HID).
class QuorHandshk {
public:
    QuorHandshk(QuorPeep& peep, QuorBrdg& brdg) : m_usbHid(peep), m_brdg(brdg) {}
    ~QuorHandshk() { Close(); }

    int Open(int kind, int instanceId);
    void Close();
    int GetKind() const { return m_kind; }
    // Another handle of the process closed the device this one opened: claims, sends and
    // receives fail with 0xFFFF, as on a handle with nothing open, until it is opened again.
    bool ClosedUnder() const { return m_kind == kKindUsbHid && m_usbHid.ClosedUnder(); }
    // Opens that device again (for giving back an id acquired through it); 0 or 0xFFFF.
    int Reopen(int instanceId) { return ClosedUnder() ? m_usbHid.Reopen(instanceId) : 0; }

    // Claims around every transaction (the handshake mutex when used, the device reservation
    // of the first claim, the bridge server's gate), within the thread's wait bound; the timed
    // forms for QuorId acquisition, within ms as well. A claim that another process holds
    // past the bound fails with 0x8C03, a cancelled one with 0xFFFD.
    int Acquire(int instanceId, std::uint16_t quorId) { return Claim(-1, false, instanceId, quorId); }
    int Release(int instanceId, std::uint16_t quorId) { return Unclaim(false, instanceId, quorId); }
    int AcquireTimed(int ms) { return Claim(ms, true, 0, 0); }
    int ReleaseTimed() { return Unclaim(true, 0, 0); }
    int GetUserCount() const { return m_users; }
    // Called on the waiting thread between the steps of a wait for the device reservation,
    // with the wait's own tick schedule.
    void SetWaitTick(std::function<void(TickSchedule&)> tick) { m_waitTick = std::move(tick); }

    bool IsMutexUsed() const;
    // The shared handshake area was cut while mapped: no claim is made.
    bool IsCut() const { return m_shared.IsCut(); }
    int SetMutexUse(int use);
    int WaitMutex();
    int ReleaseMutex();

    int SetTimeOutMs(int ms);
    int SmallPipeOn();
    int SmallPipeOff();
    int Send(int len, const std::uint8_t* packet);
    int Receive(std::uint16_t* len, std::uint8_t* buf);
    int BrdgReceive(int instanceId, std::uint16_t quorId, std::uint16_t* len, std::uint8_t* buf);
    int CancelBrdg(int instanceId, std::uint16_t quorId);
    int RelAccessPrivilege();
    int SetIpAddress(int address);

    // The device the open transport reaches, as far as this host can name it; 0 for a bridge
    // (its server holds the ids) or when none is open.
    std::uint64_t DeviceKey();

    std::uint32_t GetProductId(int n);
    bool SelConnectNo(int n, int instanceId);
    int GetConnectNo();
    int EnableUsb() { return m_usbHid.EnableUsb(); }
    int DisableUsb() { return m_usbHid.DisableUsb(); }
    bool IsUsbEnabled() const { return m_usbHid.IsUsbEnabled(); }

private:
    struct Network;
    struct Trailer {
        RobustMutexStorage handshakeMutex;  // "Quordll_Handshk_Mutex"
    };
    int Claim(int ms, bool timed, int instanceId, std::uint16_t quorId);
    int Unclaim(bool timed, int instanceId, std::uint16_t quorId);
    int MapShared();
    int OpenNetwork();
    void CloseNetwork();
    AreaMutex HandshakeMutex() const;
    // Within the bound: 0, 0x8C03 (held past it), 0xFFFD (cancelled) or 0xFFFF.
    int TakeMutex(const WaitBound& bound);
    // The device reservation within the bound, taken in steps.
    int Reserve(QuorPort& port, const WaitBound& bound);
    void GiveMutex();

    QuorUsbHid m_usbHid;
    QuorBrdg& m_brdg;
    SharedArea m_shared;
    int m_kind = -1;
    bool m_asked = false;
    int m_users = 0;
    int m_mutexCount = 0;
    std::uint32_t m_ipAddress = 0;
    void* m_netModule = nullptr;
    Network* m_net = nullptr;
    std::function<void(TickSchedule&)> m_waitTick;
};

}  // namespace quordll
