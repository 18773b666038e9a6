#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "transports/probe_link.h"

namespace probebus {

// What one binding of the USB or HID stand-in holds: the selected device of its kind on the
// bus and the connection to it. Results follow the transport interface: 1 success, 0 failure.
class BusPort {
public:
    explicit BusPort(std::string_view kind) : m_kind(kind) {}

    int Open();
    int Close();
    bool IsOpen() const { return m_link.IsOpen(); }
    int SetTimeOutMs(int ms);
    int Send(int length, const std::uint8_t* packet);
    int Receive(std::uint16_t* length, std::uint8_t* buf);
    int GetConnectNo() const;
    std::uint32_t GetProductId(int n);
    int SelConnectNo(int n);
    int SetMode(int mode, int value);
    int GetOutPipeMaxPacketSize();
    // The process that holds the selected device's reservation, 0 when none does.
    int HolderPid() { return m_link.ReservationHolder(); }
    // Why the last enumeration or selection left a device out that answered (its lock file
    // could not be had), as text into text (space bytes, ended by a 0); its length, 0 when
    // none was.
    int Problem(char* text, int space);

private:
    // Connects link to live device n of this kind; its product id, 0 when there is none.
    std::uint32_t FindDevice(int n, ProbeLink& link, ProbeInfo& info);

    const std::string m_kind;
    std::mutex m_problemLock;
    std::string m_problem;
    std::mutex m_selectLock;
    std::atomic<int> m_selected{-1};
    std::atomic<int> m_timeoutMs{0};
    std::atomic<int> m_outPipeSize{512};
    ProbeLink m_link;
};

}  // namespace probebus
