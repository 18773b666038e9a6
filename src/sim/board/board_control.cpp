/*
 * Carries out one JSON request on a running board and answers in JSON. BoardControlRequest checks
 * that the request is an object, Run picks the branch by "action", and the helpers fetch typed
 * members or throw. Faults and sources go through the same readers as the board file, so both
 * accept the same objects. Errors travel as exceptions up to BoardControlRequest, which turns them
 * into a reply.
 */
#include "sim/board/board_control.h"

#include "sim/board/board_file.h"

using nlohmann::json;

namespace {

std::string TextOf(const json& request, const char* key) {
    const auto it = request.find(key);
    if (it == request.end() || !it->is_string()) {
        throw BoardFileError(std::string("\"") + key + "\" must be a text");
    }
    return it->get<std::string>();
}

const json& ObjectOf(const json& request, const char* key) {
    const auto it = request.find(key);
    if (it == request.end() || !it->is_object()) {
        throw BoardFileError(std::string("\"") + key + "\" must be an object");
    }
    return *it;
}

json Run(CSimBoard& board, const json& request) {
    const std::string action = TextOf(request, "action");
    // Starts as success and gains result fields in some branches; when a call throws, this reply
    // is dropped and the catch below builds another.
    json reply = {{"ok", true}};
    if (action == "fault") {
        ApplyFaultJson(board, ObjectOf(request, "fault"), "fault");
    } else if (action == "clearFaults") {
        board.ClearFaults();
    } else if (action == "source") {
        ApplySourceJson(board, ObjectOf(request, "source"), "source");
    } else if (action == "pin") {
        const std::string pin = TextOf(request, "pin");
        const auto level = request.find("level");
        if (level == request.end()) {
            reply["level"] = board.PinLevel(pin);
        } else {
            // The type test comes first, so 1.0 and true are refused although they resemble a
            // valid level.
            if (!level->is_number_integer() || (*level != 0 && *level != 1)) {
                throw BoardFileError("\"level\" must be 0 or 1");
            }
            board.SetPinLevel(pin, level->get<int>());
        }
    } else if (action == "net") {
        const SimNetState state = board.NetState(TextOf(request, "net"));
        reply["level"] = state.level;
        reply["driven"] = state.driven;
        reply["contention"] = state.contention;
    } else if (action == "pull") {
        // The pull word is checked before "net" is read, so a request wrong in both reports the
        // pull.
        const std::optional<NetPull> pull = NetPullFromText(TextOf(request, "pull"));
        if (!pull) {
            throw BoardFileError("\"pull\" must be \"up\", \"down\" or \"none\"");
        }
        board.SetNetPull(TextOf(request, "net"), *pull);
    } else {
        throw BoardFileError("unknown board action \"" + action +
                             "\" (fault, clearFaults, source, pin, net, pull)");
    }
    return reply;
}

}  // namespace

json BoardControlRequest(CSimBoard& board, const json& request) {
    try {
        if (!request.is_object())
            throw BoardFileError("a board request must be an object");
        return Run(board, request);
    } catch (const std::runtime_error& e) {  // BoardFileError, SimBoardError
        return {{"ok", false}, {"error", e.what()}};
    }
}
