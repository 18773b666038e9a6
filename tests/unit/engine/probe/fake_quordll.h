#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/probe/byte_order.h"
#include "engine/probe/quor_library.h"

// A scripted quordll: records every call with a copy of its packet and answers from
// responders keyed by command word (and sub-command for 0x5F, request code for 0x8C).
class FakeQuordll : public IQuorLibrary {
public:
    struct Call {
        std::string fn;  // "Type1", "Type3_1", "Type3_2", "Type3_3"
        std::vector<std::uint8_t> packet;
        int sndLen = 0, rcvLen = 0;
        std::size_t offset = 0;  // of the packet in the command buffer
        std::uint16_t Word() const { return packet.size() >= 2 ? GetU16(packet.data(), 0) : 0; }
        std::uint32_t Sub() const;
        std::string Name() const;  // "5F/1D", "8C/31", "FE", "80", ...
    };
    // Writes the answer over the packet (rcvLen bytes are zeroed first) and returns the
    // library's result; the default answers status 0.
    using Responder = std::function<int(const Call&, std::uint8_t* answer)>;

    FakeQuordll();

    static std::uint64_t Key(std::uint16_t word, std::uint32_t sub = 0) {
        return (static_cast<std::uint64_t>(word) << 32) | sub;
    }
    void On(std::uint16_t word, Responder r) { responders[Key(word)] = std::move(r); }
    void On(std::uint16_t word, std::uint32_t sub, Responder r) {
        responders[Key(word, sub)] = std::move(r);
    }
    // Answers a command with a fixed status.
    static Responder Status(std::uint16_t status);

    // Names of the packets sent, in order ("5F/1D", "8C/11", "80", "1", "0", ...).
    std::vector<std::string> Trace() const;
    std::size_t Count(const std::string& name) const;
    std::vector<Call> CallsNamed(const std::string& name) const;
    void ClearCalls() { calls.clear(); }

    int Open(int kind) override;
    int Close() override { return 0; }
    int Sel(int kind) override;
    int GetBlf(std::uint8_t** out) override;
    int RelBlf() override;
    int AcreQuorId(int* id) override;
    int DelQuorId() override;
    int SelQuorId(int id) override;
    int Type1(std::uint8_t* buf, int sndLen, int rcvLen) override;
    int Type3_1(std::uint8_t* buf, int sndLen) override { return Run("Type3_1", buf, sndLen, 16); }
    int Type3_2(std::uint8_t* buf, int sndLen) override { return Run("Type3_2", buf, sndLen, 16); }
    int Type3_3(std::uint8_t* buf, int sndLen) override { return Run("Type3_3", buf, sndLen, 16); }
    int RefStat(int* state, int* sent, int* received) override;
    int Cancel() override;
    int EntryCallBackEmptyAns(VoidCallback fn) override {
        emptyAnswerCallback = fn;
        return 0;
    }
    bool SelConnectNo(int n) override;
    std::uint32_t GetProductId(int n) override;

    std::uint8_t* Buffer() { return storage.data() + 14; }

    std::array<std::uint8_t, 14 + 4352> storage{};
    std::map<std::uint64_t, Responder> responders;
    std::vector<Call> calls;
    std::vector<std::uint32_t> productIds;  // per connection number
    std::vector<int> acquireResults;        // per AcreQuorId call, then 0
    std::vector<std::string> events;        // Sel, SelConnectNo, AcreQuorId, DelQuorId, ...
    int selectedConnection = -1;
    int quorId = 0;
    int selResult = 0;
    int cancels = 0;
    VoidCallback emptyAnswerCallback = nullptr;
    // RefStat answers, taken in order (the last one repeats); guarded for the watch thread.
    std::mutex statMutex;
    std::vector<std::array<int, 3>> stats{{0, 0, 0}};
    std::size_t statIndex = 0;
    int refStatCalls = 0;

private:
    int Run(const char* fn, std::uint8_t* buf, int sndLen, int rcvLen);
};
