#include "transports/bus_port.h"

#include <algorithm>
#include <cstring>

#include "transports/bus.h"

namespace probebus {

int BusPort::Open() {
    std::lock_guard lock(m_selectLock);
    // The bus itself is always there; a device is connected when one is selected.
    const int selected = m_selected.load();
    if (selected >= 0 && !m_link.IsOpen()) {
        ProbeInfo info;
        if (FindDevice(selected, m_link, info) == 0) {
            // The device went away: this open fails, and the selection is dropped so that
            // the next open reaches the bus again for a fresh enumeration.
            m_selected = -1;
            return 0;
        }
    }
    return 1;
}

int BusPort::Close() {
    m_link.Close();
    return 1;
}

int BusPort::SetTimeOutMs(int ms) {
    m_timeoutMs = ms;
    return 1;
}

int BusPort::Send(int length, const std::uint8_t* packet) {
    if (length < 0 || !packet) return 0;
    return m_link.Write(packet, static_cast<std::size_t>(length)) ? 1 : 0;
}

int BusPort::Receive(std::uint16_t* length, std::uint8_t* buf) {
    if (!length || !buf) return 0;
    const int timeout = m_timeoutMs.load();
    const int wait = timeout > 0 && timeout < kPollMs ? timeout : kPollMs;
    return m_link.Read(buf, length, wait) ? 1 : 0;
}

int BusPort::GetConnectNo() const {
    const int selected = m_selected.load();
    return selected < 0 ? 0xFFFF : selected;
}

std::uint32_t BusPort::FindDevice(int n, ProbeLink& link, ProbeInfo& info) {
    const auto folder = BusFolder();
    if (n < 0 || !IsPrivateFolder(folder)) return 0;
    int live = 0;
    std::string problem;
    for (const auto& socket : ListSockets(folder, m_kind)) {
        // Sockets left behind by a probe that went away do not answer and are not counted;
        // nor is a probe that could not be reserved.
        if (!link.OpenUnix(socket) || !link.Info(info) || (info.productId & 0xFFFF) == 0) {
            if (problem.empty()) problem = link.Problem();
            link.Close();
            continue;
        }
        if (live++ == n) break;
        link.Close();
    }
    std::lock_guard lock(m_problemLock);
    m_problem = problem;
    return live > n ? info.productId : 0;
}

int BusPort::Problem(char* text, int space) {
    std::lock_guard lock(m_problemLock);
    if (text == nullptr || space <= 0) return static_cast<int>(m_problem.size());
    const std::size_t n = std::min(m_problem.size(), static_cast<std::size_t>(space - 1));
    std::memcpy(text, m_problem.data(), n);
    text[n] = '\0';
    return static_cast<int>(n);
}

std::uint32_t BusPort::GetProductId(int n) {
    ProbeLink probe;
    ProbeInfo info;
    return FindDevice(n, probe, info);
}

int BusPort::SelConnectNo(int n) {
    std::lock_guard lock(m_selectLock);
    m_link.Close();
    ProbeInfo info;
    if (FindDevice(n, m_link, info) == 0) {
        m_selected = -1;
        return 0;
    }
    m_selected = n;
    m_outPipeSize = info.outPipeSize;
    return 1;
}

int BusPort::SetMode(int mode, int value) {
    if (m_link.IsOpen()) return m_link.SetMode(mode, value) ? 1 : 0;
    // Without a device only the configuration modes are accepted; a reservation needs one.
    return (mode == 8 || (mode == 6 && value != 0)) ? 0 : 1;
}

int BusPort::GetOutPipeMaxPacketSize() { return m_outPipeSize.load(); }

}  // namespace probebus
