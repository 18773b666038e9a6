#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "sim/probe.h"
#include "sim/reboot.h"

// Serves simulated probes: USB and HID probes as sockets in the bus folder, network probes on
// loopback TCP; one thread per connection. Optionally a control socket for tests (see
// control.h). Stopping (or destroying) the server removes its sockets.
class SimServer {
public:
    // The name of the threads that serve the probes' connections (the probe's own work, apart
    // from the host's in a process that runs both).
    static constexpr const char* kServingThreadName = "sim-probe";

    // Board-specific control requests ("op": "board"), answered by whoever made the board.
    using BoardControl = std::function<nlohmann::json(const nlohmann::json&)>;

    // The bus folder is prepared by the first USB or HID probe: a network-only server never
    // needs it.
    explicit SimServer(std::filesystem::path busFolder);
    ~SimServer();
    SimServer(const SimServer&) = delete;
    SimServer& operator=(const SimServer&) = delete;

    // Starts serving a probe and returns its index; throws std::runtime_error when its socket
    // or port cannot be opened, or the bus folder cannot be used (the message says why: a
    // folder of another user, or one others may write, and how to choose another).
    int AddProbe(const ProbeConfig& config, std::shared_ptr<IJtagTarget> board,
                 BoardControl boardControl = {});
    int ProbeCount() const;
    SimProbe& Probe(int index);
    const std::filesystem::path& BusFolder() const { return m_busFolder; }
    // The socket of a USB or HID probe; the TCP port of a network probe.
    std::filesystem::path SocketPath(int index) const;
    std::uint16_t TcpPort(int index) const;

    // The probe's connections are closed (the transports then fail); new ones are accepted.
    void CloseConnections(int index);
    // The probe leaves the bus: socket gone, connections closed.
    void Unplug(int index);
    // The probe comes back after a power-up.
    void Replug(int index);

    // One control request (see control.h); errors are answered, never thrown.
    nlohmann::json Control(const nlohmann::json& request);
    // Serves control requests on a Unix stream socket at path until the server stops, to at
    // most kMaxControlClients connections at once; idle or slow ones are closed
    // (control_channel.h). One more waits for a place, in the order they came, up to
    // kControlPlaceWait (at most kMaxControlWaiting of them); meanwhile the client silent
    // longest between its requests (at least kControlYieldAfter) is closed to make room, so
    // clients that reconnect at once cannot keep the places. One that waited longer, or finds
    // the queue full, is told so and closed.
    static constexpr std::size_t kMaxControlClients = 8;
    static constexpr std::size_t kMaxControlWaiting = 32;
    static constexpr std::chrono::milliseconds kControlPlaceWait{1000};
    static constexpr std::chrono::milliseconds kControlYieldAfter{100};
    void ServeControl(const std::filesystem::path& path);

    void Stop();

private:
    struct ConnectionThread {
        std::thread thread;
        int fd = -1;
        int connection = 0;
        std::atomic<bool> done{false};
    };
    struct ControlClient {
        int fd = -1;
        std::thread thread;
        std::atomic<bool> done{false};
        std::atomic<std::int64_t> idleSince{0};  // see control::ServeRequests
        bool yielded = false;                     // closed to make room
    };
    struct Served {
        std::unique_ptr<SimProbe> probe;
        BoardControl boardControl;
        std::filesystem::path socketPath;
        std::uint16_t port = 0;
        int listenFd = -1;
        std::thread acceptor;
        std::mutex lock;  // connections
        std::list<ConnectionThread> connections;
    };

    void PrepareBus();
    void Listen(Served& served);
    void StopListening(Served& served);
    void AcceptLoop(Served& served, int listenFd);
    void Serve(Served& served, ConnectionThread& thread);
    void CloseAll(Served& served);
    Served& At(int index) const;
    int IndexOf(const SimProbe& probe) const;
    void ControlLoop(int listenFd);
    void ServeControlClient(ControlClient& client);
    // Starts a client on each free place, first come first; turns away those that waited
    // too long. Under the control lock.
    void SeatControlClients(std::deque<std::pair<int, std::chrono::steady_clock::time_point>>& waiting);

    const std::filesystem::path m_busFolder;
    bool m_busReady = false;
    mutable std::mutex m_probesLock;
    std::vector<std::unique_ptr<Served>> m_probes;
    std::mutex m_controlLock;
    int m_controlFd = -1;
    std::filesystem::path m_controlPath;
    std::thread m_controlThread;
    std::list<ControlClient> m_controlClients;  // those that ended are joined at the next
    std::atomic<bool> m_stopping{false};
    ProbeReboots m_reboots;  // stopped first, so that no reboot outlives the probes
};
