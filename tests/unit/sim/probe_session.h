#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/probe.h"
#include "support/sim/sim_fixture.h"
#include "transports/bus.h"

// One connection to a probe in this process, without sockets: framed commands in, answer
// pieces out.
class ProbeSession {
public:
    explicit ProbeSession(SimProbe& probe, std::uint8_t instance = 1)
        : m_probe(probe), m_connection(probe.Attach(0)), m_instance(instance) {}
    ~ProbeSession() { m_probe.Detach(m_connection); }

    std::uint16_t quorId = 0;

    bool Send(const std::vector<std::uint8_t>& data, std::uint16_t kind = 0) {
        return m_probe.Write(m_connection, FramedCommand(m_instance, kind, quorId, data));
    }
    // The next answer packet within waitMs, nothing when none came.
    std::optional<std::vector<std::uint8_t>> Packet(int waitMs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        std::vector<std::uint8_t> out;
        do {
            if (!m_probe.Read(m_connection, 4352, 20, out)) return std::nullopt;
            if (!out.empty()) return out;
        } while (std::chrono::steady_clock::now() < deadline);
        return std::nullopt;
    }
    // The piece of the next answer (status first); empty when none came within waitMs.
    std::vector<std::uint8_t> Piece(int waitMs = 1000) {
        const auto packet = Packet(waitMs);
        if (!packet || packet->size() < 14) return {};
        return {packet->begin() + 14, packet->end()};
    }
    std::vector<std::uint8_t> Exchange(const std::vector<std::uint8_t>& data) {
        return Send(data) ? Piece() : std::vector<std::uint8_t>{};
    }
    std::uint16_t Acquire() {
        const std::uint16_t saved = quorId;
        quorId = 0;
        const auto piece = Exchange({0x8A, 0});
        quorId = piece.size() >= 4 ? probebus::Get16(&piece[2]) : saved;
        return quorId;
    }
    int Connection() const { return m_connection; }

private:
    SimProbe& m_probe;
    int m_connection;
    std::uint8_t m_instance;
};

inline std::uint16_t StatusOf(const std::vector<std::uint8_t>& piece) {
    return piece.size() >= 2 ? probebus::Get16(piece.data()) : 0xEEEE;
}

// A short command (0x5F) of 22 bytes.
inline std::vector<std::uint8_t> ShortCommand(std::uint32_t sub, std::uint32_t p1 = 0,
                                              std::uint32_t p2 = 0) {
    std::vector<std::uint8_t> d(22, 0);
    probebus::Put16(&d[0], 0x5F);
    probebus::Put32(&d[2], sub);
    probebus::Put32(&d[6], p1);
    probebus::Put32(&d[10], p2);
    return d;
}

// A 0x8C family request of 14 bytes: sub-code and words w1..w5.
inline std::vector<std::uint8_t> Family(std::uint8_t sub, std::uint16_t w1 = 0,
                                        std::uint16_t w3 = 0, std::uint16_t w5 = 0) {
    std::vector<std::uint8_t> d(14, 0);
    probebus::Put16(&d[0], 0x8C);
    d[2] = sub;
    probebus::Put16(&d[4], w1);
    probebus::Put16(&d[8], w3);
    probebus::Put16(&d[12], w5);
    return d;
}
