// Following the probe through a reboot: the request, the wait, finding the same probe again
// on the host's connection and checking the state it came back in.
#include "firmware_update/updater.h"

namespace rivetta {

namespace {

// Serves both as the type GetKvdlType reports and as the kind passed to Sel.
constexpr int kUsbKind = 12;
constexpr int kSlowStepMs = 1000;
constexpr int kPollMs = 100;

}  // namespace

// Sleeps in steps of at most one second and repeats the last percentage after each: 2500 ms
// becomes 1000, 1000 and 500. Zero or a negative time returns at once.
void Updater::SleepWithProgress(int ms) {
    while (ms > 0) {
        const int slice = std::min(ms, kSlowStepMs);
        m_platform.SleepMs(slice);
        m_progress.Repeat();
        ms -= slice;
    }
}

bool Updater::ReconnectProbe(RebootMode mode, const std::filesystem::path& folder,
                             std::uint32_t* detail) {
    // The wait time and the identity must be read before the reboot is requested; the identity is
    // what WaitProbeBack later compares the found probe with.
    std::uint32_t waitMs = 0;
    if (m_probe.Service(411, 0, &waitMs) != 0)
        return false;
    const auto identity = ProbeIdentity();
    if (!identity)
        return false;
    RivettaLink& link = m_probe.Link();
    const int kind = link.GetKvdlType();
    std::uint32_t productId = 0;
    if (kind == kUsbKind) {
        if (m_probe.Service(448, mode == RebootMode::IntoUpdateState ? 1 : 0, &productId) != 0) {
            // With 0 there is no product id to look for: WaitProbeBack then tries the connections
            // in turn and relies on the identity alone.
            productId = 0;
        }
        std::uint32_t answer = 0;
        if (mode == RebootMode::IntoUpdateState && productId == 0 &&
            m_probe.Service(9, 3, &answer) == 0 && answer == 17) {
            productId = 11;
        }
    }
    std::unique_ptr<ArrivalWatch> watch;
    if (mode != RebootMode::Restart && (productId == 10 || productId == 11)) {
        // Has to start before the reboot is requested, or an arrival during the wait below could
        // be missed.
        watch = m_platform.WatchArrivals();
    }
    bool requested = false;
    switch (mode) {
        case RebootMode::ToNormal:
            requested = m_probe.Service(410, 0) == 0;
            break;
        case RebootMode::IntoUpdateState:
            requested = m_probe.IsUpdatePending() || m_probe.Service(434, 0) == 0;
            break;
        case RebootMode::Restart:
            requested = m_probe.Service(239, 1) == 0 && link.DelQuorId() == 0;
            break;
    }
    if (!requested || link.Sel(-1) != 0)
        return false;
    // The cap of one hour also keeps the cast to int in range.
    SleepWithProgress(static_cast<int>(std::min<std::uint32_t>(waitMs, 3600000)));

    // Written to detail only when the probe is not found again or is back in the wrong state;
    // other failures leave detail as it was.
    const std::uint32_t notBack = mode == RebootMode::IntoUpdateState ? 2 : 1;
    // A link of another kind gets a single attempt after the wait; only the USB kind is searched
    // for.
    if (kind != kUsbKind) {
        if (link.AcreQuorId() != 0 || m_probe.State(0x31) != 0)
            return false;
    } else if (!WaitProbeBack(*identity, productId, std::move(watch))) {
        if (detail)
            *detail = notBack;
        return false;
    }
    const bool pending = m_probe.IsUpdatePending();
    // IntoUpdateState needs the update to be pending now; the other two modes fail if it still is.
    if (mode == RebootMode::IntoUpdateState ? !pending : pending) {
        if (detail)
            *detail = notBack;
        return false;
    }
    if (m_probe.State(0x32) != 0)
        return false;
    return PrepareProbeProgram(folder);
}

// Waits for an arrival if there is a watch, then tries the connection numbers until one shows the
// expected identity. Both phases share one time limit. On success the connection stays selected
// and the QuorId stays held for the caller.
bool Updater::WaitProbeBack(const std::string& identity, std::uint32_t productId,
                            std::unique_ptr<ArrivalWatch> watch) {
    RivettaLink& link = m_probe.Link();
    const auto start = m_platform.Now();
    const auto limit = std::chrono::milliseconds(m_platform.ReconnectLimitMs());
    auto timeLeft = [&] { return m_platform.Now() - start < limit; };
    auto sleep = [&](int ms) {
        m_platform.SleepMs(ms);
        m_progress.Repeat();
    };
    if (watch) {
        for (;;) {
            const int arrivals = watch->Arrivals();
            if (arrivals < 0)
                return false;
            if (arrivals > 0)
                break;
            if (!timeLeft())
                return false;
            sleep(kPollMs);
        }
        watch.reset();
    }
    while (timeLeft()) {
        if (link.Sel(-1) != 0)
            return false;
        if (link.Sel(kUsbKind) != 0) {
            sleep(kSlowStepMs);
            continue;
        }
        // A step that fails breaks out of this loop, and the next pass starts again from
        // connection 0 after a pause.
        for (int n = 0; timeLeft(); ++n) {
            if (productId != 0) {
                const int id = link.GetProductId(n);
                // A product id of 0 is taken as the end of the connections.
                if (id == 0)
                    break;
                if (static_cast<std::uint32_t>(id) != productId)
                    continue;
            }
            sleep(kSlowStepMs);
            if (link.SelConnectNo(n) != 1)
                break;
            // Asked again because the connection behind n may have changed during the sleep.
            if (productId != 0 && static_cast<std::uint32_t>(link.GetProductId(n)) != productId) {
                break;
            }
            if (link.AcreQuorId() != 0)
                break;
            if (m_probe.State(0x31) != 0)
                return false;
            const auto text = ProbeIdentity();
            if (!text) {
                // Released so that the next pass can acquire it anew.
                link.DelQuorId();
                break;
            }
            if (*text == identity)
                return true;
            // Another probe of the same kind: not the one that rebooted.
            if (link.DelQuorId() != 0)
                return false;
            sleep(kSlowStepMs);
        }
        sleep(kSlowStepMs);
    }
    return false;
}

}  // namespace rivetta
