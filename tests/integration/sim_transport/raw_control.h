#pragma once

#include <poll.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "sim/control_channel.h"
#include "transports/bus.h"

// A control connection on which only bytes written are read; a read waits at most 30 s.
class RawControl {
public:
    explicit RawControl(const std::filesystem::path& path) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, path.c_str());
        m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const timeval wait{30, 0};
        setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        m_connected = connect(m_fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~RawControl() { close(m_fd); }
    RawControl(const RawControl&) = delete;
    RawControl& operator=(const RawControl&) = delete;

    bool Send(std::string_view bytes) {
        return m_connected &&
               send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
                   static_cast<ssize_t>(bytes.size());
    }
    bool SendRequest(const nlohmann::json& request) {
        return m_connected && control::SendText(m_fd, request.dump());
    }
    // True once the simulator has read every byte sent.
    bool AllRead() const {
        int unread = 0;
        return m_connected && ioctl(m_fd, SIOCOUTQ, &unread) == 0 && unread == 0;
    }
    // The reply, null when none came within the receive wait.
    nlohmann::json Reply() {
        std::string text;
        if (control::ReceiveMessage(m_fd, text, control::kMaxReply) != control::Received::Message)
            return nullptr;
        return nlohmann::json::parse(text, nullptr, false);
    }
    // True once the simulator has ended the connection, waiting at most the receive wait
    // (bytes it left unread end it with a reset).
    bool EndedBySimulator() {
        char byte;
        const ssize_t r = recv(m_fd, &byte, 1, 0);
        return r == 0 || (r < 0 && errno == ECONNRESET);
    }

private:
    int m_fd = -1;
    bool m_connected = false;
};

// A size line of /proc/<pid>/status ("VmRSS:", "VmHWM:") in KiB; -1 when there is none.
inline long MemoryKb(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(field.size()));
    }
    return -1;
}

// The length word that frames a control message.
inline std::string Length(std::uint32_t n) {
    std::string bytes(4, '\0');
    probebus::Put32(reinterpret_cast<std::uint8_t*>(bytes.data()), n);
    return bytes;
}
