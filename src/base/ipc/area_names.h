#pragma once

// The names of the shared areas of the probe library (before SharedObjectName and IpcName),
// which the program looks at too (whose are they, of which namespace).
namespace area_names {

inline constexpr const char* kControl = "Quordll_Quor_SharedInfo";
inline constexpr const char* kReceiveSettings = "Quordll_Rcvans_SharedInfo";
inline constexpr const char* kPool = "Quordll_Tamrik_SharedInfo";
inline constexpr const char* kHandshake = "Quordll_Handshk_SharedInfo";
// The handshake mutex's name: a foreign object of that name is looked for too.
inline constexpr const char* kHandshakeMutex = "Quordll_Handshk_Mutex";
inline constexpr const char* kMonitor = "Quordll_Peep_SharedInfo";
inline constexpr const char* kQuorIdOwners = "Quordll_Quor_QuorIdOwners";
// Followed by the bridge's name.
inline constexpr const char* kBridgePrefix = "Quordll_Quorbrdg_SharedInfo_";

// The areas every process that uses a probe maps.
inline constexpr const char* kProbeAreas[] = {kControl, kReceiveSettings, kPool,
                                              kHandshake, kHandshakeMutex, kMonitor};

}  // namespace area_names
