#pragma once

#include <cstdint>

namespace quordll {

class QuorIdGate;

// The bridge endpoint of a handle, client side (transport kind 14) and server side. Until
// bridges are built no bridge connects: every client operation fails.
class QuorBrdg {
public:
    explicit QuorBrdg(QuorIdGate& gate) : m_gate(gate) {}

    int OpenServer(const char* name) { (void)name; return 0xFFFF; }
    int CloseServer(const char* name) { (void)name; return 0xFFFF; }
    int SetNameForClient(const char* name) { (void)name; return 0xFFFF; }
    int ChkAliveForClient() { return 0xFFFF; }
    void DisconnectClient() {}

    int EnterGate(int instanceId, std::uint16_t quorId) { (void)instanceId, (void)quorId; return 0xFFFF; }
    int LeaveGate(int instanceId, std::uint16_t quorId) { (void)instanceId, (void)quorId; return 0xFFFF; }
    int Send(int len, const std::uint8_t* packet) { (void)len, (void)packet; return 0xFFFF; }
    int Receive(int instanceId, std::uint16_t quorId, std::uint16_t* len, std::uint8_t* buf)
    {
        (void)instanceId, (void)quorId, (void)len, (void)buf;
        return 0xFFFF;
    }
    int Cancel(int instanceId, std::uint16_t quorId) { (void)instanceId, (void)quorId; return 0xFFFF; }

private:
    [[maybe_unused]] QuorIdGate& m_gate;
};

}  // namespace quordll
