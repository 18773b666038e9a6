/*
 * Puts simulated probes on sockets and carries messages between their clients and SimProbe.
 * AddProbe opens a listening socket and starts its acceptor thread; the acceptor attaches each
 * connection to the probe and gives it a thread running Serve, which answers messages until the
 * socket or the probe ends it. Unplug, Replug and Stop take this apart or build it up again,
 * reboots doing so from threads of their own. Served::lock guards a probe's connections and
 * m_probesLock the list of probes. Sockets are shut down to wake their threads, and the threads
 * are joined without holding a lock they need to finish.
 */
#include "sim/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>

#include "sim/listen.h"
#include "transports/bus.h"
#include "transports/message_socket.h"
#include "transports/wait_fit.h"

using probebus::Get16;
using probebus::Put16;
using probebus::Put32;

namespace {

// Binds to loopback only. With port 0 the system picks a free one, which getsockname reads back
// into port, so listening again later asks for the same number. Returns -1 on failure, with the
// socket closed.
int ListenTcp(std::uint16_t& port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(fd, 16) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
        close(fd);
        return -1;
    }
    port = ntohs(addr.sin_port);
    return fd;
}

// The process id of the client on a Unix socket, or 0 when the system cannot tell.
int PeerPid(int fd) {
    ucred cred{};
    socklen_t size = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0) return 0;
    return cred.pid;
}

// True when the process at the other end of a connection has gone (its end closed).
bool PeerGone(int fd) {
    pollfd p{fd, POLLRDHUP, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// Why the bus folder cannot be used, and how to choose another.
std::string BusFolderProblem(const std::filesystem::path& folder) {
    const char* choose = ": set KELMORA_PROBE_BUS to a folder of your own";
    if (folder.empty())
        return "no probe bus folder of your own can be had: " + probebus::NoBusFolderReason() +
               choose;
    const std::string head = "cannot use the probe bus folder " + folder.string();
    struct stat st {};
    // lstat does not follow links, so a symbolic link to a folder is reported as not being a
    // folder.
    if (lstat(folder.c_str(), &st) != 0) {
        if (errno != ENOENT)
            return head + ": " + std::strerror(errno) + choose;
        // It would have been made: say what stood in the way.
        const std::filesystem::path parent = folder.parent_path();
        if (lstat(parent.c_str(), &st) != 0)
            return head + ", which does not exist, nor does the folder " + parent.string() +
                   " it would be made in" + choose;
        // The folder is made once more only to learn the error, which is kept before other calls
        // can change errno; if that works, it is removed again.
        const int made = mkdir(folder.c_str(), 0700) == 0 ? 0 : errno;
        if (made == 0) {
            rmdir(folder.c_str());
            return head;
        }
        return head + ", which does not exist and cannot be made in " + parent.string() + ": " +
               std::strerror(made) + choose;
    }
    if (!S_ISDIR(st.st_mode))
        return head + ", which is not a folder" + choose;
    if (st.st_uid != getuid())
        return head + ", which belongs to another user" + choose;
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return head + ", which other users may write" + choose;
    return head;
}

}  // namespace

SimServer::SimServer(std::filesystem::path busFolder) : m_busFolder(std::move(busFolder)) {}

void SimServer::PrepareBus() {
    if (m_busReady)
        return;
    // A failure leaves m_busReady false, so the next USB or HID probe tries the folder again.
    if (!probebus::PrepareBusFolder(m_busFolder))
        throw std::runtime_error(BusFolderProblem(m_busFolder));
    m_busReady = true;
}

SimServer::~SimServer() { Stop(); }

int SimServer::AddProbe(const ProbeConfig& config, std::shared_ptr<IJtagTarget> board,
                        BoardControl boardControl) {
    auto served = std::make_unique<Served>();
    served->probe = std::make_unique<SimProbe>(config, std::move(board));
    served->boardControl = std::move(boardControl);
    // A network probe keeps an empty socketPath, and that is how the later code tells TCP from
    // Unix sockets.
    if (config.bus != ProbeBusKind::Network) {
        PrepareBus();
        const auto kind = config.bus == ProbeBusKind::Hid ? probebus::kHid : probebus::kUsb;
        served->socketPath = m_busFolder / probebus::SocketName(kind, config.slot, config.serial);
    }
    served->port = config.tcpPort;
    // The hook only schedules: Unplug joins the connection threads, so a serving thread that
    // called it directly would wait for itself. The index is looked up when the reboot runs, as
    // the probe has none yet here. A negative downMs leaves back empty, and the probe stays away.
    served->probe->SetRebootHook([this, probe = served->probe.get()](int downMs) {
        std::function<void()> back;
        if (downMs >= 0) back = [this, probe] { Replug(IndexOf(*probe)); };
        m_reboots.Schedule([this, probe] { Unplug(IndexOf(*probe)); }, back, downMs);
    });
    Listen(*served);
    if (served->listenFd < 0) {
        throw std::runtime_error("cannot serve probe " + config.serial);
    }
    std::lock_guard lock(m_probesLock);
    // The vector may move its pointers as it grows, but a Served stays where it is, so the
    // references held by its threads and those returned by At stay valid.
    m_probes.push_back(std::move(served));
    return static_cast<int>(m_probes.size()) - 1;
}

int SimServer::ProbeCount() const {
    std::lock_guard lock(m_probesLock);
    return static_cast<int>(m_probes.size());
}

SimServer::Served& SimServer::At(int index) const {
    std::lock_guard lock(m_probesLock);
    if (index < 0 || index >= static_cast<int>(m_probes.size())) {
        throw std::out_of_range("no simulated probe " + std::to_string(index));
    }
    return *m_probes[static_cast<std::size_t>(index)];
}

SimProbe& SimServer::Probe(int index) { return *At(index).probe; }
std::filesystem::path SimServer::SocketPath(int index) const { return At(index).socketPath; }
std::uint16_t SimServer::TcpPort(int index) const { return At(index).port; }

void SimServer::Listen(Served& served) {
    if (served.listenFd >= 0) return;
    // ListenTcp writes the chosen port into served.port, so a probe that is plugged in again asks
    // for the port it had before.
    served.listenFd = served.socketPath.empty() ? ListenTcp(served.port)
                                                : ListenUnix(served.socketPath, SOCK_SEQPACKET);
    if (served.listenFd < 0) return;
    const int fd = served.listenFd;
    served.acceptor = std::thread([this, &served, fd] { AcceptLoop(served, fd); });
}

void SimServer::StopListening(Served& served) {
    if (served.listenFd < 0) return;
    // The shutdown wakes the acceptor out of accept4. The descriptor is closed only after the
    // join, since its number could otherwise be handed out again while the acceptor still uses it.
    shutdown(served.listenFd, SHUT_RDWR);
    if (served.acceptor.joinable()) served.acceptor.join();
    close(served.listenFd);
    served.listenFd = -1;
    if (!served.socketPath.empty()) {
        unlink(served.socketPath.c_str());
        // The users' reservation queue of this socket goes with it.
        unlink(probebus::LockFileOf(served.socketPath).c_str());
    }
}

void SimServer::AcceptLoop(Served& served, int listenFd) {
    for (;;) {
        const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // An interrupted call or a client that gave up early is no reason to stop; other
            // errors, such as the one after StopListening's shutdown, end the loop.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;
        }
        const bool stream = served.socketPath.empty();
        if (stream) {
            const int one = 1;
            // Sends small answers at once instead of holding them back to be gathered with later
            // data.
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        }
        std::lock_guard lock(served.lock);
        // Threads of connections that ended are joined here.
        served.connections.remove_if([](ConnectionThread& t) {
            if (!t.done) return false;
            t.thread.join();
            return true;
        });
        // The thread keeps a reference to its entry, which a list never moves. The entry is filled
        // before the thread starts, and the lock is held until t.thread is set, so CloseAll cannot
        // find it half made.
        auto& t = served.connections.emplace_back();
        t.fd = fd;
        t.connection = served.probe->Attach(stream ? 0 : PeerPid(fd));
        t.thread = std::thread([this, &served, &t] { Serve(served, t); });
    }
}

void SimServer::Serve(Served& served, ConnectionThread& thread) {
    pthread_setname_np(pthread_self(), kServingThreadName);
    probebus::MessageSocket socket(thread.fd, served.socketPath.empty());
    SimProbe& probe = *served.probe;
    const ProbeConfig& config = probe.Config();
    std::vector<std::uint8_t> in(probebus::kMaxMessage);
    std::vector<std::uint8_t> answer;
    std::uint8_t reply[64];
    // The next message is polled for about as long as it took after a message of the same
    // size: a read comes right after its command, the next command after the host's work.
    probebus::WaitFit gaps;
    std::size_t last = 0;
    for (;;) {
        const auto waiting = std::chrono::steady_clock::now();
        const long n = socket.Receive(in, 0, gaps.SpinUs(last));
        if (n < 1) break;
        gaps.Learn(last, std::chrono::duration_cast<std::chrono::microseconds>(
                             std::chrono::steady_clock::now() - waiting)
                             .count());
        last = static_cast<std::size_t>(n);
        const std::uint8_t op = in[0];
        bool ok = true;
        if (op == probebus::kOpWrite) {
            ok = probe.Write(thread.connection,
                             {in.data() + 1, static_cast<std::size_t>(n - 1)});
        } else if (op == probebus::kOpRead && n >= 5) {
            const std::uint16_t space = Get16(&in[1]);
            // The wait the client asks for is cut to kPollMs, so one request cannot hold this
            // thread for as long as it likes.
            const int wait = std::min<int>(Get16(&in[3]), probebus::kPollMs);
            ok = probe.Read(thread.connection, space, wait, answer,
                            [&socket] { return PeerGone(socket.Fd()); });
            if (ok && !socket.Send({&op, 1}, answer)) {
                // The reader is gone: the answer belongs to whoever reads next.
                if (!answer.empty()) probe.Unread(thread.connection, std::move(answer));
                ok = false;
            }
        } else if (op == probebus::kOpSetMode && n >= 9) {
            // Op byte, mode and value make 9 bytes; a shorter message falls through to the last
            // branch and ends the connection.
            const int mode = static_cast<int>(probebus::Get32(&in[1]));
            const int value = static_cast<int>(probebus::Get32(&in[5]));
            reply[0] = op;
            reply[1] = probe.SetMode(thread.connection, mode, value) ? 1 : 0;
            ok = socket.Send({reply, 2});
        } else if (op == probebus::kOpInfo) {
            reply[0] = op;
            Put32(reply + 1, config.productId);
            Put16(reply + 5, config.outPipeSize);
            reply[7] = config.sharedReservation ? probebus::kInfoSharedReservation : 0;
            // At most 32 bytes of the serial are sent, so the answer takes up to 8 + 32 = 40 of
            // the 64 bytes in reply.
            const std::size_t serial = std::min<std::size_t>(config.serial.size(), 32);
            std::memcpy(reply + 8, config.serial.data(), serial);
            ok = socket.Send({reply, 8 + serial});
        } else {
            ok = false;  // a message this bus does not have
        }
        if (!ok) break;
    }
    probe.Detach(thread.connection);
    {
        // Closing and setting fd to -1 happen under the lock, so that CloseAll cannot shut down a
        // number that already belongs to another descriptor.
        std::lock_guard lock(served.lock);
        socket.Close();
        thread.fd = -1;
    }
    // Set last: the acceptor joins entries that are done while it holds the lock, which this
    // thread must no longer need.
    thread.done = true;
}

void SimServer::CloseAll(Served& served) {
    std::list<ConnectionThread> ending;
    {
        std::lock_guard lock(served.lock);
        for (auto& t : served.connections) {
            served.probe->Disconnect(t.connection);
            if (t.fd >= 0) shutdown(t.fd, SHUT_RDWR);
        }
        // Splicing moves the entries out without changing their addresses, which the threads still
        // use. They are joined after the lock is released, because Serve takes it on its way out.
        ending.splice(ending.end(), served.connections);
    }
    for (auto& t : ending) {
        if (t.thread.joinable()) t.thread.join();
    }
}

void SimServer::CloseConnections(int index) { CloseAll(At(index)); }

void SimServer::Unplug(int index) {
    Served& served = At(index);
    // Listening stops first; otherwise a client could connect after CloseAll and stay on a probe
    // that has left.
    StopListening(served);
    CloseAll(served);
}

void SimServer::Replug(int index) {
    Served& served = At(index);
    // The power-up comes before listening, so no new client meets the state from before it.
    served.probe->PowerUp();
    Listen(served);
}

int SimServer::IndexOf(const SimProbe& probe) const {
    std::lock_guard lock(m_probesLock);
    for (std::size_t i = 0; i < m_probes.size(); ++i) {
        if (m_probes[i]->probe.get() == &probe) return static_cast<int>(i);
    }
    return -1;
}

void SimServer::Stop() {
    // Only the first call does the work; the destructor after an explicit Stop returns here.
    if (m_stopping.exchange(true)) return;
    // A reboot still under way could open a socket again after it was closed below. Its threads
    // take m_probesLock through IndexOf and At, so they are joined before this thread takes it.
    m_reboots.Stop();
    {
        std::lock_guard lock(m_controlLock);
        if (m_controlFd >= 0) shutdown(m_controlFd, SHUT_RDWR);
        for (auto& client : m_controlClients) shutdown(client.fd, SHUT_RDWR);
    }
    if (m_controlThread.joinable()) m_controlThread.join();
    for (auto& client : m_controlClients) {
        if (client.thread.joinable()) client.thread.join();
        close(client.fd);
    }
    m_controlClients.clear();
    if (m_controlFd >= 0) {
        close(m_controlFd);
        unlink(m_controlPath.c_str());
        m_controlFd = -1;
    }
    std::lock_guard lock(m_probesLock);
    for (auto& served : m_probes) {
        StopListening(*served);
        CloseAll(*served);
    }
}
