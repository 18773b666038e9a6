/*
 * Simulates a bus of probes in the process, each backed by its own Firmware object. Commands go
 * through Execute to the selected probe, and the answer overwrites the request in the same buffer.
 * When a firmware reboots, its hook marks the probe away until a moment on the platform's clock;
 * the arrival watch then counts it, but it answers again only after Sel has reopened the bus.
 * Select counts every probe added, while SelConnectNo and GetProductId count those present.
 */
#include "unit/firmware_update/sim_link.h"

#include <algorithm>
#include <cstring>

#include "transports/bus.h"

using probebus::Get16;
using probebus::Get32;

namespace {

class FakeWatch : public ArrivalWatch {
public:
    explicit FakeWatch(std::function<int()> arrivals) : m_arrivals(std::move(arrivals)) {}
    int Arrivals() override { return m_arrivals ? m_arrivals() : 0; }

private:
    std::function<int()> m_arrivals;
};

}  // namespace

std::unique_ptr<ArrivalWatch> FakePlatform::WatchArrivals() {
    ++watchesStarted;
    // The watch takes a copy of arrivals as it is now, so the SimLink has to exist before a watch
    // is started.
    return std::make_unique<FakeWatch>(arrivals);
}

SimLink::SimLink(FakePlatform& platform) : m_platform(platform) {
    // The callback holds this, so the link must stay in place while a watch can ask. A probe that
    // is due stays counted until Sel clears its away mark.
    m_platform.arrivals = [this] {
        return static_cast<int>(
            std::count_if(m_probes.begin(), m_probes.end(), [this](const Probe& p) {
                return p.away && !p.firmware->Update().staysAway && m_platform.now >= p.back;
            }));
    };
}

int SimLink::Add(ProbeConfig config) {
    Probe p;
    p.config = config;
    p.firmware = std::make_unique<Firmware>(config, nullptr);
    const auto index = m_probes.size();
    // Captures the index and not the local p, which is moved into m_probes below and gone when the
    // hook runs.
    p.firmware->SetRebootHook([this, index] {
        Probe& rebooting = m_probes[index];
        rebooting.away = true;
        rebooting.back = m_platform.now + std::chrono::milliseconds(
                                              rebooting.firmware->Update().Config().rebootDownMs);
    });
    m_probes.push_back(std::move(p));
    if (index == 0) {
        m_selected = 0;
        AcreQuorId();
    }
    return static_cast<int>(index);
}

void SimLink::Select(int index) {
    m_selected = index;
    AcreQuorId();
}

std::vector<std::uint32_t> SimLink::Commands(int index) const {
    return m_probes[static_cast<std::size_t>(index)].commands;
}

SimLink::Probe* SimLink::Selected() {
    if (!m_open || m_selected < 0 || m_selected >= static_cast<int>(m_probes.size()))
        return nullptr;
    Probe& p = m_probes[static_cast<std::size_t>(m_selected)];
    return p.away ? nullptr : &p;
}

int SimLink::Execute(Probe& p, std::uint8_t* buffer, int sendLength, int receiveCapacity,
                     std::uint16_t packetKind) {
    const std::uint16_t word = Get16(buffer);
    // Logged before the firmware runs, so a command that gets no answer is recorded too. 0x5F
    // carries a 32-bit subcommand from byte 2, hence the 6 bytes needed: subcommand 0xE4 is logged
    // as 0x5F00E4.
    p.commands.push_back(word == 0x5F && sendLength >= 6 ? 0x5F0000 | Get32(buffer + 2) : word);
    const auto piece = p.firmware->Execute(
        {1, p.quorId, packetKind, {buffer, static_cast<std::size_t>(sendLength)}});
    if (!piece)
        return 0;
    const std::size_t n =
        std::min<std::size_t>(piece->size(), static_cast<std::size_t>(receiveCapacity));
    std::memcpy(buffer, piece->data(), n);
    // The status is the answer's first word, taken from the piece itself, so a small
    // receiveCapacity doesn't cut it off.
    return Get16(piece->data());
}

int SimLink::Transaction(std::uint8_t* buffer, int sendLength, int receiveCapacity) {
    // An unbound library gives -1, which callers can tell from 0x8C00 for no probe to talk to.
    if (unbound)
        return -1;
    Probe* p = Selected();
    if (!p)
        return 0x8C00;
    return Execute(*p, buffer, sendLength, receiveCapacity, 0);
}

int SimLink::Type3(int, std::uint8_t* buffer, int sendLength) {
    Probe* p = Selected();
    if (!p)
        return 0x8C00;
    // Up to 16 bytes of answer are written back, so the buffer needs that room even for a shorter
    // request.
    return Execute(*p, buffer, sendLength, 16, 1);
}

int SimLink::Sel(int kindToOpen) {
    if (kindToOpen == -1) {
        m_open = false;
        // Closing also drops the selection, so a reopened bus needs a new SelConnectNo before
        // commands reach a probe.
        m_selected = -1;
        return 0;
    }
    for (Probe& p : m_probes) {
        if (p.away && !p.firmware->Update().staysAway && m_platform.now >= p.back) {
            p.away = false;
            // A rebooted probe has lost its QuorId, and AcreQuorId must be called for it again.
            p.quorId = 0;
            p.firmware->PowerUp();
        }
    }
    m_open = true;
    return 0;
}

int SimLink::Visible(int n) {
    for (std::size_t i = 0; i < m_probes.size(); ++i) {
        // n goes down only at probes that are present: with probe 0 away, n = 0 gives index 1 and
        // n = 1 gives index 2.
        if (!m_probes[i].away && n-- == 0)
            return static_cast<int>(i);
    }
    return -1;
}

int SimLink::SelConnectNo(int n) {
    if (!m_open)
        return 0;
    // A number beyond the probes present leaves nothing selected; the earlier selection is not
    // kept.
    m_selected = Visible(n);
    return m_selected >= 0 ? 1 : 0;
}

int SimLink::GetProductId(int n) {
    const int i = m_open ? Visible(n) : -1;
    return i < 0 ? 0 : static_cast<int>(m_probes[static_cast<std::size_t>(i)].config.productId);
}

int SimLink::AcreQuorId() {
    Probe* p = Selected();
    if (!p)
        return 0xFFFF;
    std::uint8_t buffer[16] = {0x8A, 0};
    const int status = Execute(*p, buffer, 2, 16, 0);
    // The new QuorId is the word after the status and is taken over only on status 0; later
    // commands are sent under it.
    if (status == 0)
        p->quorId = Get16(buffer + 2);
    return status;
}

// Sent without awaiting an answer: it succeeds while the bus is open, even to a probe that
// has just left it.
int SimLink::DelQuorId() {
    if (!m_open)
        return 0xFFFF;
    Probe* p = Selected();
    if (!p)
        return 0;
    std::uint8_t buffer[16] = {0x8B, 0};
    Execute(*p, buffer, 2, 16, 0);
    // Forgotten whatever the firmware answered, as the answer is not looked at.
    p->quorId = 0;
    return 0;
}
