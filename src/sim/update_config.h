#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

// One firmware image the probe declares in its firmware table (services 405, 406, 407, 371).
struct FirmwareImageConfig {
    std::uint32_t id = 0;
    std::uint32_t address = 0;      // of the image's region (memory and record images)
    std::uint32_t prepareSize = 0;  // the region's size
    std::string name;               // the image's file name, at most 255 bytes
    std::uint32_t relatedId = 0;    // 0: the image's own id
};

// What the probe's firmware-update services serve: the images it declares, where its
// firmware table lives, and how a reboot behaves.
struct FirmwareUpdateConfig {
    bool tableSupported = true;  // service 404
    bool inhibited = false;      // service 189
    std::vector<FirmwareImageConfig> images;
    std::uint32_t tableAddress = 0x00F00000;
    std::uint32_t tableSize = 0x1000;
    std::uint32_t rebootWaitMs = 300;              // service 411
    int rebootDownMs = 400;                        // away from the bus after a reboot request
    std::uint32_t productIdAfterReboot = 0;        // service 448; 0: the probe's product id
    std::string programFileName = "KORUPROG.ECP";  // service 32
};

// Reads the fields present in j over the defaults; throws nlohmann::json::exception or
// std::invalid_argument on a wrong type or value.
FirmwareUpdateConfig FirmwareUpdateConfigFromJson(const nlohmann::json& j);
