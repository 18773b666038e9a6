#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "sim/update_config.h"

// Where a simulated probe is attached.
enum class ProbeBusKind { Usb, Hid, Network };

// One entry of the probe's JTAG clock list (short command 0x05): index 16 is the automatic
// choice (value 16), index 8 the low-speed choice (value 8); other values are Hz.
struct ClockChoice {
    std::uint32_t index = 0;
    std::uint32_t value = 0;
};

// Everything that makes one simulated probe what it is. Defaults give a fresh Halyard probe.
struct ProbeConfig {
    std::string serial = "SIM0001";
    std::uint32_t productId = 0xD001;
    ProbeBusKind bus = ProbeBusKind::Usb;
    int slot = 0;                // USB/HID: position in the bus numbering
    std::uint16_t tcpPort = 0;   // network: 0 = any free port
    std::uint16_t outPipeSize = 512;
    // The device reservation (SetMode 6 and 8): exclusive between connections, or shared.
    bool sharedReservation = false;
    // Answers go to whichever connection reads first (one in-pipe), or only to the sender.
    bool answersToSender = false;
    std::uint32_t bridgeWord = 0;  // identity answer @46
    int maxQuorIds = 8;
    std::uint16_t systemQuorId = 0xF001;
    std::uint16_t credit = 4;           // 'b' notice answer @52
    std::uint32_t forcedOutput = 0;     // short command 0x88
    bool scanModeSupported = true;      // short command 0x175 (else status 0x8000)
    std::uint32_t initialTckHz = 1000000;
    std::vector<ClockChoice> clocks = DefaultClocks();
    // ROM texts of short command 0x171: program 1 common, 2 OS; item 1 version, 2 date.
    std::string romCommonVersion = "2.50", romCommonDate = "20240131";
    std::string romOsVersion = "2.50", romOsDate = "20240131";
    // Reported by 0x83 once the common program runs; the name a finished main-program
    // download gives its QuorId; the name 0x87 reports after an SPD download.
    std::string programVersion = "2.50";
    std::string mainProgramName = "KORUMAIN.ECP";
    std::string spdName = "KORUSPD.SPD";
    int programState = 0;  // 0 after power-up, 1 common program held, 2 running
    // 0x8C 0x11 reports ready (a1 = 1) from this query on (0: at once, -1: never).
    int readyAfterQueries = 0;
    FirmwareUpdateConfig firmwareUpdate;

    static std::vector<ClockChoice> DefaultClocks();
};

// Reads the fields present in j over the defaults; throws nlohmann::json::exception or
// std::invalid_argument on a wrong type or value.
ProbeConfig ProbeConfigFromJson(const nlohmann::json& j);
// The same from a configuration file, read through the regular-file check (at most 1 MB);
// throws std::runtime_error when it cannot be read, and as above on its contents.
ProbeConfig LoadProbeConfig(const std::filesystem::path& path);
