/*
 * Gives the updater real time, the program's folder and a way to notice probes returning after a
 * reboot. WatchArrivals puts an inotify watch on the bus folder and hands the descriptor to a
 * BusArrivalWatch, which closes it. The caller then polls Arrivals, which never blocks. Only
 * sockets created after the watch began are counted, so it has to be started before the arrival of
 * interest.
 */
#include "firmware_update/host_platform.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "base/files.h"
#include "base/private_folder.h"

namespace rivetta {

namespace {

// The folder where USB and HID probes appear as sockets named "usb-..." or "hid-...".
std::filesystem::path ProbeBusFolder() {
    // An empty variable counts as unset.
    if (const char* bus = std::getenv("KELMORA_PROBE_BUS"); bus && *bus)
        return bus;
    return PrivateUserFolder("kelmora-probes").path;
}

// A probe arrives when its socket is made in the bus folder.
class BusArrivalWatch : public ArrivalWatch {
public:
    explicit BusArrivalWatch(int fd) : m_fd(fd) {}
    ~BusArrivalWatch() override { close(m_fd); }

    int Arrivals() override {
        // The events are read in place through a cast, so the buffer needs their alignment.
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = read(m_fd, buffer, sizeof buffer);
            // The descriptor is non-blocking: EAGAIN means the queue is drained, and the running
            // total is returned.
            if (n < 0)
                return errno == EAGAIN ? m_arrivals : -1;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                const std::string_view name = event->len ? event->name : "";
                if (name.starts_with("usb-") || name.starts_with("hid-"))
                    ++m_arrivals;
                // One read can bring several events of different size, each a header followed by
                // len bytes of name.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int m_fd;
    int m_arrivals = 0;
};

}  // namespace

void HostPlatform::SleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::chrono::milliseconds HostPlatform::Now() {
    // The steady clock keeps timeouts right when the wall clock is set.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

std::filesystem::path HostPlatform::HostFolder() {
    return ProgramFolder();
}

std::unique_ptr<ArrivalWatch> HostPlatform::WatchArrivals() {
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        return nullptr;
    if (inotify_add_watch(fd, ProbeBusFolder().c_str(), IN_CREATE) < 0) {
        close(fd);
        return nullptr;
    }
    return std::make_unique<BusArrivalWatch>(fd);
}

int HostPlatform::ReconnectLimitMs() {
    const char* text = std::getenv("KELMORA_RIVETTA_RECONNECT_MS");
    int value = 0;
    if (text && *text) {
        const char* end = text + std::strlen(text);
        auto [ptr, ec] = std::from_chars(text, end, value);
        // The whole text must be a number from 1 to 299999; "500ms" or "0" falls back to the
        // default limit.
        if (ec == std::errc() && ptr == end && value > 0 && value < 300000)
            return value;
    }
    return RivettaPlatform::ReconnectLimitMs();
}

}  // namespace rivetta
