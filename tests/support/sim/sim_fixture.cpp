/*
 * Gives tests simulated probes in two ways: SimFixture holds a SimServer within the test process,
 * while SimProcess starts the simulator as a program and reaches it through a ControlClient. The
 * client exchanges JSON over a Unix socket and connects again when the other side has closed the
 * connection. The bus folder and the network port are passed on through environment variables,
 * which ScopedEnv sets for a limited time and then puts back.
 */
#include "support/sim/sim_fixture.h"

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "sim/board/board_file.h"
#include "sim/board_file.h"
#include "sim/control.h"
#include "sim/control_channel.h"
#include "transports/bus.h"

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : m_name(name) {
    // The old value must be taken before setenv, which may invalidate the memory getenv points to.
    // A variable that was not set leaves m_previous empty, and the destructor then removes it
    // again.
    if (const char* old = std::getenv(name)) m_previous = old;
    setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
    if (m_previous) {
        setenv(m_name.c_str(), m_previous->c_str(), 1);
    } else {
        unsetenv(m_name.c_str());
    }
}

SimFixture::SimFixture() : m_server(std::make_unique<SimServer>(m_bus.Folder())) {}

// The server goes first, while the bus folder it was given still belongs to a living member.
SimFixture::~SimFixture() { m_server.reset(); }

int SimFixture::AddProbe(const ProbeConfig& config, std::shared_ptr<CSimBoard> board) {
    SimServer::BoardControl control;
    // Must happen before the next line, which moves board away.
    if (board) control = BoardControlFor(board);
    return AddProbe(config, std::shared_ptr<IJtagTarget>(std::move(board)), std::move(control));
}

int SimFixture::AddProbe(const ProbeConfig& config, std::shared_ptr<IJtagTarget> board,
                         SimServer::BoardControl boardControl) {
    const int index = m_server->AddProbe(config, std::move(board), std::move(boardControl));
    if (config.bus == ProbeBusKind::Network) {
        // The old setting has to be undone before the new one is made. In a plain assignment the
        // new object would set its port first, and the old one's destructor would then write the
        // earlier value over it.
        m_portEnv.reset();
        m_portEnv = std::make_unique<ScopedEnv>("KELMORA_PROBE_PORT",
                                                std::to_string(m_server->TcpPort(index)));
    }
    return index;
}

std::shared_ptr<CSimBoard> BoardFromJson(const std::string& text,
                                         const std::filesystem::path& folder) {
    return std::shared_ptr<CSimBoard>(LoadBoardText(text, folder, "board.json"));
}

std::vector<std::uint8_t> FramedCommand(std::uint8_t instance, std::uint16_t kind,
                                        std::uint16_t quorId,
                                        const std::vector<std::uint8_t>& data) {
    // The data follows a 14-byte header, whose bytes not set below stay zero. Three data bytes
    // give 17 bytes in all, with 3 in the length field at offset 12.
    std::vector<std::uint8_t> p(14 + data.size(), 0);
    p[2] = instance;
    p[3] = 1;
    probebus::Put16(&p[8], kind);
    probebus::Put16(&p[10], quorId);
    probebus::Put16(&p[12], static_cast<std::uint32_t>(data.size()));
    std::copy(data.begin(), data.end(), p.begin() + 14);
    return p;
}

ProbeConfig UsbProbe(const std::string& serial, int slot, std::uint32_t productId) {
    ProbeConfig c;
    c.serial = serial;
    c.slot = slot;
    c.productId = productId;
    return c;
}

ProbeConfig NetworkProbe(const std::string& serial, std::uint32_t productId) {
    ProbeConfig c;
    c.serial = serial;
    c.productId = productId;
    c.bus = ProbeBusKind::Network;
    c.answersToSender = true;
    return c;
}

ControlClient::ControlClient(const std::filesystem::path& path) : m_path(path) { Connect(); }

void ControlClient::Connect() {
    if (m_fd >= 0) close(m_fd);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string text = m_path.string();
    // The size of sun_path includes the terminating null, so a path of exactly that size is
    // already too long.
    if (text.size() >= sizeof addr.sun_path) throw std::runtime_error("control path too long");
    std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
    m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0 || connect(m_fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        // The socket is closed here because a throw from the constructor skips the destructor; -1
        // keeps a later Connect from closing it twice.
        if (m_fd >= 0) close(m_fd);
        m_fd = -1;
        throw std::runtime_error("no simulator control at " + text);
    }
}

// Nothing comes unasked: a connection with something to read has been ended.
void ControlClient::ConnectAgainIfEnded() {
    pollfd p{m_fd, POLLIN | POLLRDHUP, 0};
    if (poll(&p, 1, 0) == 1) Connect();
}

ControlClient::~ControlClient() {
    if (m_fd >= 0) close(m_fd);
}

nlohmann::json ControlClient::Request(const nlohmann::json& request) {
    ConnectAgainIfEnded();
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Closed for idleness as the request went: the simulator never read it.
        if (attempt > 0) Connect();
        std::string reply;
        // A failed send is treated like a closed connection, so it too gets one more attempt on a
        // new connection. Other failures end the loop at once.
        const auto received = control::SendText(m_fd, request.dump())
                                  ? control::ReceiveMessage(m_fd, reply, control::kMaxReply)
                                  : control::Received::Closed;
        if (received == control::Received::Message) return nlohmann::json::parse(reply);
        if (received != control::Received::Closed) break;
    }
    throw std::runtime_error("the simulator's control connection broke");
}

nlohmann::json ControlClient::RequestBytes(std::string_view bytes, bool thenEnd) {
    ConnectAgainIfEnded();
    std::string reply;
    // The bytes go out exactly as given, without the framing or the second attempt of Request.
    // Ending only the writing side shows the simulator the end of the request while its reply can
    // still come back.
    const auto sent = send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent != static_cast<ssize_t>(bytes.size()) || (thenEnd && shutdown(m_fd, SHUT_WR) != 0) ||
        !control::ReceiveReply(m_fd, reply)) {
        throw std::runtime_error("no reply from the simulator's control connection");
    }
    return nlohmann::json::parse(reply);
}

std::vector<TraceRecord> ControlClient::Trace(int probe) {
    std::vector<TraceRecord> records;
    const nlohmann::json reply = Request({{"op", "trace"}, {"probe", probe}});
    // A reply without "ok" counts as a failure.
    if (!reply.value("ok", false)) throw std::runtime_error(reply.value("error", "no trace"));
    for (const auto& r : reply.at("trace")) {
        records.push_back(control::TraceFromJson(r));
    }
    return records;
}

SimProcess::SimProcess(const std::filesystem::path& busFolder,
                       const std::vector<std::string>& args,
                       const std::filesystem::path& program) {
    // The process id and part of the object's address tell apart the sockets of several tests and
    // objects in one folder. The remainder keeps the name short, as socket paths are limited.
    m_controlPath = busFolder / ("control-" + std::to_string(getpid()) + "-" +
                                 std::to_string(reinterpret_cast<std::uintptr_t>(this) % 100000));
    std::vector<std::string> all = args;
    all.push_back("--control");
    all.push_back(m_controlPath.string());
    {
        // The variable is needed only while the program starts: the child keeps its copy of the
        // environment after this scope restores the old value.
        ScopedEnv bus("KELMORA_PROBE_BUS", busFolder.string());
        m_process = std::make_unique<ProgramProcess>(program, all);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!m_control) {
        try {
            m_control = std::make_unique<ControlClient>(m_controlPath);
        } catch (const std::runtime_error&) {
            // Until the program listens on its socket, each attempt throws. Asking first whether
            // it still runs reports a failed start at once instead of after ten seconds.
            if (!m_process->Running()) {
                throw std::runtime_error("halyard-sim ended at start");
            }
            if (std::chrono::steady_clock::now() > deadline) {
                // The destructor will not run after this throw, so the program gets its chance to
                // end in order here.
                Stop();
                throw std::runtime_error("halyard-sim did not come up");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

SimProcess::~SimProcess() { Stop(); }

int SimProcess::Stop() {
    // The connection is closed before the program is asked to end. A second call, such as the
    // destructor's after an explicit Stop, sends no signal and returns the stored status.
    m_control.reset();
    m_process->Signal(SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + kStopBound;
    while (m_process->Running()) {
        if (std::chrono::steady_clock::now() > deadline) {
            // A program that outlasts kStopBound is killed, and -1 is returned just as for an end
            // by a signal.
            m_process->Kill();
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return m_process->Wait();
}
