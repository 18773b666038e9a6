/*
 * Builds a probe's configuration from JSON: the fields start at their defaults, the keys present
 * replace them, and the result is then checked. LoadProbeConfig puts a size-limited file read in
 * front of the same path. Errors leave as exceptions, so a caller never gets a half-read
 * configuration.
 */
#include "sim/probe_config.h"

#include <stdexcept>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/files.h"

// The index is a key of its own, not the position in the list: 16 stands first and 8 directly
// follows 5.
std::vector<ClockChoice> ProbeConfig::DefaultClocks() {
    return {{16, 16},      {0, 30000000}, {1, 15000000}, {2, 10000000},
            {3, 5000000},  {4, 2500000},  {5, 1040000},  {8, 8}};
}

namespace {

// A missing key leaves the field as it is. A key set to null counts as present and makes the
// conversion throw.
template <typename T>
void Take(const nlohmann::json& j, const char* key, T& field) {
    if (auto it = j.find(key); it != j.end()) field = it->get<T>();
}

}  // namespace

ProbeConfig ProbeConfigFromJson(const nlohmann::json& j) {
    if (!j.is_object()) throw std::invalid_argument("a probe is described by an object");
    ProbeConfig c;
    Take(j, "serial", c.serial);
    Take(j, "productId", c.productId);
    if (auto it = j.find("bus"); it != j.end()) {
        const std::string bus = it->get<std::string>();
        if (bus == "usb") {
            c.bus = ProbeBusKind::Usb;
        } else if (bus == "hid") {
            c.bus = ProbeBusKind::Hid;
        } else if (bus == "network") {
            c.bus = ProbeBusKind::Network;
            // Set before the answersToSender key is read below, so a network probe can still be
            // given a shared answer queue explicitly.
            c.answersToSender = true;
        } else {
            throw std::invalid_argument("bus must be usb, hid or network");
        }
    }
    Take(j, "slot", c.slot);
    Take(j, "tcpPort", c.tcpPort);
    Take(j, "outPipeSize", c.outPipeSize);
    Take(j, "sharedReservation", c.sharedReservation);
    Take(j, "answersToSender", c.answersToSender);
    Take(j, "bridgeWord", c.bridgeWord);
    Take(j, "maxQuorIds", c.maxQuorIds);
    Take(j, "systemQuorId", c.systemQuorId);
    Take(j, "credit", c.credit);
    Take(j, "forcedOutput", c.forcedOutput);
    Take(j, "scanModeSupported", c.scanModeSupported);
    Take(j, "initialTckHz", c.initialTckHz);
    if (auto it = j.find("clocks"); it != j.end()) {
        // A given list replaces the default one as a whole, and an empty array leaves no clocks.
        // Each entry needs both index and value, as at() throws on a missing key.
        c.clocks.clear();
        for (const auto& entry : *it) {
            c.clocks.push_back({entry.at("index").get<std::uint32_t>(),
                                entry.at("value").get<std::uint32_t>()});
        }
    }
    Take(j, "romCommonVersion", c.romCommonVersion);
    Take(j, "romCommonDate", c.romCommonDate);
    Take(j, "romOsVersion", c.romOsVersion);
    Take(j, "romOsDate", c.romOsDate);
    Take(j, "programVersion", c.programVersion);
    Take(j, "mainProgramName", c.mainProgramName);
    Take(j, "spdName", c.spdName);
    Take(j, "programState", c.programState);
    Take(j, "readyAfterQueries", c.readyAfterQueries);
    if (auto it = j.find("firmwareUpdate"); it != j.end()) {
        c.firmwareUpdate = FirmwareUpdateConfigFromJson(*it);
    }
    // The checks run after the last field is read, so they test the final values, whether given or
    // default.
    if (c.serial.empty() || c.serial.size() > 15) {
        throw std::invalid_argument("serial must have 1 to 15 characters");
    }
    // Only the low 16 bits count: 0x10000 is refused although it is not 0.
    if ((c.productId & 0xFFFF) == 0) throw std::invalid_argument("productId must not be 0");
    if (c.maxQuorIds < 1 || c.maxQuorIds > 99) {
        throw std::invalid_argument("maxQuorIds must be 1..99");
    }
    if (c.programState < 0 || c.programState > 2) {
        throw std::invalid_argument("programState must be 0, 1 or 2");
    }
    return c;
}

// The messages thrown here do not name the path, so a caller that reports them has to add it.
ProbeConfig LoadProbeConfig(const std::filesystem::path& path) {
    // A configuration is a few dozen lines.
    constexpr std::uint64_t kMaxConfigBytes = 1024 * 1024;
    std::vector<std::uint8_t> bytes;
    std::error_code ec;
    if (!ReadFileBytes(path, bytes, kMaxConfigBytes, ec)) {
        // Too large a file gets a message of its own, while other read errors pass on the system's
        // text.
        if (ec == std::errc::file_too_large)
            throw std::runtime_error("larger than 1 MB, more than a configuration holds");
        throw std::runtime_error("cannot read the file: " + ec.message());
    }
    // Malformed JSON throws nlohmann's parse error from here, not the runtime_error used for a
    // failed read.
    return ProbeConfigFromJson(nlohmann::json::parse(bytes.begin(), bytes.end()));
}
