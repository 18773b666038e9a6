/*
 * Moves fixed-size records between the command buffer and plain members. Each transfer takes its
 * whole span with one Take and tests the pointer before copying, so a failed one leaves the
 * record's fields as they were. The QuorId record is converted field by field, while the version
 * records are copied as raw bytes and their texts cut out on request.
 */
#include "engine/probe/records.h"

#include <cstring>

#include "engine/probe/byte_order.h"

std::string BoundedText(const std::uint8_t* p, std::size_t size) {
    // A field filled to its last byte has no terminator, so the size bound ends the scan there.
    std::size_t n = 0;
    while (n < size && p[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(p), n);
}

bool CQUOR2TesselQUORID::PutToBuffer(CommandBuffer& buffer, std::size_t offset) const {
    std::uint8_t* p = buffer.Take(offset, kRequestBytes);
    if (p == nullptr) return false;
    for (std::size_t i = 0; i < request.size(); ++i) PutU16(p, 2 * i, request[i]);
    return true;
}

bool CQUOR2TesselQUORID::GetFromBuffer(CommandBuffer& buffer, std::size_t offset) {
    const std::uint8_t* p = buffer.Take(offset, kAnswerBytes);
    if (p == nullptr) return false;
    // Both readers advance this shared position, so the order of the reads below is the layout: 4
    // + 12 + 8 + 8 + 34 = 66 bytes.
    std::size_t at = 0;
    auto u16 = [&] {
        const std::uint16_t v = GetU16(p, at);
        at += 2;
        return v;
    };
    auto u32 = [&] {
        const std::uint32_t v = GetU32(p, at);
        at += 4;
        return v;
    };
    a0 = u16();
    a1 = u16();
    for (auto& v : b) v = u32();
    for (auto& v : c) v = u16();
    for (auto& v : d) v = u32();
    for (auto& v : e) v = u16();
    return true;
}

bool CQUOR2SPDVer::GetFromBuffer(CommandBuffer& buffer, std::size_t offset) {
    const std::uint8_t* p = buffer.Take(offset, kBytes);
    if (p == nullptr) return false;
    std::memcpy(bytes.data(), p, kBytes);
    return true;
}

std::string CQUOR2SPDVer::Text(std::size_t offset) const {
    return BoundedText(bytes.data() + offset, 16);
}

bool CQUOR2ECPVer::GetFromBuffer(CommandBuffer& buffer, std::size_t offset) {
    const std::uint8_t* p = buffer.Take(offset, kEntryBytes);
    if (p == nullptr) return false;
    std::memcpy(entries.data(), p, kEntryBytes);
    return true;
}

std::string CQUOR2ECPVer::BodyText(std::size_t offset, std::size_t size) const {
    return BoundedText(body.data() + offset, size);
}

// Fills the body, where the base version fills the entries; VersionText and ProgramName read the
// body.
bool CQUORHalECPVer::GetFromBuffer(CommandBuffer& buffer, std::size_t offset) {
    const std::uint8_t* p = buffer.Take(offset, kBodyBytes);
    if (p == nullptr) return false;
    std::memcpy(body.data(), p, kBodyBytes);
    return true;
}
