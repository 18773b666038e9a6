// The firmware-update services of the probe: memory and region access, the firmware table's
// entries, storage items through probe-side buffers, the identity rounds and reboots.
#include <algorithm>

#include "sim/firmware.h"
#include "transports/bus.h"

using probebus::Get32;
using probebus::Put16;

namespace {

constexpr std::uint32_t kMaxChunk = 4096;
constexpr std::uint32_t kTableKey = 0x10000;
constexpr std::uint16_t kStatusInvalid = 0x3008;

}  // namespace

// Handlers in m_commands get the raw command data and build their own answer piece. Those in
// m_shortCommands work on a Short: they read the words p and leave results in r, text or status.
void Firmware::AddUpdateServices() {
    m_commands[0x81] = &Firmware::ReadMemory;
    m_commands[0x82] = &Firmware::WriteMemory;
    m_commands[0x85] = &Firmware::WriteRegion;
    const std::pair<std::uint32_t, ShortHandler> services[] = {
        {9, &Firmware::ProductQuery},    {32, &Firmware::ProgramFileName},
        {36, &Firmware::PrepareRegion},  {189, &Firmware::UpdateInhibited},
        {193, &Firmware::IdentityRound}, {239, &Firmware::Restart},
        {371, &Firmware::RegionInfo},    {404, &Firmware::TableSupported},
        {405, &Firmware::EntryInfo},     {406, &Firmware::TableIds},
        {407, &Firmware::EntryName},     {410, &Firmware::RebootToNormal},
        {411, &Firmware::RebootWait},    {419, &Firmware::UpdateState},
        {423, &Firmware::AllocBuffer},   {424, &Firmware::FreeBuffer},
        {428, &Firmware::CloseItem},     {429, &Firmware::ReadItem},
        {430, &Firmware::WriteItem},     {434, &Firmware::EnterUpdateState},
        {436, &Firmware::OpenItem},      {448, &Firmware::ProductAfterReboot},
    };
    for (const auto& [code, handler] : services) m_shortCommands[code] = handler;
}

// Searches downward from the highest id, so with maxQuorIds 4 and ids 4 and 2 held it returns 3.
// Id 0 is never handed out, which lets 0 mean that every id is held.
std::uint16_t Firmware::HoldQuorId() {
    for (int id = m_config.maxQuorIds; id >= 1; --id) {
        const auto quorId = static_cast<std::uint16_t>(id);
        if (m_quorIds.count(quorId))
            continue;
        // The default entry alone marks the id as held, and the next call skips it.
        m_quorIds[quorId] = {};
        return quorId;
    }
    return 0;
}

void Firmware::Reboot() {
    // Without a hook a reboot does nothing here, and the services that ask for one still complete.
    if (m_rebootHook)
        m_rebootHook();
}

// 0x81: u16 0, u16 0, u32 address, u32 0, u32 length -> u16 count, the bytes.
Firmware::Answer Firmware::ReadMemory(const FirmwareCommand& c) {
    // The length field ends at byte 18, so this check has to come before the two Get32 calls.
    if (c.data.size() < 18)
        return Status(4, kStatusProtocolError);
    const std::uint32_t address = Get32(&c.data[6]);
    const std::uint32_t length = Get32(&c.data[14]);
    // The limit is tested before the memory is read; exactly 4096 bytes still pass.
    if (length > kMaxChunk)
        return Status(4, kStatusInvalid);
    const auto bytes = m_update.Read(address, length);
    // The piece is sized by the bytes Read returned, not by the length asked for: 16 bytes make a
    // piece of 20, with the count at byte 2 and the data from byte 4.
    Piece piece = Status(4 + bytes.size(), kStatusOk);
    Put16(&piece[2], static_cast<std::uint32_t>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), piece.begin() + 4);
    return piece;
}

// 0x82 (the 0x81 header, then the data) and 0x85 (u16 0, u32 address, u32 0, u32 length,
// then the data) write at the address of their header.
Firmware::Answer Firmware::WriteMemory(const FirmwareCommand& c) {
    return WriteAt(c, 6, 14, 18);
}
Firmware::Answer Firmware::WriteRegion(const FirmwareCommand& c) {
    return WriteAt(c, 4, 12, 16);
}

// Shared by both write commands, which differ only in their offsets: 0x85 has one u16 less in
// front, so each of its fields sits two bytes earlier. The caller's dataAt must lie past the
// address and length fields, since it is the one size checked before they are read.
Firmware::Answer Firmware::WriteAt(const FirmwareCommand& c, std::size_t addressAt,
                                   std::size_t lengthAt, std::size_t dataAt) {
    if (c.data.size() < dataAt)
        return Status(4, kStatusProtocolError);
    const std::uint32_t length = Get32(&c.data[lengthAt]);
    // The limit is tested first, which keeps dataAt + length small. Bytes beyond the stated length
    // are accepted but not written, and a length of 0 hands Write an empty span.
    if (length > kMaxChunk || c.data.size() < dataAt + length)
        return Status(4, kStatusInvalid);
    const bool ok = m_update.Write(Get32(&c.data[addressAt]), c.data.subspan(dataAt, length));
    return Status(4, ok ? kStatusOk : kStatusInvalid);
}

void Firmware::TableSupported(Short& s) {
    s.r[0] = m_update.Config().tableSupported ? 1 : 0;
}

// Four ids from index p0 on; 0xFFFFFFFF after the last.
void Firmware::TableIds(Short& s) {
    const auto& images = m_update.Config().images;
    for (std::uint32_t k = 0; k < 4; ++k) {
        // The sum is made in std::size_t, so where that is 64 bits wide an index near 0xFFFFFFFF
        // does not wrap back to the first images. With five images, p0 = 4 gives the last id in r0
        // and 0xFFFFFFFF in r1 to r3.
        const std::size_t i = std::size_t{s.p[0]} + k;
        s.r[k] = i < images.size() ? images[i].id : 0xFFFFFFFF;
    }
}

void Firmware::EntryInfo(Short& s) {
    const FirmwareImageConfig* image = m_update.Image(s.p[0]);
    // An unknown id ends with the invalid status and leaves the result words as they were.
    if (!image) {
        s.status = kStatusInvalid;
        return;
    }
    s.r[0] = image->address;
    s.r[1] = image->prepareSize;
    s.r[2] = m_update.TableLength(image->id);
}

// 16 bytes of the name from offset p1, zero-filled past its end.
void Firmware::EntryName(Short& s) {
    const FirmwareImageConfig* image = m_update.Image(s.p[0]);
    // Offsets run 0, 16, ... 240, so a caller can fetch at most 256 bytes of a name in 16 calls.
    if (!image || s.p[1] > 240 || s.p[1] % 16 != 0) {
        s.status = kStatusInvalid;
        return;
    }
    // The zeros set here are what remains past the end of the name: a 20-character name read at
    // offset 16 gives its last four characters, then twelve zeros.
    std::uint8_t bytes[16] = {};
    for (std::size_t i = 0; i < 16; ++i) {
        const std::size_t at = s.p[1] + i;
        if (at < image->name.size())
            bytes[i] = static_cast<std::uint8_t>(image->name[at]);
    }
    for (int k = 0; k < 4; ++k) s.r[k] = Get32(bytes + 4 * k);
}

// Key 0x10000: the firmware table region; an image id: its related id in r3.
void Firmware::RegionInfo(Short& s) {
    const FirmwareUpdateConfig& config = m_update.Config();
    // The table key is tested before the image lookup, so an image configured with this id could
    // not be reached through this service.
    if (s.p[0] == kTableKey) {
        s.r[0] = config.tableAddress;
        s.r[1] = config.tableSize;
        return;
    }
    const FirmwareImageConfig* image = m_update.Image(s.p[0]);
    if (!image) {
        s.status = kStatusInvalid;
        return;
    }
    s.r[0] = image->address;
    s.r[1] = image->prepareSize;
    // A relatedId of 0 stands for none, and the image then names itself.
    s.r[3] = image->relatedId ? image->relatedId : image->id;
}

void Firmware::PrepareRegion(Short& s) {
    m_update.Erase(s.p[0], s.p[1]);
}
void Firmware::UpdateInhibited(Short& s) {
    s.r[0] = m_update.Inhibited() ? 1 : 0;
}
void Firmware::UpdateState(Short& s) {
    s.r[0] = m_update.InUpdateState() ? 1 : 0;
}

// One word per challenge, different for every serial number.
void Firmware::IdentityRound(Short& s) {
    // The hash starts anew on each call and keeps no state, so one serial and one challenge give
    // the same word every time. The serial goes in first, then each word of p from its lowest byte
    // up; another order would change the answers.
    std::uint32_t h = 2166136261u;
    auto mix = [&h](std::uint8_t b) { h = (h ^ b) * 16777619u; };
    for (char c : m_config.serial) mix(static_cast<std::uint8_t>(c));
    for (std::uint32_t word : s.p) {
        for (int i = 0; i < 4; ++i) mix(static_cast<std::uint8_t>(word >> (8 * i)));
    }
    s.r[0] = h;
}

void Firmware::AllocBuffer(Short& s) {
    s.r[0] = m_update.AllocBuffer(s.p[0]);
}

void Firmware::FreeBuffer(Short& s) {
    if (!m_update.FreeBuffer(s.p[0]))
        s.status = kStatusInvalid;
}

// p0 = 2 (the kind of item), p1 = key, p2 = 0 read / 1 write.
void Firmware::OpenItem(Short& s) {
    // Both conditions guard the call: another kind of item or a p2 above 1 answers 0 in r0. Unlike
    // in CloseItem, the status is not touched.
    s.r[0] = s.p[0] == 2 && s.p[2] <= 1 ? m_update.OpenItem(s.p[1], s.p[2] == 1) : 0;
}

void Firmware::CloseItem(Short& s) {
    if (!m_update.CloseItem(s.p[0]))
        s.status = kStatusInvalid;
}

// Answers the byte count of an item transfer in r0, or an invalid status when there was none.
void Firmware::AnswerCount(Short& s, std::optional<std::uint32_t> count) {
    // A count of 0 is still a valid answer; only an empty optional turns into the invalid status.
    if (count)
        s.r[0] = *count;
    else
        s.status = kStatusInvalid;
}

void Firmware::ReadItem(Short& s) {
    AnswerCount(s, m_update.ReadItem(s.p[0], s.p[1], s.p[2]));
}

void Firmware::WriteItem(Short& s) {
    AnswerCount(s, m_update.WriteItem(s.p[0], s.p[1], s.p[2]));
}

void Firmware::RebootWait(Short& s) {
    s.r[0] = m_update.Config().rebootWaitMs;
}

void Firmware::ProductAfterReboot(Short& s) {
    const std::uint32_t after = m_update.Config().productIdAfterReboot;
    // A configured id of 0 means that the product id does not change with the reboot.
    s.r[0] = after ? after : m_config.productId;
}

void Firmware::ProductQuery(Short& s) {
    s.r[0] = 0;
}

void Firmware::RebootToNormal(Short&) {
    // The state is changed before the reboot, so the hook already finds the new one. With
    // ignoreUpdateStateExit set the reboot still takes place, but the probe stays in its present
    // state.
    if (!m_update.ignoreUpdateStateExit)
        m_update.SetUpdateState(false);
    Reboot();
}

void Firmware::EnterUpdateState(Short&) {
    // The counterpart of RebootToNormal, with a flag of its own: entry can be ignored while exit
    // still works.
    if (!m_update.ignoreUpdateStateEntry)
        m_update.SetUpdateState(true);
    Reboot();
}

void Firmware::Restart(Short& s) {
    // Only p0 = 1 restarts. The update state is left as it is, unlike in the two services above.
    if (s.p[0] != 1) {
        s.status = kStatusInvalid;
        return;
    }
    Reboot();
}

void Firmware::ProgramFileName(Short& s) {
    // The name travels in the text of the Short, not in its result words.
    s.text = m_update.Config().programFileName;
}
