#pragma once

#include "base/byte_order.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The simulated probe bus: how the transport stand-ins reach simulated probes.
//
// USB and HID probes are AF_UNIX SOCK_SEQPACKET sockets in one bus folder, named
// "<kind>-<slot>-<serial>" (kind "usb" or "hid", slot three decimal digits); the devices of a
// kind are numbered 0, 1, ... in the order of those names among the sockets that answer.
// Network probes listen on TCP; there every message is preceded by its u32 length.
//
// Messages from a transport to a probe, first byte the operation:
//   'I'                          -> 'I', u32 product id, u16 out-pipe packet size, u8 flags
//                                   (kInfo...), serial text
//   'W', framed command packet   -> no reply
//   'R', u16 space, u16 wait ms  -> 'R', one answer packet of at most space bytes, or nothing
//                                   when none came within the wait
//   'M', i32 mode, i32 value     -> 'M', u8 1 accepted / 0 refused
// Replies come in the order of the requests of one connection. The device reservation
// (modes 6 and 8) is taken on the host, not by a message (ProbeLink::SetMode).
namespace probebus {

inline constexpr std::uint8_t kOpInfo = 'I';
inline constexpr std::uint8_t kOpWrite = 'W';
inline constexpr std::uint8_t kOpRead = 'R';
inline constexpr std::uint8_t kOpSetMode = 'M';

// Flags of the info reply.
inline constexpr std::uint8_t kInfoSharedReservation = 1;  // the reservation excludes nobody

// The largest framed packet in either direction.
inline constexpr std::size_t kMaxPacket = 4352;
// The largest message: operation byte plus a packet.
inline constexpr std::size_t kMaxMessage = kMaxPacket + 16;
// How long one read waits for an answer before it reports that none is queued.
inline constexpr int kPollMs = 20;
// TCP port of network probes unless KELMORA_PROBE_PORT names another.
inline constexpr std::uint16_t kDefaultTcpPort = 47800;

inline constexpr std::string_view kUsb = "usb";
inline constexpr std::string_view kHid = "hid";

// KELMORA_PROBE_BUS, else the user's own folder "kelmora-probes" (PrivateUserFolder: below
// $XDG_RUNTIME_DIR, else below the home; made when missing), so that no other user can make
// the folder first; empty when no such folder can be had (NoBusFolderReason says why).
inline constexpr std::string_view kBusFolderName = "kelmora-probes";
std::filesystem::path BusFolder();
std::string NoBusFolderReason();
// Creates the bus folder with mode 0700 when missing; false when it cannot be made or is not
// private (see IsPrivateFolder).
bool PrepareBusFolder(const std::filesystem::path& folder);
// A folder (not a link) of this user that nobody else may write: only then are its sockets
// taken for probes, so that another user cannot pose as one.
bool IsPrivateFolder(const std::filesystem::path& folder);
// The TCP port of network probes.
std::uint16_t NetworkPort();

// The lock file of a probe's exclusive reservation, beside its socket (reservation_layout.h).
std::filesystem::path LockFileOf(const std::filesystem::path& socket);
// The socket name of a probe.
std::string SocketName(std::string_view kind, int slot, std::string_view serial);
// Sockets of one kind in the folder, in numbering order (stale ones included).
std::vector<std::filesystem::path> ListSockets(const std::filesystem::path& folder,
                                               std::string_view kind);

// Little-endian fields (base/byte_order.h).
using ::Get16;
using ::Get32;
using ::Put16;
using ::Put32;

}  // namespace probebus
