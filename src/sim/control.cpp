#include "sim/control.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "sim/control_channel.h"
#include "sim/firmware_update_control.h"
#include "sim/listen.h"
#include "sim/server.h"

namespace control {

namespace {

constexpr std::pair<const char*, FaultRule::Action> kActions[] = {
    {"drop", FaultRule::Drop},     {"delay", FaultRule::Delay},   {"corrupt", FaultRule::Corrupt},
    {"status", FaultRule::Status}, {"hold", FaultRule::Hold},     {"never", FaultRule::Never},
    {"close", FaultRule::Close},   {"interim", FaultRule::Interim}, {"join", FaultRule::Join},
    {"header", FaultRule::Header},
};

constexpr const char* kEvents[] = {"command", "mode", "protocolError", "creditExceeded"};

}  // namespace

FaultRule FaultRuleFromJson(const nlohmann::json& j) {
    FaultRule rule;
    const std::string action = j.at("action").get<std::string>();
    bool known = false;
    for (const auto& [name, value] : kActions) {
        if (action == name) {
            rule.action = value;
            known = true;
        }
    }
    if (!known) throw std::invalid_argument("unknown fault action " + action);
    rule.word = j.value("word", -1);
    rule.sub = j.value("sub", std::int64_t{-1});
    rule.delayMs = j.value("delayMs", 0);
    rule.status = j.value("status", std::uint16_t{0});
    rule.corruptOffset = j.value("offset", -1);
    rule.interimCount = j.value("interimCount", 1);
    rule.skip = j.value("skip", 0);
    rule.count = j.value("count", 1);
    rule.answerInstance = j.value("instance", -1);
    rule.answerQuorId = j.value("quorId", -1);
    rule.answerR = j.value("r", -1);
    rule.answerL = j.value("l", -1);
    return rule;
}

nlohmann::json TraceToJson(const TraceRecord& r) {
    return {{"event", kEvents[r.event]}, {"timeMs", r.timeMs},
            {"connection", r.connection}, {"pid", r.pid},
            {"instance", r.instance},     {"quorId", r.quorId},
            {"packetKind", r.packetKind}, {"word", r.word},
            {"sub", r.sub},               {"length", r.length},
            {"answerLength", r.answerLength}, {"status", r.status},
            {"mode", r.mode},             {"value", r.value}};
}

TraceRecord TraceFromJson(const nlohmann::json& j) {
    TraceRecord r;
    const std::string event = j.at("event").get<std::string>();
    for (int i = 0; i < 4; ++i) {
        if (event == kEvents[i]) r.event = static_cast<TraceRecord::Event>(i);
    }
    r.timeMs = j.at("timeMs").get<double>();
    r.connection = j.at("connection").get<int>();
    r.pid = j.at("pid").get<int>();
    r.instance = j.at("instance").get<std::uint8_t>();
    r.quorId = j.at("quorId").get<std::uint16_t>();
    r.packetKind = j.at("packetKind").get<std::uint16_t>();
    r.word = j.at("word").get<std::uint16_t>();
    r.sub = j.at("sub").get<std::uint32_t>();
    r.length = j.at("length").get<std::uint32_t>();
    r.answerLength = j.at("answerLength").get<std::uint32_t>();
    r.status = j.at("status").get<std::uint16_t>();
    r.mode = j.at("mode").get<int>();
    r.value = j.at("value").get<int>();
    return r;
}

nlohmann::json ErrorReply(const std::string& text) { return {{"ok", false}, {"error", text}}; }

}  // namespace control

nlohmann::json SimServer::Control(const nlohmann::json& request) {
    try {
        const std::string op = request.at("op").get<std::string>();
        nlohmann::json reply = {{"ok", true}};
        if (op == "probes") {
            reply["probes"] = nlohmann::json::array();
            for (int i = 0; i < ProbeCount(); ++i) {
                const ProbeConfig& c = Probe(i).Config();
                const char* bus = c.bus == ProbeBusKind::Usb   ? "usb"
                                  : c.bus == ProbeBusKind::Hid ? "hid"
                                                               : "network";
                reply["probes"].push_back({{"index", i}, {"serial", c.serial},
                                           {"productId", c.productId}, {"bus", bus},
                                           {"socket", SocketPath(i).string()},
                                           {"port", TcpPort(i)}});
            }
            return reply;
        }
        const int index = request.value("probe", 0);
        SimProbe& probe = Probe(index);
        if (op == "fault") {
            probe.AddFault(control::FaultRuleFromJson(request));
        } else if (op == "clearFaults") {
            probe.ClearFaults();
        } else if (op == "release") {
            reply["released"] = probe.Release(request.at("quorId").get<std::uint16_t>());
        } else if (op == "trace") {
            reply["trace"] = nlohmann::json::array();
            for (const auto& r : probe.Trace()) reply["trace"].push_back(control::TraceToJson(r));
        } else if (op == "clearTrace") {
            probe.ClearTrace();
        } else if (op == "transfers") {
            reply["transfers"] = nlohmann::json::array();
            for (const auto& t : probe.Transfers()) {
                nlohmann::json blocks = nlohmann::json::array();
                for (const auto& [address, bytes] : t.blocks) {
                    blocks.push_back({{"address", address}, {"size", bytes.size()}});
                }
                reply["transfers"].push_back({{"kind", t.kind == Transfer::Spd ? "spd" : "program"},
                                              {"quorId", t.quorId},
                                              {"blocks", blocks}});
            }
        } else if (op == "state") {
            reply["programState"] = probe.ProgramState();
            reply["tckHz"] = probe.TckHz();
        } else if (op == "closeConnections") {
            CloseConnections(index);
        } else if (op == "unplug") {
            Unplug(index);
        } else if (op == "replug") {
            Replug(index);
        } else if (op == "firmware") {
            probe.WithFirmware([&](Firmware& f) { reply.update(control::FirmwareUpdate(f, request)); });
        } else if (op == "board") {
            const BoardControl& board = At(index).boardControl;
            if (!board) throw std::invalid_argument("the board takes no control requests");
            probe.WithBoard([&](IJtagTarget*) { reply.update(board(request)); });
        } else {
            throw std::invalid_argument("unknown op " + op);
        }
        return reply;
    } catch (const std::exception& e) {
        return control::ErrorReply(e.what());
    }
}

void SimServer::ServeControl(const std::filesystem::path& path) {
    std::lock_guard lock(m_controlLock);
    if (m_controlFd >= 0) throw std::runtime_error("the control socket is already served");
    const int fd = ListenUnix(path, SOCK_STREAM);
    if (fd < 0) throw std::runtime_error("cannot make the control socket " + path.string());
    m_controlFd = fd;
    m_controlPath = path;
    m_controlThread = std::thread([this, fd] { ControlLoop(fd); });
}

void SimServer::ControlLoop(int listenFd) {
    for (;;) {
        const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;
        }
        std::lock_guard lock(m_controlLock);
        if (m_stopping) {
            close(fd);
            return;
        }
        m_controlClients.emplace_back(fd, std::thread([this, fd] { ServeControlClient(fd); }));
    }
}

void SimServer::ServeControlClient(int fd) {
    std::string text;
    for (;;) {
        const control::Received received = control::ReceiveMessage(fd, text);
        if (received == control::Received::Closed) break;
        nlohmann::json reply;
        if (received == control::Received::Truncated) {
            reply = control::ErrorReply("the connection ended inside a message");
        } else if (received == control::Received::TooLong) {
            reply = control::ErrorReply("a message longer than " +
                                        std::to_string(control::kMaxText) + " bytes");
        } else {
            try {
                reply = Control(nlohmann::json::parse(text));
            } catch (const std::exception& e) {
                reply = control::ErrorReply(e.what());
            }
        }
        // Error texts may quote the request's bytes, which need not be UTF-8.
        const std::string out =
            reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        if (!control::SendText(fd, out) || received != control::Received::Message) break;
    }
    shutdown(fd, SHUT_RDWR);
}
