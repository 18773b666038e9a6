/*
 * Works out where simulated probes are found: the folder and names of their local sockets, and the
 * TCP port of network probes. The two environment variables are read anew on each call and nothing
 * is kept between calls. Names built by SocketName sort in slot order, and ListSockets relies on
 * that to number the devices of a kind.
 */
#include "transports/bus.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <system_error>

#include "base/private_folder.h"

namespace probebus {

std::filesystem::path BusFolder() {
    if (const char* bus = std::getenv("KELMORA_PROBE_BUS"); bus && *bus) return bus;
    return PrivateUserFolder(kBusFolderName).path;
}

std::string NoBusFolderReason() {
    return PrivateUserFolder(kBusFolderName).problem;
}

bool IsPrivateFolder(const std::filesystem::path& folder) {
    return ::IsPrivateFolder(folder.string());
}

bool PrepareBusFolder(const std::filesystem::path& folder) {
    // A folder that already exists is accepted here, so the privacy check below has to run in both
    // cases.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return IsPrivateFolder(folder);
}

std::uint16_t NetworkPort() {
    const char* text = std::getenv("KELMORA_PROBE_PORT");
    if (!text || !*text) return kDefaultTcpPort;
    unsigned value = 0;
    const char* end = text + std::char_traits<char>::length(text);
    auto [ptr, ec] = std::from_chars(text, end, value);
    // The whole text must be a number from 1 to 65535: "80x", "0" and "70000" all give the default
    // port.
    if (ec != std::errc() || ptr != end || value == 0 || value > 65535) return kDefaultTcpPort;
    return static_cast<std::uint16_t>(value);
}

std::filesystem::path LockFileOf(const std::filesystem::path& socket) {
    auto lock = socket;
    lock += ".lock";
    return lock;
}

std::string SocketName(std::string_view kind, int slot, std::string_view serial) {
    char digits[8];
    // The clamp keeps the number to three digits at most, so the padding count below cannot go
    // negative: slot 7 becomes "007".
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, std::clamp(slot, 0, 999));
    std::string slotText(digits, end);
    slotText.insert(0, 3 - slotText.size(), '0');
    std::string name(kind);
    name += '-';
    name += slotText;
    name += '-';
    // Serial numbers are short printable texts; anything that could leave the folder goes.
    for (char c : serial) name += (c == '/' || c == '\0') ? '_' : c;
    return name;
}

std::vector<std::filesystem::path> ListSockets(const std::filesystem::path& folder,
                                               std::string_view kind) {
    std::vector<std::filesystem::path> sockets;
    std::error_code ec;
    const std::string prefix = std::string(kind) + '-';
    // A folder that cannot be opened sets ec and yields no entries, so the result is an empty
    // list.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        std::error_code typeError;
        if (!entry.is_socket(typeError)) continue;
        sockets.push_back(entry.path());
    }
    // Directory order is arbitrary; with padded slots, text order is slot order ("usb-002-" before
    // "usb-010-").
    std::sort(sockets.begin(), sockets.end());
    return sockets;
}

}  // namespace probebus
