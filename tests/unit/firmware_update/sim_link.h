#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "firmware_update/link.h"
#include "sim/firmware.h"

// Time that passes only when Rivetta sleeps, the host folder of a test, and an arrival watch
// that sees the probes the link brings back.
class FakePlatform : public RivettaPlatform {
public:
    explicit FakePlatform(std::filesystem::path folder) : m_folder(std::move(folder)) {}
    void SleepMs(int ms) override { now += std::chrono::milliseconds(ms); }
    std::chrono::milliseconds Now() override { return now; }
    std::filesystem::path HostFolder() override { return m_folder; }
    std::unique_ptr<ArrivalWatch> WatchArrivals() override;

    std::chrono::milliseconds now{0};
    int watchesStarted = 0;
    std::function<int()> arrivals;  // set by the link

private:
    std::filesystem::path m_folder;
};

// Rivetta's link to simulated probes of this process, without quordll: each probe's firmware
// answers the commands. A probe asked to reboot is off the bus until the fake clock has passed
// its down time, and powers up when the bus is opened again after that.
class SimLink : public RivettaLink {
public:
    explicit SimLink(FakePlatform& platform);

    // The first probe added is selected, with a QuorId, as the host leaves it.
    int Add(ProbeConfig config);
    // The host's session moves to this probe (a QuorId acquired).
    void Select(int index);
    Firmware& At(int index) { return *m_probes[static_cast<std::size_t>(index)].firmware; }
    // The command words (and services of 0x5F) each probe answered, oldest first.
    std::vector<std::uint32_t> Commands(int index) const;

    int Transaction(std::uint8_t* buffer, int sendLength, int receiveCapacity) override;
    int Sel(int kind) override;
    int AcreQuorId() override;
    int DelQuorId() override;
    int GetKvdlType() override { return kind; }
    int SelConnectNo(int n) override;
    int GetProductId(int n) override;
    int Type3(int step, std::uint8_t* buffer, int sendLength) override;

    int kind = 12;
    bool unbound = false;

private:
    struct Probe {
        std::unique_ptr<Firmware> firmware;
        ProbeConfig config;
        bool away = false;
        std::chrono::milliseconds back{0};
        std::uint16_t quorId = 0;
        std::vector<std::uint32_t> commands;
    };
    Probe* Selected();
    int Visible(int n);  // index of the n-th probe on the bus, -1 when none
    int Execute(Probe& p, std::uint8_t* buffer, int sendLength, int receiveCapacity,
                std::uint16_t kind);

    FakePlatform& m_platform;
    std::vector<Probe> m_probes;
    bool m_open = true;
    int m_selected = 0;
};
