/*
 * Answers JSON control requests on a Unix stream socket, with one thread that accepts and one per
 * seated client. ControlLoop queues new connections, and SeatControlClients moves them into a
 * limited number of places and clears away finished clients. A seated client runs ServeRequests,
 * which passes each parsed request to Control and sends back its reply; exceptions on the way
 * become error replies. The seating runs under m_controlLock, and the client threads report to it
 * through idleSince and done. A seated client's descriptor is closed here only after its thread
 * has been joined.
 */
#include "sim/control.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "base/scan_limits.h"
#include "sim/control_channel.h"
#include "sim/firmware_update_control.h"
#include "sim/listen.h"
#include "sim/request_fields.h"
#include "sim/request_text.h"
#include "sim/server.h"

namespace control {

namespace {

// The words a request may give as "action". They are compared exactly, so "Drop" is unknown.
constexpr std::pair<const char*, FaultRule::Action> kActions[] = {
    {"drop", FaultRule::Drop},     {"delay", FaultRule::Delay},   {"corrupt", FaultRule::Corrupt},
    {"status", FaultRule::Status}, {"hold", FaultRule::Hold},     {"never", FaultRule::Never},
    {"close", FaultRule::Close},   {"interim", FaultRule::Interim}, {"join", FaultRule::Join},
    {"header", FaultRule::Header},
};

// The longest answer piece.
constexpr auto kMaxPiece = static_cast<std::int64_t>(kMaxScanPacketBytes);

// TraceToJson indexes this table with the event's value and TraceFromJson casts the index back, so
// the order must be that of TraceRecord::Event and the loop there must cover the whole table.
constexpr const char* kEvents[] = {"command", "mode", "protocolError", "creditExceeded"};

}  // namespace

// Throws on a missing or unknown action and on a bad combination of fields. Control calls AddFault
// only with a returned rule, so a refused request leaves the probe's faults as they were.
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
    // Each field as far as what it names can go: a command word and an answer status are
    // u16, a sub-command u32, the answer header's instance u8 and its other fields u16.
    rule.word = static_cast<int>(Integer(j, "word", -1, 0xFFFF, -1));
    // Not cast to int like its neighbours, because 0xFFFFFFFF does not fit a 32-bit int.
    rule.sub = Integer(j, "sub", -1, 0xFFFFFFFF, -1);
    rule.delayMs = static_cast<int>(Integer(j, "delayMs", 0, kMaxInt, 0));
    rule.status = static_cast<std::uint16_t>(Integer(j, "status", 0, 0xFFFF, 0));
    // Offsets count from 0, so the last one allowed is one less than the longest piece.
    rule.corruptOffset = static_cast<int>(Integer(j, "offset", -1, kMaxPiece - 1, -1));
    rule.interimCount =
        static_cast<int>(Integer(j, "interimCount", 0, FaultRule::kMaxInterimCount, 1));
    rule.skip = static_cast<int>(Integer(j, "skip", 0, kMaxInt, 0));
    rule.count = static_cast<int>(Integer(j, "count", -1, kMaxInt, 1));
    rule.answerInstance = static_cast<int>(Integer(j, "instance", -1, 0xFF, -1));
    rule.answerQuorId = static_cast<int>(Integer(j, "quorId", -1, 0xFFFF, -1));
    rule.answerR = static_cast<int>(Integer(j, "r", -1, 0xFFFF, -1));
    rule.answerL = static_cast<int>(Integer(j, "l", -1, 0xFFFF, -1));
    // The product is taken in 64 bits because it could overflow an int before the comparison. The
    // count is raised by one: a delay of 500 ms with the default interimCount of 1 counts as 1000
    // ms.
    if (rule.action == FaultRule::Interim &&
        std::int64_t{rule.delayMs} * (rule.interimCount + 1) > kMaxInt) {
        throw std::invalid_argument("\"delayMs\" times \"interimCount\" must stay within " +
                                    std::to_string(kMaxInt) + " ms");
    }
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

// Reads back the keys TraceToJson writes. A missing key throws, so a field added to one of the two
// must be added to the other.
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

// Does not let a std::exception out: a missing "op", a field out of range or an error from the
// probe all become an error reply. Whatever was put in the reply before the throw is dropped with
// it.
nlohmann::json SimServer::Control(const nlohmann::json& request) {
    try {
        const std::string op = request.at("op").get<std::string>();
        nlohmann::json reply = {{"ok", true}};
        // Answered before "probe" is read, since this operation concerns all probes and a client
        // needs it to learn their indexes.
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
        // A request without "probe" goes to probe 0.
        const auto index =
            static_cast<int>(control::Integer(request, "probe", 0, control::kMaxInt, 0));
        SimProbe& probe = Probe(index);
        if (op == "fault") {
            probe.AddFault(control::FaultRuleFromJson(request));
        } else if (op == "clearFaults") {
            probe.ClearFaults();
        } else if (op == "release") {
            reply["released"] = probe.Release(
                static_cast<std::uint16_t>(control::Integer(request, "quorId", 0, 0xFFFF)));
        } else if (op == "trace") {
            reply["trace"] = nlohmann::json::array();
            for (const auto& r : probe.Trace()) reply["trace"].push_back(control::TraceToJson(r));
        } else if (op == "clearTrace") {
            probe.ClearTrace();
        } else if (op == "transfers") {
            reply["transfers"] = nlohmann::json::array();
            for (const auto& t : probe.Transfers()) {
                nlohmann::json blocks = nlohmann::json::array();
                // Only the address and size of each block are sent, not its bytes.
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
            // The fields that come back are merged into the reply; a key already there, such as
            // "ok", takes the returned value.
            probe.WithFirmware([&](Firmware& f) { reply.update(control::FirmwareUpdate(f, request)); });
        } else if (op == "board") {
            const BoardControl& board = At(index).boardControl;
            // An empty handler is refused here, since calling an empty std::function would throw
            // an error that tells the client nothing about the board.
            if (!board) throw std::invalid_argument("the board takes no control requests");
            // The pointer goes unused because the handler brings its own board, as the one from
            // BoardControlFor does.
            probe.WithBoard([&](IJtagTarget*) { reply.update(board(request)); });
        } else {
            throw std::invalid_argument("unknown op " + op);
        }
        return reply;
    } catch (const std::exception& e) {
        return control::ErrorReply(e.what());
    }
}

// The members are set only once the socket exists, so after a failure to listen the call can be
// repeated. The lock is held to the end, so the first seating pass of the new thread waits until
// this has returned.
void SimServer::ServeControl(const std::filesystem::path& path) {
    std::lock_guard lock(m_controlLock);
    if (m_controlFd >= 0) throw std::runtime_error("the control socket is already served");
    const int fd = ListenUnix(path, SOCK_STREAM);
    if (fd < 0) throw std::runtime_error("cannot make the control socket " + path.string());
    m_controlFd = fd;
    m_controlPath = path;
    m_controlThread = std::thread([this, fd] { ControlLoop(fd); });
}

// Runs until polling or accepting fails for good. The queue is local to this thread; only the
// seating needs the lock, which is let go before poll so that a quiet socket does not hold it.
void SimServer::ControlLoop(int listenFd) {
    std::deque<std::pair<int, std::chrono::steady_clock::time_point>> waiting;
    for (;;) {
        {
            std::lock_guard lock(m_controlLock);
            SeatControlClients(waiting);
        }
        // While some wait, a place that frees is looked for every few milliseconds.
        pollfd listening{listenFd, POLLIN, 0};
        // With nobody waiting it sleeps until a connection comes. After EINTR revents is still 0,
        // so the loop simply goes round again.
        if (poll(&listening, 1, waiting.empty() ? -1 : 5) < 0 && errno != EINTR) break;
        if ((listening.revents & POLLIN) == 0) {
            // An event without POLLIN is an error or hangup on the listening socket, which ends
            // the loop.
            if (listening.revents != 0) break;
            continue;
        }
        const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            break;
        }
        // A full queue refuses the newcomer at once, and those already waiting keep their turn.
        if (waiting.size() >= kMaxControlWaiting) {
            control::SendText(fd, control::ErrorReply("too many control connections at once")
                                      .dump());
            close(fd);
            continue;
        }
        waiting.emplace_back(fd, std::chrono::steady_clock::now());
    }
    // Clients still in the queue have no thread that would close their descriptors.
    for (const auto& w : waiting) close(w.first);
}

// The caller must hold m_controlLock. The steps run in order: clear finished clients, ask an idle
// one to leave if places are short, fill free places, then refuse those who waited too long.
void SimServer::SeatControlClients(
    std::deque<std::pair<int, std::chrono::steady_clock::time_point>>& waiting) {
    // A client sets done as its last act, so the join is short. Closing after it means the
    // descriptor number cannot be reused while the thread still works with it.
    m_controlClients.remove_if([](ControlClient& c) {
        if (!c.done) return false;
        c.thread.join();
        close(c.fd);
        return true;
    });
    // A place held by a client between its requests goes to one that waits: the longest idle
    // client is closed (the one about to send its next request is left alone), one for each
    // waiting client that no closing one makes room for yet.
    const auto now = std::chrono::steady_clock::now();
    const auto yielding = static_cast<std::size_t>(std::count_if(
        m_controlClients.begin(), m_controlClients.end(),
        [](const ControlClient& c) { return c.yielded; }));
    // One client at most is asked to leave per pass. With two waiting and one already yielding,
    // another is chosen; on the next pass two are yielding and none is added.
    if (waiting.size() > yielding && m_controlClients.size() >= kMaxControlClients) {
        ControlClient* longest = nullptr;
        // Starts as the latest idle time that qualifies and moves back with each find. With a
        // limit of 90, a client idle since 100 is passed over, one since 80 is taken, and a later
        // one must be at 80 or less. An idleSince of 0 marks a client that is not idle.
        std::int64_t since = (now - kControlYieldAfter).time_since_epoch().count();
        for (ControlClient& c : m_controlClients) {
            const std::int64_t idle = c.idleSince.load();
            if (!c.done && !c.yielded && idle != 0 && idle <= since) {
                longest = &c;
                since = idle;
            }
        }
        if (longest) {
            longest->yielded = true;
            // Shutting down instead of closing wakes the client's thread, which then ends its loop
            // and sets done; a later pass clears the place.
            shutdown(longest->fd, SHUT_RDWR);
        }
    }
    while (!waiting.empty() && !m_stopping && m_controlClients.size() < kMaxControlClients) {
        // The thread keeps a reference to this element, so the container must not move its
        // elements while clients run.
        ControlClient& client = m_controlClients.emplace_back();
        client.fd = waiting.front().first;
        waiting.pop_front();
        client.thread = std::thread([this, &client] { ServeControlClient(client); });
    }
    // The queue is in order of arrival, so looking at the front is enough: if it has not waited
    // too long, nobody behind it has. When the server is stopping, all are refused without delay.
    while (!waiting.empty() && (m_stopping || now - waiting.front().second >= kControlPlaceWait)) {
        control::SendText(waiting.front().first,
                          control::ErrorReply("too many control connections at once").dump());
        close(waiting.front().first);
        waiting.pop_front();
    }
}

void SimServer::ServeControlClient(ControlClient& client) {
    control::ServeRequests(
        client.fd, [this](const nlohmann::json& request) { return Control(request); },
        &client.idleSince);
    // Ends the connection for the peer at once, though the descriptor stays open until
    // SeatControlClients has joined this thread. done comes last, since it allows that join.
    shutdown(client.fd, SHUT_RDWR);
    client.done = true;
}

namespace control {

// Serves one connection until it closes, stays idle too long or breaks the message rules. It does
// not close fd, and idle may be null when nobody watches the idle time.
void ServeRequests(int fd, const std::function<nlohmann::json(const nlohmann::json&)>& handle,
                   std::atomic<std::int64_t>* idle) {
    // A client that does not take its replies keeps its place no longer than one that does
    // not send its request.
    const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(kControlBounds.whole);
    // Splits the limit into seconds and the microseconds left over: 2500 ms would give 2 and
    // 500000.
    const timeval sendWait{static_cast<time_t>(whole.count() / 1000000),
                           static_cast<suseconds_t>(whole.count() % 1000000)};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendWait, sizeof sendWait);
    std::string text;
    for (;;) {
        // Stamped anew before each wait, so idle time counts from the last reply and not from the
        // connection's start.
        if (idle) idle->store(std::chrono::steady_clock::now().time_since_epoch().count());
        const Received received = ReceiveMessage(fd, text, kMaxRequest, &kControlBounds, [idle] {
            if (idle) idle->store(0);
        });
        // There is no request to answer here, so the connection ends without a reply.
        if (received == Received::Closed || received == Received::Idle) break;
        nlohmann::json reply;
        if (received == Received::Truncated) {
            reply = ErrorReply("the connection ended inside a message");
        } else if (received == Received::TooLong) {
            reply = ErrorReply("a message longer than " + std::to_string(kMaxRequest) +
                               " bytes");
        } else if (received == Received::Late) {
            reply = ErrorReply("a request must come whole within " +
                               std::to_string(kControlBounds.whole.count()) + " ms");
        } else {
            // A request that does not parse or whose handler throws gets an error reply, and the
            // connection goes on, because the message itself arrived whole.
            try {
                reply = handle(ParseRequest(text));
            } catch (const std::exception& e) {
                reply = ErrorReply(e.what());
            }
        }
        // Error texts may quote the request's bytes, which need not be UTF-8.
        const std::string out =
            reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        // After a truncated, overlong or late message the error is sent once and the connection
        // ends, since where the next message would begin is not known.
        if (!SendText(fd, out) || received != Received::Message) break;
    }
}

}  // namespace control
