// The simulated probe's control socket over arbitrary bytes: they are the stream a client
// sends (u32 length, JSON text, and so on), served as the control socket serves it, to a
// network probe that then runs a command so that the faults set take effect. Every reply must
// be an object with a boolean "ok" (a text "error" beside false), and once its faults are
// cleared and it is powered up the probe must answer a command at once.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/control.h"
#include "sim/control_channel.h"
#include "sim/server.h"
#include "transports/bus.h"

namespace {

void Require(bool condition) {
    if (!condition)
        std::abort();
}

SimServer& Server() {
    static SimServer* server = [] {
        auto* s = new SimServer("/nonexistent");  // a network probe needs no bus folder
        ProbeConfig config;
        config.serial = "FUZZ1";
        config.bus = ProbeBusKind::Network;
        config.answersToSender = true;
        s->AddProbe(config, nullptr);
        return s;
    }();
    return *server;
}

void RequireGoodReply(const std::string& text) {
    const auto reply = nlohmann::json::parse(text, nullptr, false);
    Require(reply.is_object() && reply.contains("ok") && reply["ok"].is_boolean());
    if (reply["ok"] == false)
        Require(reply.contains("error") && reply["error"].is_string());
}

// One framed command to the probe and the answer it has ready at once.
std::vector<std::uint8_t> Command(SimProbe& probe, std::uint16_t word) {
    std::vector<std::uint8_t> packet(16, 0);
    packet[2] = 1;
    packet[3] = 1;
    probebus::Put16(&packet[8], 0);
    probebus::Put16(&packet[10], 1);
    probebus::Put16(&packet[12], 2);
    probebus::Put16(&packet[14], word);
    const int connection = probe.Attach(0);
    std::vector<std::uint8_t> answer;
    if (probe.Write(connection, packet))
        probe.Read(connection, probebus::kMaxPacket, 0, answer);
    probe.Detach(connection);
    return answer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SimServer& server = Server();
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return 0;
    std::thread writer([&] {
        std::size_t sent = 0;
        while (sent < size) {
            const ssize_t n = send(ends[0], data + sent, size - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<std::size_t>(n);
        }
        shutdown(ends[0], SHUT_WR);
    });
    std::thread reader([&] {
        std::string text;
        while (control::ReceiveMessage(ends[0], text, control::kMaxReply) ==
               control::Received::Message) {
            RequireGoodReply(text);
        }
    });
    control::ServeRequests(ends[1], [&](const nlohmann::json& r) { return server.Control(r); });
    shutdown(ends[1], SHUT_RDWR);
    writer.join();
    reader.join();
    close(ends[0]);
    close(ends[1]);

    SimProbe& probe = server.Probe(0);
    Command(probe, 0x83);
    probe.ClearFaults();
    server.Control({{"op", "firmware"}, {"action", "clearFaults"}});
    server.Replug(0);
    probe.ClearTrace();
    Require(!Command(probe, 0x83).empty());
    return 0;
}
