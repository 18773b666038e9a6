#pragma once

#include <atomic>
#include <cstdint>

#include <functional>

#include <nlohmann/json.hpp>

#include "sim/probe.h"

// Control requests of the simulator (SimServer::Control, or the control socket), JSON objects
// with "op" and, for one probe, "probe" (its index, default 0). Every reply has "ok"; a
// failed request has "ok": false and "error". A number outside the range its field holds is
// refused with an error, never narrowed.
//
//   {"op": "probes"}                  -> "probes": [{index, serial, productId, bus, socket,
//                                        port}]
//   {"op": "fault", "action": A, ...} add a fault rule; A is drop, delay, corrupt, status,
//                                     hold, never, close, interim, join or header; optional
//                                     "word", "sub", "delayMs", "status", "offset",
//                                     "interimCount", "skip", "count" (-1 = every matching
//                                     command), and for header "instance", "quorId", "r", "l"
//                                     (the answer's header fields), as FaultRule; at most
//                                     SimProbe::kMaxFaultRules at once
//   {"op": "clearFaults"}
//   {"op": "release", "quorId": Q}    -> "released": how many answers of Q, delayed or
//                                        withheld, go out at once
//   {"op": "trace"}                   -> "trace": [records as TraceToJson]
//   {"op": "clearTrace"}
//   {"op": "transfers"}               -> "transfers": [{kind, quorId, blocks: [{address,
//                                        size}]}]
//   {"op": "state"}                   -> "programState", "tckHz"
//   {"op": "closeConnections"}        the transports' connections fail
//   {"op": "unplug"} / {"op": "replug"}  leave the bus / come back after a power-up
//   {"op": "firmware", "action": ...} the firmware-update state (firmware_update_control.h)
//   {"op": "board", "action": ...}    handed to the board's own control requests (pins,
//                                     sources, pulls, faults: sim/board/board_control.h)
namespace control {

// Throws std::invalid_argument or nlohmann::json::exception on a field of the wrong type or
// out of its range.
FaultRule FaultRuleFromJson(const nlohmann::json& j);
nlohmann::json ErrorReply(const std::string& text);
nlohmann::json TraceToJson(const TraceRecord& r);
TraceRecord TraceFromJson(const nlohmann::json& j);
// Answers the requests of one control connection (control_channel.h) with handle until the
// peer ends it, its stream cannot be framed any more, or it is silent or slow beyond
// kControlBounds. idle, when given, holds from when the connection waits for its next request
// (steady clock nanoseconds) and 0 from the request's first byte on.
void ServeRequests(int fd, const std::function<nlohmann::json(const nlohmann::json&)>& handle,
                   std::atomic<std::int64_t>* idle = nullptr);

}  // namespace control
