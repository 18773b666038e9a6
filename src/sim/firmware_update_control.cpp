/*
 * Lets a JSON request inspect and steer the update state of a simulated probe. One function picks
 * a branch by the action string and works directly on the firmware's UpdateStore, or on the
 * firmware itself for quor ids. Queries add fields to the reply, while the changing actions leave
 * it an empty object. Bad requests end in exceptions, which are left to the caller.
 */
#include "sim/firmware_update_control.h"

#include <stdexcept>

#include "sim/request_fields.h"

namespace control {

namespace {

constexpr std::uint32_t kMaxRead = 0x100000;

// The bounds given to Integer are those of the result type, so the cast loses nothing.
std::uint32_t U32(const nlohmann::json& request, const char* key) {
    return static_cast<std::uint32_t>(Integer(request, key, 0, 0xFFFFFFFF));
}

}  // namespace

nlohmann::json FirmwareUpdate(Firmware& firmware, const nlohmann::json& request) {
    UpdateStore& update = firmware.Update();
    const std::string action = request.at("action").get<std::string>();
    nlohmann::json reply = nlohmann::json::object();
    if (action == "state") {
        reply["updateState"] = update.InUpdateState();
        reply["inhibited"] = update.Inhibited();
        reply["items"] = nlohmann::json::array();
        for (const auto& [key, bytes] : update.Items()) {
            reply["items"].push_back({{"key", key}, {"size", bytes.size()}});
        }
    } else if (action == "read") {
        const auto length = U32(request, "length");
        // Checked before the read, so an oversized request never reaches the store; 0x100000
        // itself passes.
        if (length > kMaxRead)
            throw std::invalid_argument("read at most 1 MiB");
        reply["bytes"] = update.Read(U32(request, "address"), length);
    } else if (action == "item") {
        const auto it = update.Items().find(U32(request, "key"));
        // A missing item gives null, while an item that exists without content gives an empty
        // array.
        reply["bytes"] = it == update.Items().end() ? nlohmann::json() : nlohmann::json(it->second);
    } else if (action == "setItem") {
        update.SetItem(U32(request, "key"), Bytes(request, "bytes"));
    } else if (action == "removeItem") {
        update.RemoveItem(U32(request, "key"));
    } else if (action == "set") {
        // Fields left out of the request keep their values: these two are skipped, the flags below
        // fall back on their present setting.
        if (request.contains("updateState"))
            update.SetUpdateState(request["updateState"]);
        if (request.contains("inhibited"))
            update.SetInhibited(request["inhibited"]);
        update.ignoreUpdateStateEntry =
            request.value("ignoreUpdateStateEntry", update.ignoreUpdateStateEntry);
        update.ignoreUpdateStateExit =
            request.value("ignoreUpdateStateExit", update.ignoreUpdateStateExit);
        update.staysAway = request.value("staysAway", update.staysAway);
    } else if (action == "corrupt") {
        const FirmwareImageConfig* image = update.Image(U32(request, "id"));
        if (!image)
            throw std::invalid_argument("no such image");
        // The range comes from the image's configured address and prepareSize, the same pair that
        // EntryInfo reports.
        update.CorruptWritesAt(image->address, image->prepareSize);
    } else if (action == "holdQuorId") {
        // The reply holds 0 when no id was free.
        reply["quorId"] = firmware.HoldQuorId();
    } else if (action == "releaseQuorId") {
        firmware.ReleaseQuorId(static_cast<std::uint16_t>(Integer(request, "quorId", 0, 0xFFFF)));
    } else if (action == "clearFaults") {
        update.ClearFaults();
    } else {
        throw std::invalid_argument("unknown firmware action " + action);
    }
    return reply;
}

}  // namespace control
