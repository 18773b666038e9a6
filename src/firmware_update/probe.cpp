/*
 * Encodes the probe's commands as little-endian packets and decodes the answers. Every request
 * here ends in Command, which makes one link transaction; the service calls go through Service4,
 * and the memory writes through WriteChunks. Transfers are split into chunks because one
 * transaction has a fixed buffer. Storage items are not reached directly: their bytes pass through
 * a buffer in probe memory, which has to be opened, filled, used and closed in that order. No
 * state is kept between calls beyond the link reference.
 */
#include "firmware_update/probe.h"

#include <algorithm>
#include <cstring>

#include "firmware_update/bytes.h"

namespace rivetta {

namespace {

constexpr std::size_t kBuffer = 4352;
// Table ids read at most: a probe that never ends its list is not followed for ever.
constexpr std::size_t kMaxTableIds = 4096;
constexpr std::uint32_t kMaxRegion = 0x100000;
constexpr std::uint32_t kTableKey = 0x10000;

}  // namespace

int Probe::Command(std::uint16_t code, std::span<const std::uint8_t> send,
                   std::span<std::uint8_t> receive) {
    // Both directions share one buffer, with two bytes taken by the code going out and the status
    // coming back. Anything larger is refused before the probe sees it.
    if (send.size() + 2 > kBuffer || receive.size() + 2 > kBuffer)
        return kUnbound;
    alignas(4) std::uint8_t buffer[kBuffer] = {};
    Put16(buffer, code);
    if (!send.empty())
        std::memcpy(buffer + 2, send.data(), send.size());
    // The link is offered room for at least 16 bytes, even when the caller wants no answer.
    const int capacity = static_cast<int>(std::max<std::size_t>(receive.size() + 2, 16));
    const int status = m_link.Transaction(buffer, static_cast<int>(send.size() + 2), capacity);
    if (status == kUnbound)
        return status;
    // Done before the status is judged, so a caller that ignores the status may be reading the
    // answer of a failed command.
    if (!receive.empty())
        std::memcpy(receive.data(), buffer + 2, receive.size());
    return status;
}

// Sends the service number and four words, 20 bytes in all. The results start at offset 4 of the
// answer, after a first word that is not passed on. On failure results keeps its old content.
int Probe::Service4(std::uint32_t service, const std::array<std::uint32_t, 4>& arguments,
                    std::array<std::uint32_t, 4>* results) {
    std::uint8_t send[20];
    Put32(send, service);
    for (int i = 0; i < 4; ++i) Put32(send + 4 + 4 * i, arguments[static_cast<std::size_t>(i)]);
    std::uint8_t answer[20] = {};
    const int status = Command(0x5F, send, answer);
    if (status == 0 && results) {
        for (int i = 0; i < 4; ++i)
            (*results)[static_cast<std::size_t>(i)] = Get32(answer + 4 + 4 * i);
    }
    return status;
}

int Probe::Service(std::uint32_t service, std::uint32_t argument, std::uint32_t* result) {
    std::array<std::uint32_t, 4> r{};
    const int status = Service4(service, {argument, 0, 0, 0}, &r);
    if (status == 0 && result)
        *result = r[0];
    return status;
}

int Probe::ServiceBytes(std::uint32_t service, const std::array<std::uint32_t, 4>& arguments,
                        std::uint8_t (&out)[16]) {
    std::array<std::uint32_t, 4> r{};
    const int status = Service4(service, arguments, &r);
    if (status == 0) {
        // Writing the words back as little-endian restores the byte order in which the probe sent
        // them, whatever the host's own order is.
        for (int i = 0; i < 4; ++i) Put32(out + 4 * i, r[static_cast<std::size_t>(i)]);
    }
    return status;
}

int Probe::ReadMemory(std::uint32_t address, std::uint32_t length, std::vector<std::uint8_t>& out) {
    out.clear();
    // Each answer holds a 16-bit count followed by the data.
    std::vector<std::uint8_t> answer(2 + kChunk);
    while (out.size() < length) {
        // A read of 10000 bytes asks for 4096, 4096 and 1808 if each request is answered in full.
        // After a short answer the next request continues where the data stopped, because address
        // and out grow by the count received. After a failure out still holds the earlier chunks.
        const auto n =
            static_cast<std::uint32_t>(std::min<std::size_t>(kChunk, length - out.size()));
        std::uint8_t send[16] = {};
        Put32(send + 4, address);
        Put32(send + 12, n);
        const int status = Command(0x81, send, {answer.data(), 2 + std::size_t{n}});
        if (status != 0)
            return status;
        const std::uint16_t count = Get16(answer.data());
        if (count == 0)
            break;
        // A count beyond what was asked would run past the answer.
        if (count > n)
            return kUnbound;
        out.insert(out.end(), answer.begin() + 2, answer.begin() + 2 + count);
        address += count;
    }
    return 0;
}

bool Probe::ReadExactly(std::uint32_t address, std::uint32_t length,
                        std::vector<std::uint8_t>& out) {
    // A status of 0 alone is not enough, since an early end of the data also returns 0.
    return ReadMemory(address, length, out) == 0 && out.size() == length;
}

// Shared by the two write commands, which differ only in code and header layout: head is the
// header's size, addressAt and lengthAt are the offsets of its two fields. Writing 5000 bytes to
// 0x1000 sends 4096 to 0x1000 and 904 to 0x2000. It stops at the first failure, with the earlier
// chunks already written. Empty input sends nothing and returns 0.
int Probe::WriteChunks(std::uint16_t code, std::size_t head, std::size_t addressAt,
                       std::size_t lengthAt, std::uint32_t address,
                       std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> send(head + kChunk);
    for (std::size_t done = 0; done < bytes.size();) {
        const std::size_t n = std::min<std::size_t>(kChunk, bytes.size() - done);
        std::fill(send.begin(), send.begin() + static_cast<std::ptrdiff_t>(head), 0);
        Put32(&send[addressAt], address + static_cast<std::uint32_t>(done));
        Put32(&send[lengthAt], static_cast<std::uint32_t>(n));
        std::memcpy(&send[head], bytes.data() + done, n);
        const int status = Command(code, {send.data(), head + n}, {});
        if (status != 0)
            return status;
        done += n;
    }
    return 0;
}

// 0x82: u16 0, u16 0, u32 address, u32 0, u32 length, then the data.
int Probe::WriteMemory(std::uint32_t address, std::span<const std::uint8_t> bytes) {
    return WriteChunks(0x82, 16, 4, 12, address, bytes);
}

// 0x85: u16 0, u32 address, u32 0, u32 length, then the data.
int Probe::WriteRegion(std::uint32_t address, std::span<const std::uint8_t> bytes) {
    return WriteChunks(0x85, 14, 2, 10, address, bytes);
}

int Probe::State(std::uint8_t subCode, std::uint16_t parameter, StateAnswer& answer) {
    std::uint8_t send[12] = {};
    send[0] = subCode;
    Put16(send + 2, parameter);
    // Cleared first, so that a command refused before it reaches the link leaves zeros and not
    // stale bytes.
    answer.fill(0);
    return Command(0x8C, send, answer);
}

int Probe::State(std::uint8_t subCode, std::uint16_t parameter) {
    StateAnswer answer;
    return State(subCode, parameter, answer);
}

// Takes the probe buffer first, then the item. If the item cannot be opened, the buffer is given
// back here, so callers must call CloseStorage only after true.
bool Probe::OpenStorage(std::uint32_t key, bool write, std::uint32_t length, std::uint32_t& buffer,
                        std::uint32_t& item) {
    buffer = 0;
    if (Service(423, length, &buffer) != 0 || buffer == 0)
        return false;
    std::array<std::uint32_t, 4> r{};
    if (Service4(436, {2, key, write ? 1u : 0u, 0}, &r) != 0 || r[0] == 0) {
        Service(424, buffer);
        return false;
    }
    item = r[0];
    return true;
}

// Releases in the reverse order of OpenStorage. The statuses are ignored, so the result of the
// transfer before it stands.
void Probe::CloseStorage(std::uint32_t buffer, std::uint32_t item) {
    Service(428, item);
    Service(424, buffer);
}

// The item is first copied into the probe buffer by service 429, then read from there as memory. A
// short count at either step is a failure. After a successful open, each path reaches
// CloseStorage.
int Probe::ReadStorage(std::uint32_t key, std::uint32_t length, std::vector<std::uint8_t>& out) {
    std::uint32_t buffer = 0;
    std::uint32_t item = 0;
    if (!OpenStorage(key, false, length, buffer, item))
        return kUnbound;
    std::array<std::uint32_t, 4> r{};
    int result = Service4(429, {item, length, buffer, 0}, &r);
    if (result == 0) {
        if (r[0] != length) {
            result = kUnbound;
        } else {
            result = ReadMemory(buffer, length, out);
            if (result == 0 && out.size() != length)
                result = kUnbound;
        }
    }
    CloseStorage(buffer, item);
    return result;
}

int Probe::WriteStorage(std::uint32_t key, std::span<const std::uint8_t> bytes) {
    const auto length = static_cast<std::uint32_t>(bytes.size());
    std::uint32_t buffer = 0;
    std::uint32_t item = 0;
    if (!OpenStorage(key, true, length, buffer, item))
        return kUnbound;
    std::array<std::uint32_t, 4> r{};
    // The data must lie in the probe buffer before service 430 stores it from there; the && chain
    // skips the store when the upload failed.
    bool ok = WriteMemory(buffer, bytes) == 0;
    ok = ok && Service4(430, {item, length, buffer, 0}, &r) == 0 && r[0] == length;
    CloseStorage(buffer, item);
    return ok ? 0 : kUnbound;
}

bool Probe::IsUpdateInhibited() {
    std::uint32_t word = 0;
    // A failed query reads as "not inhibited".
    return Service(189, 0, &word) == 0 && word == 1;
}

bool Probe::IsUpdatePending() {
    std::uint32_t word = 0;
    const int status = Service(419, 0, &word);
    // Status 0x8000 counts as pending too, although the call itself did not succeed.
    return (status == 0 && word == 1) || status == 0x8000;
}

bool Probe::IsFirmwareTableSupported() {
    std::uint32_t word = 0;
    return Service(404, 0, &word) == 0 && word == 1;
}

// The top four bits name the family: 0 and 0xF are kept for every type, the others only for their
// own. For type 3, 0x30000012 is kept and 0x50000012 is dropped.
bool KeepsTableId(std::uint32_t id, int type) {
    const std::uint32_t family = id >> 28;
    return id <= 0x0FFFFFFF || family == 0xF || family == static_cast<std::uint32_t>(type);
}

// Each call brings four ids, so the index moves by 4. True needs the end mark 0xFFFFFFFF; on false
// ids may hold a partial list.
bool Probe::ReadFirmwareTableIds(int type, std::vector<std::uint32_t>& ids) {
    ids.clear();
    for (std::uint32_t index = 0; index < kMaxTableIds; index += 4) {
        std::array<std::uint32_t, 4> r{};
        if (Service4(406, {index, 0, 0, 0}, &r) != 0)
            return false;
        for (std::uint32_t id : r) {
            // Tested before the filter, which would keep the end mark as a family 0xF id.
            if (id == 0xFFFFFFFF)
                return true;
            if (KeepsTableId(id, type))
                ids.push_back(id);
        }
    }
    return false;
}

bool Probe::ReadEntryName(std::uint32_t id, std::string& name) {
    name.clear();
    // Sixteen pieces of 16 bytes allow names of up to 255 characters. Without a zero byte in those
    // 256 the name is refused, though name then holds what was read.
    for (std::uint32_t offset = 0; offset <= 240; offset += 16) {
        std::uint8_t piece[16];
        if (ServiceBytes(407, {id, offset, 0, 0}, piece) != 0)
            return false;
        for (std::uint8_t b : piece) {
            if (b == 0)
                return true;
            name += static_cast<char>(b);
        }
    }
    return false;
}

bool Probe::TableRegion(std::uint32_t& address, std::uint32_t& size) {
    std::array<std::uint32_t, 4> r{};
    if (Service4(371, {kTableKey, 0, 0, 0}, &r) != 0)
        return false;
    // The region is read whole: a size the probe makes up is not taken beyond 1 MiB.
    if (r[1] < 16 || r[1] > kMaxRegion)
        return false;
    address = r[0];
    // Rounded down to whole 16-byte records: 100 becomes 96. The lower bound above guarantees at
    // least one.
    size = r[1] / 16 * 16;
    return true;
}

}  // namespace rivetta
