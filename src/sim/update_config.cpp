/*
 * Builds a firmware update configuration from JSON by laying the keys present over the defaults of
 * the struct. Images are read one by one and checked as they come, the table size at the end; a
 * failure throws, so no half-read configuration gets out.
 */
#include "sim/update_config.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

namespace {

template <typename T>
void Take(const nlohmann::json& j, const char* key, T& field) {
    // An absent key keeps the default; one that is present with a wrong type, null included,
    // throws.
    if (auto it = j.find(key); it != j.end())
        field = it->get<T>();
}

}  // namespace

FirmwareUpdateConfig FirmwareUpdateConfigFromJson(const nlohmann::json& j) {
    if (!j.is_object())
        throw std::invalid_argument("firmwareUpdate is an object");
    FirmwareUpdateConfig c;
    Take(j, "tableSupported", c.tableSupported);
    Take(j, "inhibited", c.inhibited);
    Take(j, "tableAddress", c.tableAddress);
    Take(j, "tableSize", c.tableSize);
    Take(j, "rebootWaitMs", c.rebootWaitMs);
    Take(j, "rebootDownMs", c.rebootDownMs);
    Take(j, "productIdAfterReboot", c.productIdAfterReboot);
    Take(j, "programFileName", c.programFileName);
    if (auto it = j.find("images"); it != j.end()) {
        for (const auto& e : *it) {
            FirmwareImageConfig image;
            image.id = e.at("id").get<std::uint32_t>();
            Take(e, "address", image.address);
            Take(e, "prepareSize", image.prepareSize);
            image.name = e.at("name").get<std::string>();
            Take(e, "relatedId", image.relatedId);
            if (image.id == 0 || image.id == 0xFFFFFFFF || image.name.size() > 255) {
                throw std::invalid_argument("an image needs an id and a name of 1..255 bytes");
            }
            c.images.push_back(image);
        }
    }
    // A record takes 16 bytes: 0x1000 holds 256 of them, while 0x1008 would end in half a record
    // and is refused.
    if (c.tableSize < 16 || c.tableSize > 0x100000 || c.tableSize % 16 != 0) {
        throw std::invalid_argument("tableSize must be whole records, at most 1 MiB");
    }
    return c;
}
