// Short commands (0x5F), the QuorId table (0x8C) and the program start.
#include <cstring>

#include "engine/probe/byte_order.h"
#include "engine/probe/communicator.h"
#include "base/probe_commands.h"

namespace {

using probe_commands::kShortCommand;
constexpr std::size_t kShortBytes = 22;
using probe_commands::kQuorIdTable;
constexpr std::uint32_t kQuorIdAnswerBytes = 70;
// Two bytes of command word plus the six 16-bit request words: 2 + 6 * 2 = 14.
constexpr int kQuorIdQueryBytes = 14;
// WaitQuorIdReady pauses 100 ms after each query that does not end the wait, so 52 queries mean
// about 5.2 s of pauses before it gives up.
constexpr int kReadyQueries = 52;

}  // namespace

// Builds the record at the buffer's cursor and calls Type1 itself, bypassing Send and
// m_answerLength. It takes no busy flag: most callers wrap it in Guarded, while GetSerialNumber
// does not, which lets EnumerateProbes call it inside its own BusyScope.
int CQUORCommunicator::Direct(std::uint32_t sub, std::uint32_t p1, std::uint32_t p2, int sndLen,
                              int rcvLen, std::uint32_t* out6, std::uint32_t* out10) {
    // A cursor at kSize - 22 still fits the record exactly; one byte further would run past the
    // end, so the record goes to offset 2 instead.
    if (m_buffer.Cursor() + kShortBytes > CommandBuffer::kSize) m_buffer.SetCursor(2);
    std::uint8_t* p = m_buffer.CursorPtr();
    std::memset(p, 0, kShortBytes);
    PutU16(p, 0, kShortCommand);
    PutU32(p, 2, sub);
    PutU32(p, 6, p1);
    PutU32(p, 10, p2);
    // Observe gets the library's raw result, before a cancel is turned into the link's own code
    // below.
    const int r = Observe(m_library.Type1(p, sndLen, rcvLen));
    // The answer has replaced the request in place, so the values are read from where p1 and p2
    // were written. On failure the outputs keep their old contents.
    if (r == 0) {
        if (out6 != nullptr) *out6 = GetU32(p, 6);
        if (out10 != nullptr) *out10 = GetU32(p, 10);
    }
    // The library's result as it is, but a cancel is the link's cancel code, as on the Send
    // path.
    return r == static_cast<int>(kQuorCancelled) ? probe_code::kCommandCancelled : r;
}

// The Send-path short commands ask for their 22-byte answer: the answer length field may
// still hold another command's length.
int CQUORCommunicator::SendShort(std::uint32_t sub, std::uint32_t p1, int sndLen) {
    std::uint8_t* p = m_buffer.Data();
    std::memset(p, 0, kShortBytes);
    PutU16(p, 0, kShortCommand);
    PutU32(p, 2, sub);
    PutU32(p, 6, p1);
    m_answerLength = kShortBytes;
    return Send(sndLen);
}

int CQUORCommunicator::GetSerialNumber(char (&out)[KVDL2FORMAT::kSerialBytes]) {
    const int r = Direct(0xE4, 0, 0, 8, 22, nullptr, nullptr);
    if (r != 0) return r;
    // Fetched after the call, because Direct may have moved the cursor.
    const std::uint8_t* text = m_buffer.CursorPtr() + 6;
    // An empty serial number counts as success and leaves out untouched.
    if (text[0] == 0) return 0;
    // The text ends at its first zero byte within the 16 answer bytes from offset 6.
    std::size_t n = 0;
    while (n < 16 && text[n] != 0) ++n;
    // A text that leaves no room for a terminator is not cut short: out is made to read as empty
    // and the call still succeeds.
    if (n >= KVDL2FORMAT::kSerialBytes) {
        std::memset(out, 0, 4);
        return 0;
    }
    // No terminator is copied, so the caller passes a zeroed array, as EnumerateProbes does.
    std::memcpy(out, text, n);
    return 0;
}

// index works both ways: it goes out as the first parameter and is replaced by the answer's second
// value. When the command fails, neither index nor value changes.
int CQUORCommunicator::GetClockChoice(std::uint32_t* index, std::uint32_t* value) {
    return Guarded([&] {
        std::uint32_t v = 0, next = 0;
        const int r = Direct(0x05, *index, 0, 22, 22, &v, &next);
        if (r == 0) {
            *value = v;
            *index = next;
        }
        return r;
    });
}

int CQUORCommunicator::SetJtagOption0E(std::uint32_t v) {
    return Guarded([&] { return Direct(0x0E, v, 0, 22, 22, nullptr, nullptr); });
}
int CQUORCommunicator::JtagCommand18() {
    return Guarded([&] { return Direct(0x18, 0, 0, 22, 22, nullptr, nullptr); });
}
int CQUORCommunicator::JtagCommand19() {
    return Guarded([&] { return Direct(0x19, 0, 0, 22, 22, nullptr, nullptr); });
}
int CQUORCommunicator::JtagCommand1C() {
    return Guarded([&] { return Direct(0x1C, 0, 0, 22, 22, nullptr, nullptr); });
}
int CQUORCommunicator::JtagCommand2B() {
    return Guarded([&] { return Direct(0x2B, 0, 0, 22, 22, nullptr, nullptr); });
}
int CQUORCommunicator::SetJtagOption3D(std::uint32_t v) {
    return Guarded([&] { return Direct(0x3D, v, 0, 22, 22, nullptr, nullptr); });
}
int CQUORCommunicator::SetForcedOutput(std::uint32_t v) {
    return Guarded([&] { return Direct(0xF7, v, 0, 22, 22, nullptr, nullptr); });
}
int CQUORCommunicator::SetAtomMode(std::uint32_t on) {
    return Guarded([&] { return Direct(0x16A, on, 0, 22, 22, nullptr, nullptr); });
}

int CQUORCommunicator::GetAtomMode(std::uint32_t* v) {
    return Guarded([&] { return Direct(0x16B, 0, 0, 22, 22, v, nullptr); });
}

int CQUORCommunicator::GetForcedOutput(std::uint32_t* v) {
    // Six bytes carry just the command word and sub-code; the 10 answer bytes end with the 32-bit
    // value at offset 6.
    return Guarded([&] { return Direct(0x88, 0, 0, 6, 10, v, nullptr); });
}

int CQUORCommunicator::ReadRomInfo(std::uint32_t program, std::uint32_t item, std::uint32_t* a,
                                   std::uint32_t* b) {
    return Direct(0x171, program, item, 22, 22, a, b);
}

int CQUORCommunicator::UseRomProgram() { return Direct(0x172, 0, 0, 6, 4, nullptr, nullptr); }

int CQUORCommunicator::SetJtagClock(const std::uint32_t* hz) {
    return Guarded([&] { return SendShort(0x1D, *hz, 22); });
}

int CQUORCommunicator::SelectProduct(std::uint32_t id) {
    return Guarded([&] { return SendShort(0xF2, id, 22); });
}

int CQUORCommunicator::SetScanMode(const bool* on) {
    return Guarded([&] { return SendShort(0x175, *on ? 1 : 0, 22); });
}

int CQUORCommunicator::ResetTap() {
    return Guarded([&] {
        std::memset(m_buffer.Data(), 0, CommandBuffer::kSize);
        std::uint8_t* p = m_buffer.Data();
        PutU16(p, 0, kShortCommand);
        PutU32(p, 2, 0x2C);
        PutU32(p, 6, 6);     // clocks
        PutU32(p, 10, 0x1F); // TMS 1,1,1,1,1,0: Test-Logic-Reset, then Run-Test/Idle
        m_answerLength = kShortBytes;
        // The 14 bytes written above plus four zero bytes at offsets 14 to 17, which the clearing
        // of the buffer provides.
        return Send(18);
    });
}

// Does not take the busy flag itself, so callers run it inside Guarded, together with any reading
// of the answer from the shared buffer.
int CQUORCommunicator::SendWordCommand(std::uint16_t word, std::uint32_t answerLength) {
    PutU16(m_buffer.Data(), 0, word);
    m_answerLength = answerLength;
    return Send(2);
}

int CQUORCommunicator::StartProgram() {
    return Guarded([&] { return SendWordCommand(probe_commands::kProgramStart, 4); });
}

// record is request and answer in one: success overwrites it with the probe's reply, failure
// leaves the request in it.
int CQUORCommunicator::QueryQuorId(CQUOR2TesselQUORID& record) {
    return Guarded([&] {
        PutU16(m_buffer.Data(), 0, kQuorIdTable);
        record.PutToBuffer(m_buffer, 2);
        m_answerLength = kQuorIdAnswerBytes;
        const int r = Send(kQuorIdQueryBytes);
        if (r == 0) record.GetFromBuffer(m_buffer, 2);
        return r;
    });
}

int CQUORCommunicator::Request(std::uint16_t code) {
    CQUOR2TesselQUORID record(code, 0, 0, 0, 0, 0);
    return QueryQuorId(record);
}

// 0 stands for a failed query as well as for an answer other than 1 or 2, so a caller cannot tell
// these apart.
int CQUORCommunicator::GetProgramState() {
    CQUOR2TesselQUORID record(0x11, 1, 0, 0, 0, 0);
    if (QueryQuorId(record) != 0) return 0;
    return record.a0 == 1 || record.a0 == 2 ? record.a0 : 0;
}

int CQUORCommunicator::WaitQuorIdReady() {
    for (int queries = 1;; ++queries) {
        // Built anew each round, since a successful query overwrites it with the answer.
        CQUOR2TesselQUORID record(0x11, 1, 0, 0, 0, 0);
        const int r = QueryQuorId(record);
        if (r == 0 && record.a1 == 1) return 0;
        // A cancel ends the wait at once; other failures are retried like an answer that is not
        // ready yet.
        if (r == probe_code::kCommandCancelled) return r;
        Pause(std::chrono::milliseconds(100));
        if (queries == kReadyQueries) return probe_code::kLibraryBusy;
    }
}
