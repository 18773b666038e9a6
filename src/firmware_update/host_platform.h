#pragma once

#include "firmware_update/link.h"

namespace rivetta {

// The platform of a host process: real sleeps and the steady clock, the host executable's
// folder, and arrivals of probes on the probe bus. Setting KELMORA_RIVETTA_RECONNECT_MS
// shortens the wait for a rebooted probe (tests of a probe that stays away).
class HostPlatform : public RivettaPlatform {
public:
    void SleepMs(int ms) override;
    std::chrono::milliseconds Now() override;
    std::filesystem::path HostFolder() override;
    std::unique_ptr<ArrivalWatch> WatchArrivals() override;
    int ReconnectLimitMs() override;
};

}  // namespace rivetta
