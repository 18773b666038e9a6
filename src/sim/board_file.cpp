#include "sim/board_file.h"

#include <nlohmann/json.hpp>

#include "sim/board/board_file.h"

namespace {

std::optional<int> OptionalLevel(const nlohmann::json& request) {
    const auto& level = request.at("level");
    if (level.is_null()) return std::nullopt;
    return level.get<int>();
}

}  // namespace

SimServer::BoardControl BoardControlFor(std::shared_ptr<CSimBoard> board) {
    return [board](const nlohmann::json& request) -> nlohmann::json {
        const std::string action = request.at("action").get<std::string>();
        CSimBoard& b = *board;
        if (action == "setPinLevel") {
            b.SetPinLevel(request.at("pin").get<std::string>(), request.at("level").get<int>());
        } else if (action == "clearPinSource") {
            b.SetPinSource(request.at("pin").get<std::string>(), std::nullopt);
        } else if (action == "setPinOpen") {
            b.SetPinOpen(request.at("pin").get<std::string>(), request.at("open").get<bool>());
        } else if (action == "setPinStuck") {
            b.SetPinStuck(request.at("pin").get<std::string>(), OptionalLevel(request));
        } else if (action == "setNetStuck") {
            b.SetNetStuck(request.at("net").get<std::string>(), OptionalLevel(request));
        } else if (action == "addShort") {
            const std::string mode = request.value("mode", std::string("and"));
            if (mode != "and" && mode != "or") throw SimBoardError("mode must be and or or");
            b.AddShort(request.at("a").get<std::string>(), request.at("b").get<std::string>(),
                       mode == "and" ? ShortMode::WiredAnd : ShortMode::WiredOr);
        } else if (action == "clearShorts") {
            b.ClearShorts();
        } else if (action == "setDeviceFaults") {
            SimDeviceFaults faults;
            if (request.contains("tdoStuck")) faults.tdoStuck = request["tdoStuck"].get<int>();
            if (request.contains("irCapture")) {
                faults.irCapture = request["irCapture"].get<std::uint64_t>();
            }
            if (request.contains("boundaryLength")) {
                faults.boundaryLength = request["boundaryLength"].get<std::size_t>();
            }
            if (request.contains("idcode")) faults.idcode = request["idcode"].get<std::uint32_t>();
            b.SetDeviceFaults(request.at("device").get<std::string>(), faults);
        } else if (action == "pinLevel") {
            return {{"level", b.PinLevel(request.at("pin").get<std::string>())}};
        } else if (action == "netState") {
            const SimNetState state = b.NetState(request.at("net").get<std::string>());
            return {{"level", state.level}, {"driven", state.driven},
                    {"contention", state.contention}};
        } else {
            throw SimBoardError("unknown board action " + action);
        }
        return nlohmann::json::object();
    };
}

std::shared_ptr<CSimBoard> LoadBoardFile(const std::filesystem::path& path) {
    return std::shared_ptr<CSimBoard>(LoadBoard(path));
}
