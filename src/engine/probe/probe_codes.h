#pragma once

#include <cstdint>
#include <string>

#include "base/messages.h"

// Result codes of the probe link. Every operation that talks to the probe returns an int:
// 0 for success, otherwise a code that is also a string-table id (a probe status 0x3000 + n
// arrives as n).
namespace probe_code {
inline constexpr int kOk = 0;
inline constexpr int kCancelled = 3;          // "Cancellation request has occurred"
inline constexpr int kBadPortNumber = 8;      // no listed record with that connection number
inline constexpr int kOtherToolInUse = 9;     // Connect while a command is in progress
inline constexpr int kNotKvdl = 10;           // release of a record without a busy mark
inline constexpr int kDriverNotOpen = 12;     // Cancel without a connection
inline constexpr int kDriverAlreadyOpen = 13; // Connect while connected
inline constexpr int kLibraryBusy = 53;       // a command while another is in progress
inline constexpr int kCannotDownload = 57;    // a probe program could not be brought up
inline constexpr int kCannotSetClock = 2035;
inline constexpr int kOtherInstanceRunning = 2037;
inline constexpr int kToolVersionTooOld = 2038;
inline constexpr int kNotSupportedByFirmware = 20480;  // probe status 0x8000
inline constexpr int kLibraryError = 0x4FFF;           // quordll's 0xFFFF
inline constexpr int kCommandCancelled = 0x4FFE;       // quordll's 0xFFFD
// A scan whose packet or answer would not fit the lent command buffer. Not a string id: it
// is shown through the "unknown error" text with its hex value.
inline constexpr int kScanTooLarge = 0x4FFD;
}  // namespace probe_code

// quordll's own results.
inline constexpr std::uint32_t kQuorFailure = 0xFFFF;
inline constexpr std::uint32_t kQuorCancelled = 0xFFFD;
inline constexpr std::uint32_t kQuorHeld = 0x8C03;      // another process held the probe
inline constexpr std::uint32_t kQuorTimedOut = 0x8C04;  // no answer within the time-out

// Status mapping of the send operations: 0xFFFF -> 0x4FFF, 0xFFFD -> 0x4FFE, 0..2 unchanged,
// any other status v -> v - 0x3000. A status that would land on 0..2 by the subtraction
// (0x3000..0x3002) is a probe failure and is returned as it is, never as success.
int MapProbeStatus(std::uint32_t status);

// The transport's send or receive failure, as quordll returns it (0x8C00, 0x8C01) or as the
// status mapping gives it: the probe went away (unplugged, or it stalled past the transport's
// time-out) and the connection carries no command any more.
bool IsLinkLost(int code);

// True when the library's result, as it returns it or as the status mapping gives it, is code.
bool IsLibraryResult(int result, std::uint32_t code);

// Who held the probe when a command last failed with kQuorHeld (pid 0: not known); the text of
// that result names it.
void NoteProbeHolder(int pid, const std::string& program);

// The message text of a code; empty for the codes that show nothing (32, 68, 83, 85).
std::string ProbeErrorText(int code);

// Shows the text of a code through the message service. The silent codes show nothing and
// answer Ok.
MessageAnswer ShowProbeError(int code, MessageKind kind = MessageKind::Error,
                             MessageButtons buttons = MessageButtons::Ok);
