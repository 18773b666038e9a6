// halyard-sim: serves one simulated probe until interrupted.
#include <signal.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <thread>

#include "sim/board_file.h"
#include "sim/probe_config.h"
#include "sim/server.h"
#include "transports/bus.h"

namespace {

constexpr const char* kUsage =
    "usage: halyard-sim [--board FILE.json] [--serial TEXT] [--usb | --hid | --listen "
    "127.0.0.1:PORT]\n"
    "                   [--product-id N] [--slot N] [--config PROBE.json] [--control SOCKET]\n"
    "Serves one simulated Halyard Probe until interrupted (SIGINT or SIGTERM).\n"
    "  --board FILE.json     the virtual board on the probe's JTAG port (src/sim/board/README.md);\n"
    "                        without one the probe refuses JTAG scans\n"
    "  --serial TEXT         the probe's serial number, 1 to 15 characters (default SIM0001)\n"
    "  --usb                 served as a USB probe in the bus folder (the default)\n"
    "  --hid                 served as a HID probe in the bus folder\n"
    "  --listen 127.0.0.1:PORT\n"
    "                        served as a network probe on that loopback TCP port; needs no\n"
    "                        bus folder\n"
    "  --product-id N        the product id it reports, decimal or 0x hex (default 0xD001)\n"
    "  --slot N              its place in the USB/HID numbering, 0 to 999 (default 0)\n"
    "  --config PROBE.json   the probe's settings from a file; the options above override it\n"
    "  --control SOCKET      also serves JSON control requests (faults, traces, unplug, ...)\n"
    "                        on a Unix socket at that path\n"
    "  --help                prints this text\n"
    "USB and HID probes are sockets in the bus folder: $KELMORA_PROBE_BUS, else\n"
    "$XDG_RUNTIME_DIR/kelmora-probes when that folder is the user's own, else\n"
    "~/.cache/kelmora-probes-<host name>.\n";

// How long stopping may take once a signal came.
constexpr std::chrono::seconds kStopBound{3};

// Accepts decimal or 0x hex and requires the whole text to be a number: "0x1F" gives 31, while
// "12a", "0x", "-1" and "4294967296" fail. A false result may still have changed value, so callers
// must not use it then.
bool ParseNumber(const std::string& text, std::uint32_t& value) {
    int base = 10;
    std::size_t skip = 0;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        skip = 2;
    }
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data() + skip, end, value, base);
    return ec == std::errc() && ptr == end && skip < text.size();
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "halyard-sim: %s\n", message.c_str());
    // The same exit status as for a usage error; status 1 is kept for a stop that overran its
    // bound.
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Options are only collected in the loop and applied after the configuration file is loaded,
    // so they override it wherever --config stands on the command line.
    ProbeConfig config;
    std::string boardPath, controlPath, configPath, serial, listen;
    bool usb = false, hid = false;
    std::uint32_t productId = 0, slot = 0;
    bool haveProductId = false, haveSlot = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Advances the loop's own index, so the argument it takes is not read again as an option.
        // It takes whatever comes next, even text that starts with dashes.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string text;
        bool ok = true;
        if (arg == "--board") {
            ok = value(boardPath);
        } else if (arg == "--serial") {
            ok = value(serial);
        } else if (arg == "--usb") {
            usb = true;
        } else if (arg == "--hid") {
            hid = true;
        } else if (arg == "--listen") {
            ok = value(listen);
        } else if (arg == "--product-id") {
            ok = value(text) && ParseNumber(text, productId);
            haveProductId = true;
        } else if (arg == "--slot") {
            // The limit also keeps the later cast of slot to int in range.
            ok = value(text) && ParseNumber(text, slot) && slot <= 999;
            haveSlot = true;
        } else if (arg == "--config") {
            ok = value(configPath);
        } else if (arg == "--control") {
            ok = value(controlPath);
        } else if (arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            ok = false;
        }
        if (!ok) {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    // At most one bus may be named. Naming none is fine and keeps the bus from the configuration.
    if (int(usb) + int(hid) + int(!listen.empty()) > 1) {
        return Fail("choose one of --usb, --hid and --listen");
    }

    try {
        if (!configPath.empty()) config = LoadProbeConfig(configPath);
    } catch (const std::exception& e) {
        return Fail(configPath + ": " + e.what());
    }
    // An empty --serial counts as not given and leaves the configured one in place.
    if (!serial.empty()) config.serial = serial;
    // Zero is a possible value for the id and the slot, so separate flags tell whether the options
    // were given.
    if (haveProductId) config.productId = productId;
    if (haveSlot) config.slot = static_cast<int>(slot);
    if (hid) config.bus = ProbeBusKind::Hid;
    if (usb) config.bus = ProbeBusKind::Usb;
    if (!listen.empty()) {
        const std::string prefix = "127.0.0.1:";
        std::uint32_t port = 0;
        if (listen.rfind(prefix, 0) != 0 || !ParseNumber(listen.substr(prefix.size()), port) ||
            port > 65535) {
            return Fail("--listen takes 127.0.0.1:PORT");
        }
        config.bus = ProbeBusKind::Network;
        config.answersToSender = true;
        config.tcpPort = static_cast<std::uint16_t>(port);
    }
    // Tested after file and options are merged, so a serial from the configuration file is held to
    // the same limit.
    if (config.serial.empty() || config.serial.size() > 15) {
        return Fail("--serial takes 1 to 15 characters");
    }

    // Signals are taken by sigwait below, not by a handler.
    sigset_t signals;
    // Blocked before the server exists, because threads inherit the mask of the thread that starts
    // them. A thread with these signals unblocked could receive one, and its default action would
    // end the process without the orderly stop below.
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    try {
        SimServer::BoardControl boardControl;
        std::shared_ptr<CSimBoard> board;
        if (!boardPath.empty()) {
            // Without --board both the board and its control stay empty and are passed on like
            // that.
            board = LoadBoardFile(boardPath);
            boardControl = BoardControlFor(board);
        }
        SimServer server(probebus::BusFolder());
        const int index = server.AddProbe(config, board, boardControl);
        if (!controlPath.empty()) server.ServeControl(controlPath);
        if (config.bus == ProbeBusKind::Network) {
            // The port is asked from the server rather than taken from the option.
            std::printf("halyard-sim: %s on 127.0.0.1:%u\n", config.serial.c_str(),
                        static_cast<unsigned>(server.TcpPort(index)));
        } else {
            std::printf("halyard-sim: %s at %s\n", config.serial.c_str(),
                        server.SocketPath(index).c_str());
        }
        // Output to a pipe is buffered, and sigwait blocks next; without the flush a program
        // waiting for this line might not see it until the end.
        std::fflush(stdout);
        int signal = 0;
        sigwait(&signals, &signal);
        // Whatever a thread of the probe is doing, the process ends within the bound.
        std::promise<void> stopped;
        std::future<void> done = stopped.get_future();
        // Stop runs on its own thread so that this one can give up waiting. The promise reports
        // its end, since a thread cannot be joined with a time limit.
        std::thread stopping([&] {
            server.Stop();
            stopped.set_value();
        });
        if (done.wait_for(kStopBound) != std::future_status::ready) {
            std::fprintf(stderr, "halyard-sim: not stopped within %d s, ending at once\n",
                         static_cast<int>(kStopBound.count()));
            // Leaves without running destructors. A plain return would destroy the still joinable
            // thread, which calls std::terminate, and would tear down the server while Stop is
            // using it.
            std::_Exit(1);
        }
        // Stop has finished by now, but the thread must be joined before the promise and the
        // server it refers to go out of scope.
        stopping.join();
    } catch (const std::exception& e) {
        // Failures to load the board or set up the server end here, with the message on stderr.
        return Fail(e.what());
    }
    return 0;
}
