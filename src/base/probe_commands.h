#pragma once

#include <cstdint>

// The command words of the probe's protocol (the first 16-bit word of a command), as the
// program sends them and the simulated probe answers them.
namespace probe_commands {

inline constexpr std::uint16_t kTransferEnd = 0x0000;    // ends a program or SPD download
inline constexpr std::uint16_t kTransferBlock = 0x0001;  // one block of a download
inline constexpr std::uint16_t kIdentity = 0x0050;
inline constexpr std::uint16_t kShortCommand = 0x005F;   // sub-command and four u32 parameters
inline constexpr std::uint16_t kProgramTransfer = 0x0080;  // starts a program download
inline constexpr std::uint16_t kProgramVersion = 0x0083;
inline constexpr std::uint16_t kProgramStart = 0x0084;
inline constexpr std::uint16_t kSpdRecord = 0x0087;
inline constexpr std::uint16_t kReset = 0x0088;          // no answer
inline constexpr std::uint16_t kCancel = 0x0089;         // no answer: ends a held command
inline constexpr std::uint16_t kAcquireQuorId = 0x008A;
inline constexpr std::uint16_t kReleaseQuorId = 0x008B;
inline constexpr std::uint16_t kQuorIdTable = 0x008C;    // the QuorId family's sub-codes
inline constexpr std::uint16_t kSpdTransfer = 0x008D;    // starts an SPD download
inline constexpr std::uint16_t kAcquireSystemQuorId = 0x008F;
inline constexpr std::uint16_t kAnnounce = 0x00FD;
inline constexpr std::uint16_t kScan = 0x00FE;           // a scan program

}  // namespace probe_commands
