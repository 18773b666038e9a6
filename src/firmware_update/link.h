#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>

// What Rivetta uses of the host's libquordll.so: the command transaction bound by name, and
// the functions linked at load time. Statuses are quordll's (0 success).
class RivettaLink {
public:
    virtual ~RivettaLink() = default;
    // One command transaction on a 4352-byte buffer (u16 code, payload in; u16 status,
    // answer out); -1 when quordll could not be bound.
    virtual int Transaction(std::uint8_t* buffer, int sendLength, int receiveCapacity) = 0;
    virtual int Sel(int kind) = 0;
    virtual int AcreQuorId() = 0;
    virtual int DelQuorId() = 0;
    virtual int GetKvdlType() = 0;
    virtual int SelConnectNo(int n) = 0;  // 1 when selected
    virtual int GetProductId(int n) = 0;  // 0 when there is no such device
    // The pipelined transfer: step 1 begins, 2 sends a packet, 3 ends.
    virtual int Type3(int step, std::uint8_t* buffer, int sendLength) = 0;
};

// Watches for probes arriving on the bus after a reboot.
class ArrivalWatch {
public:
    virtual ~ArrivalWatch() = default;
    // Serves pending notifications without waiting; the arrivals counted so far, -1 when
    // the watch broke.
    virtual int Arrivals() = 0;
};

// The host's side of the platform: time, the host program's folder, the arrival watch.
class RivettaPlatform {
public:
    virtual ~RivettaPlatform() = default;
    virtual void SleepMs(int ms) = 0;
    virtual std::chrono::milliseconds Now() = 0;
    virtual std::filesystem::path HostFolder() = 0;
    // Null when no watch could be started.
    virtual std::unique_ptr<ArrivalWatch> WatchArrivals() = 0;
    // How long a rebooted probe may take to come back (arrival plus reselection).
    virtual int ReconnectLimitMs() { return 300000; }
};
