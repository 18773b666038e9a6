// kelmora-demo: a simulated probe with the demo board, scanned end to end through the USB
// stand-in: chain length, device count and IDCODEs.
#include <dlfcn.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/files.h"
#include "engine/probe/scan_program.h"
#include "sim/board_file.h"
#include "sim/server.h"
#include "transports/bus.h"

namespace {

struct Usb {
    void* lib = nullptr;
    std::uint32_t (*getProductId)(int) = nullptr;
    int (*select)(int) = nullptr;
    int (*send)(int, const std::uint8_t*) = nullptr;
    int (*receive)(std::uint16_t*, std::uint8_t*) = nullptr;

    bool Load() {
        lib = dlopen((ProgramFolder() / "libquorusb.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!lib) return false;
        getProductId = reinterpret_cast<decltype(getProductId)>(dlsym(lib, "QUORUSB_GetProductId"));
        select = reinterpret_cast<decltype(select)>(dlsym(lib, "QUORUSB_SelConnectNo"));
        send = reinterpret_cast<decltype(send)>(dlsym(lib, "QUORUSB_SndToEcp"));
        receive = reinterpret_cast<decltype(receive)>(dlsym(lib, "QUORUSB_RcvFromEcp"));
        return getProductId && select && send && receive;
    }

    // Sends one framed command and returns its answer piece (status first); empty on failure.
    std::vector<std::uint8_t> Exchange(std::uint16_t quorId, const std::vector<std::uint8_t>& data) {
        std::vector<std::uint8_t> packet(14 + data.size(), 0);
        packet[2] = 1;
        packet[3] = 1;
        probebus::Put16(&packet[10], quorId);
        probebus::Put16(&packet[12], static_cast<std::uint32_t>(data.size()));
        std::copy(data.begin(), data.end(), packet.begin() + 14);
        if (send(static_cast<int>(packet.size()), packet.data()) != 1) return {};
        std::vector<std::uint8_t> answer(probebus::kMaxPacket);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < deadline) {
            std::uint16_t length = static_cast<std::uint16_t>(answer.size());
            if (receive(&length, answer.data()) != 1) return {};
            if (length >= 16) return {answer.begin() + 14, answer.begin() + length};
        }
        return {};
    }
};

std::vector<std::uint32_t> Words(std::size_t zeros, std::size_t ones) {
    std::vector<std::uint32_t> words((zeros + ones + 31) / 32, 0);
    for (std::size_t i = zeros; i < zeros + ones; ++i) words[i / 32] |= 1u << (i % 32);
    return words;
}

bool Bit(const std::vector<std::uint32_t>& bits, std::size_t i) {
    return (bits[i / 32] >> (i % 32)) & 1u;
}

// Runs one scan; the captured bits of its data (or instruction) register.
std::vector<std::uint32_t> Scan(Usb& usb, std::uint16_t quorId, ScanKind kind,
                                const std::vector<std::uint32_t>& in, std::uint32_t bits,
                                bool reset) {
    ScanRequest request;
    request.kind = kind;
    request.reset = reset;
    if (kind == ScanKind::Ir) {
        request.ir = in.data();
        request.irBits = bits;
    } else {
        request.dr = in.data();
        request.drBits = bits;
    }
    const ScanProgram program = BuildScanProgram(request);
    std::vector<std::uint8_t> packet(program.PacketBytes());
    WriteScanPacket(program, packet.data(), packet.size());
    const auto answer = usb.Exchange(quorId, packet);
    std::vector<std::uint32_t> out((bits + 31) / 32, 0);
    if (answer.size() < program.AnswerBytes() || probebus::Get16(answer.data()) != 0) return {};
    ReadCapturedBits(answer.data(), answer.size(),
                     kind == ScanKind::Ir ? program.firstIrBit : program.firstDrBit, bits,
                     out.data());
    return out;
}

// The first set bit at or after from, or -1.
long FirstOne(const std::vector<std::uint32_t>& bits, std::size_t from, std::size_t end) {
    for (std::size_t i = from; i < end; ++i) {
        if (Bit(bits, i)) return static_cast<long>(i);
    }
    return -1;
}

int Fail(const char* what) {
    std::fprintf(stderr, "kelmora-demo: %s\n", what);
    return 1;
}

}  // namespace

int main() {
    const auto boardFile = ProgramFolder() / "demo" / "demo-board.json";
    std::string folder = (std::filesystem::temp_directory_path() / "kelmora-demo-XXXXXX").string();
    if (!mkdtemp(folder.data())) return Fail("cannot make a bus folder");
    setenv("KELMORA_PROBE_BUS", folder.c_str(), 1);
    int result = 0;
    try {
        SimServer server(folder);
        const auto board = LoadBoardFile(boardFile);
        ProbeConfig config;
        config.serial = "DEMO0001";
        server.AddProbe(config, board, BoardControlFor(board));
        std::printf("Simulated probe %s with the board %s\n", config.serial.c_str(),
                    boardFile.filename().c_str());

        Usb usb;
        if (!usb.Load()) throw std::runtime_error("the USB stand-in is not beside the demo");
        std::printf("USB probe 0: product id 0x%04X\n", usb.getProductId(0) & 0xFFFF);
        if (usb.select(0) != 1) throw std::runtime_error("cannot select probe 0");
        const auto acquired = usb.Exchange(0, {0x8A, 0});
        if (acquired.size() < 4) throw std::runtime_error("no QuorId");
        const std::uint16_t quorId = probebus::Get16(&acquired[2]);

        // Test-logic reset into Run-Test/Idle (short command 0x2C).
        std::vector<std::uint8_t> reset(18, 0);
        probebus::Put16(&reset[0], 0x5F);
        probebus::Put32(&reset[2], 0x2C);
        probebus::Put32(&reset[6], 6);
        probebus::Put32(&reset[10], 0x1F);
        usb.Exchange(quorId, reset);

        // Zeros then ones through every instruction register: the ones come out late by the
        // total length; then BYPASS everywhere and the same through the data registers.
        constexpr std::size_t kMarker = 1024;
        auto ir = Scan(usb, quorId, ScanKind::Ir, Words(kMarker, kMarker), 2 * kMarker, false);
        auto dr = Scan(usb, quorId, ScanKind::Dr, Words(64, 64), 128, false);
        if (ir.empty() || dr.empty()) throw std::runtime_error("a scan failed");
        const long irTotal = FirstOne(ir, kMarker, 2 * kMarker) - static_cast<long>(kMarker);
        const long devices = FirstOne(dr, 64, 128) - 64;
        if (irTotal < 0 || devices <= 0) throw std::runtime_error("the chain is open");
        std::printf("Chain: %ld devices, instruction registers %ld bits in all\n", devices, irTotal);

        // After a reset every device offers its IDCODE (or BYPASS, a single 0).
        const auto count = static_cast<std::uint32_t>(32 * devices);
        const auto ids =
            Scan(usb, quorId, ScanKind::Dr, std::vector<std::uint32_t>(devices, ~0u), count, true);
        if (ids.empty()) throw std::runtime_error("the IDCODE scan failed");
        std::size_t pos = 0;
        for (long d = 0; d < devices && pos < count; ++d) {
            if (!Bit(ids, pos)) {
                std::printf("  device %ld (from TDO): no IDCODE\n", d);
                ++pos;
                continue;
            }
            std::uint32_t id = 0;
            for (int b = 0; b < 32 && pos < count; ++b, ++pos) id |= Bit(ids, pos) << b;
            std::printf("  device %ld (from TDO): IDCODE 0x%08X\n", d, id);
        }
        usb.Exchange(quorId, {0x8B, 0});
    } catch (const std::exception& e) {
        result = Fail(e.what());
    }
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return result;
}
