#pragma once

// String-table ids of the chain engine's messages.
namespace jtag_string {
inline constexpr int kDevicePrefix = 2001;      // "Error: Device #%d\n"
inline constexpr int kDeviceNamePrefix = 2002;  // "Error: %s\n", the device's reference name
inline constexpr int kIRLengthNotSet = 2003;
inline constexpr int kBypassUndescribed = 2004;
inline constexpr int kTotalIRMismatch = 2005;
inline constexpr int kCaptureIRMismatch = 2006;
inline constexpr int kIDCODEMismatch = 2007;
inline constexpr int kSharedControlCell = 2028;       // ports enabling, ports disabling
inline constexpr int kSharedControlCellUnset = 2030;  // ports set, ports left unset
inline constexpr int kBSDLNotFound = 2034;
inline constexpr int kBoundaryLengthMismatch = 2036;
inline constexpr int kBoundaryLengthUnknown = 2039;
inline constexpr int kDetectionResult = 2095;  // total IR length, device count
inline constexpr int kChainTooLong = 2210;     // the chain's scan bits, the probe's limit
}  // namespace jtag_string
