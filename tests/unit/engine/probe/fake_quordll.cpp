/*
 * Plays the probe library for tests. Type1 and the Type3 calls all go through Run, which logs the
 * packet, clears the answer area and lets the matching responder write the reply into the same
 * buffer. Tests read the packet log back by name, while opening, selection and id calls go to a
 * separate event list.
 */
#include "fake_quordll.h"

#include <algorithm>
#include <cstring>

#include "base/strings.h"

// The sub-command follows the command word. A packet too short to hold it gives 0, as does a
// command without one.
std::uint32_t FakeQuordll::Call::Sub() const {
    const std::uint16_t w = Word();
    if (w == 0x5F && packet.size() >= 6) return GetU32(packet.data(), 2);
    if (w == 0x8C && packet.size() >= 4) return GetU16(packet.data(), 2);
    return 0;
}

std::string FakeQuordll::Call::Name() const {
    const std::uint16_t w = Word();
    if (w == 0x5F || w == 0x8C) return Format("%X/%X", w, Sub());
    return Format("%X", w);
}

FakeQuordll::FakeQuordll() = default;

// The status goes both into the answer and into the result, except that 0 to 2 return 0: status 1
// returns 0, 0x3035 returns 0x3035.
FakeQuordll::Responder FakeQuordll::Status(std::uint16_t status) {
    return [status](const Call&, std::uint8_t* answer) {
        PutU16(answer, 0, status);
        return status <= 2 ? 0 : static_cast<int>(status);
    };
}

std::vector<std::string> FakeQuordll::Trace() const {
    std::vector<std::string> names;
    for (const auto& c : calls) names.push_back(c.Name());
    return names;
}

std::size_t FakeQuordll::Count(const std::string& name) const {
    const auto t = Trace();
    return static_cast<std::size_t>(std::count(t.begin(), t.end(), name));
}

std::vector<FakeQuordll::Call> FakeQuordll::CallsNamed(const std::string& name) const {
    std::vector<Call> out;
    for (const auto& c : calls)
        if (c.Name() == name) out.push_back(c);
    return out;
}

int FakeQuordll::Open(int kind) {
    events.push_back(Format("Open(%d)", kind));
    return 0;
}

int FakeQuordll::Sel(int kind) {
    events.push_back(Format("Sel(%d)", kind));
    return selResult;
}

int FakeQuordll::GetBlf(std::uint8_t** out) {
    *out = Buffer();
    return 0;
}

int FakeQuordll::RelBlf() { return 0; }

int FakeQuordll::AcreQuorId(int* id) {
    int r = 0;
    if (!acquireResults.empty()) {
        r = acquireResults.front();
        acquireResults.erase(acquireResults.begin());
    }
    events.push_back(Format("AcreQuorId@%d=%d", selectedConnection, r));
    // A scripted failure leaves *id and quorId alone, so the first successful call hands out 1.
    if (r == 0) *id = ++quorId;
    return r;
}

int FakeQuordll::DelQuorId() {
    events.push_back("DelQuorId");
    return 0;
}

int FakeQuordll::SelQuorId(int id) {
    events.push_back(Format("SelQuorId(%d)", id));
    return 0;
}

int FakeQuordll::Type1(std::uint8_t* buf, int sndLen, int rcvLen) {
    return Run("Type1", buf, sndLen, rcvLen);
}

int FakeQuordll::Run(const char* fn, std::uint8_t* buf, int sndLen, int rcvLen) {
    Call call;
    call.fn = fn;
    // The packet is copied before the memset below, because the answer overwrites it in place.
    call.packet.assign(buf, buf + sndLen);
    call.sndLen = sndLen;
    call.rcvLen = rcvLen;
    call.offset = static_cast<std::size_t>(buf - Buffer());
    calls.push_back(call);
    std::memset(buf, 0, static_cast<std::size_t>(rcvLen));
    auto it = responders.find(Key(call.Word(), call.Sub()));
    // Without a responder for the exact sub-command, one registered for the word alone answers.
    if (it == responders.end()) it = responders.find(Key(call.Word()));
    if (it == responders.end()) return 0;
    return it->second(call, buf);
}

int FakeQuordll::RefStat(int* state, int* sent, int* received) {
    std::lock_guard lock(statMutex);
    ++refStatCalls;
    // stats must hold at least one entry. The index stops at size(), and min() then keeps picking
    // the last one.
    const auto& s = stats[std::min(statIndex, stats.size() - 1)];
    if (statIndex < stats.size()) ++statIndex;
    *state = s[0];
    *sent = s[1];
    *received = s[2];
    return 0;
}

int FakeQuordll::Cancel() {
    ++cancels;
    return 0;
}

bool FakeQuordll::SelConnectNo(int n) {
    // Logged before the range check, so refused selections show up in events too.
    events.push_back(Format("SelConnectNo(%d)", n));
    if (n < 0 || static_cast<std::size_t>(n) >= productIds.size()) return false;
    selectedConnection = n;
    return true;
}

std::uint32_t FakeQuordll::GetProductId(int n) {
    if (n < 0 || static_cast<std::size_t>(n) >= productIds.size()) return 0;
    return productIds[n];
}
