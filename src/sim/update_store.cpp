/*
 * Keeps the memory behind a simulated firmware update: sparse pages that read as 0xFF until
 * written, buffers allocated at addresses of their own, and stored items. Read and Write look for
 * a buffer at the address first and go to the pages otherwise, so one address space serves both.
 * Items are opened for reading or writing and copied through a buffer, which must be allocated
 * before. Faults set by a caller can spoil writes, and a power-up drops only buffers and open
 * handles.
 */
#include "sim/update_store.h"

#include <algorithm>
#include <utility>

#include "transports/bus.h"

using probebus::Get32;

namespace {

constexpr std::uint32_t kMaxBuffer = 0x00100000;

}  // namespace

UpdateStore::UpdateStore(FirmwareUpdateConfig config) : m_config(std::move(config)) {}

const FirmwareImageConfig* UpdateStore::Image(std::uint32_t id) const {
    for (const auto& image : m_config.images) {
        if (image.id == id)
            return &image;
    }
    return nullptr;
}

const UpdateStore::Buffer* UpdateStore::BufferAt(std::uint32_t address,
                                                 std::uint32_t& offset) const {
    // The first buffer above the address is found, and the one before it is the only candidate. In
    // a 16-byte buffer at H, H + 15 gives offset 15, while H + 16 lies past its end and gives
    // null.
    auto it = m_buffers.upper_bound(address);
    if (it == m_buffers.begin())
        return nullptr;
    --it;
    offset = address - it->first;
    return offset < it->second.bytes.size() ? &it->second : nullptr;
}

UpdateStore::Buffer* UpdateStore::BufferAt(std::uint32_t address, std::uint32_t& offset) {
    return const_cast<Buffer*>(std::as_const(*this).BufferAt(address, offset));
}

std::uint8_t UpdateStore::Byte(std::uint32_t address) const {
    const auto it = m_pages.find(address / kPage);
    return it == m_pages.end() ? 0xFF : it->second[address % kPage];
}

std::vector<std::uint8_t> UpdateStore::Read(std::uint32_t address, std::uint32_t length) const {
    std::uint32_t offset = 0;
    if (const Buffer* buffer = BufferAt(address, offset)) {
        // A read that starts in a buffer stops at its end and may return fewer bytes than asked; a
        // read of the pages returns exactly length.
        const std::size_t n = std::min<std::size_t>(length, buffer->bytes.size() - offset);
        return {buffer->bytes.begin() + offset, buffer->bytes.begin() + offset + n};
    }
    std::vector<std::uint8_t> out(length);
    for (std::uint32_t i = 0; i < length; ++i) out[i] = Byte(address + i);
    return out;
}

bool UpdateStore::Write(std::uint32_t address, std::span<const std::uint8_t> bytes) {
    std::uint32_t offset = 0;
    if (Buffer* buffer = BufferAt(address, offset)) {
        // A write that would run past the buffer's end is refused whole, before a byte is changed.
        if (bytes.size() > buffer->bytes.size() - offset)
            return false;
        std::copy(bytes.begin(), bytes.end(), buffer->bytes.begin() + offset);
        return true;
    }
    bool corrupt = false;
    for (const auto& [at, size] : m_corrupt) {
        // Only the start of the write counts, not whether it runs into the range. Subtracting
        // after the comparison avoids the overflow that at + size could have.
        corrupt = corrupt || (address >= at && address - at < size);
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::uint32_t a = address + static_cast<std::uint32_t>(i);
        auto& page = m_pages[a / kPage];
        if (page.empty())
            page.assign(kPage, 0xFF);
        // A spoiled write still reports success, and only its first byte is inverted: 0x42 is
        // stored as 0xBD, which shows up when it is read back.
        page[a % kPage] = (i == 0 && corrupt) ? static_cast<std::uint8_t>(~bytes[i]) : bytes[i];
    }
    return true;
}

void UpdateStore::Erase(std::uint32_t address, std::uint32_t length) {
    for (std::uint32_t i = 0; i < length; ++i) {
        const std::uint32_t a = address + i;
        auto it = m_pages.find(a / kPage);
        // A page that was never written already reads as 0xFF, so erasing does not create it.
        if (it != m_pages.end())
            it->second[a % kPage] = 0xFF;
    }
}

std::uint32_t UpdateStore::TableLength(std::uint32_t id) const {
    const auto table = Read(m_config.tableAddress, m_config.tableSize);
    // Walks records of 16 bytes with the id at 0 and the length at 12; the first match wins, and 0
    // means none. An erased record reads as id 0xFFFFFFFF, which the JSON configuration refuses
    // for an image.
    for (std::size_t at = 0; at + 16 <= table.size(); at += 16) {
        if (Get32(&table[at]) == id)
            return Get32(&table[at + 12]);
    }
    return 0;
}

std::uint32_t UpdateStore::AllocBuffer(std::uint32_t size) {
    if (size == 0 || size > kMaxBuffer)
        return 0;
    for (std::uint32_t slot = 0; slot < 64; ++slot) {
        // The handle is also the buffer's address, through which Read and Write reach it. The
        // lowest free slot is taken, so a freed handle can come back; 0 stands for failure.
        const std::uint32_t handle = kBufferBase + slot * kBufferSpacing;
        if (m_buffers.count(handle))
            continue;
        m_buffers[handle].bytes.assign(size, 0);
        return handle;
    }
    return 0;
}

bool UpdateStore::FreeBuffer(std::uint32_t handle) {
    return m_buffers.erase(handle) != 0;
}

std::uint32_t UpdateStore::OpenItem(std::uint32_t key, bool write) {
    // Reading needs an item that exists. Opening for writing does not create one; WriteItem does.
    if (!write && !m_items.count(key))
        return 0;
    const std::uint32_t handle = m_nextItem++;
    m_opened[handle] = {key, write};
    return handle;
}

bool UpdateStore::CloseItem(std::uint32_t handle) {
    return m_opened.erase(handle) != 0;
}

std::optional<std::uint32_t> UpdateStore::ReadItem(std::uint32_t handle, std::uint32_t length,
                                                   std::uint32_t buffer) {
    const auto opened = m_opened.find(handle);
    const auto target = m_buffers.find(buffer);
    if (opened == m_opened.end() || opened->second.write || target == m_buffers.end()) {
        return std::nullopt;
    }
    const auto& item = m_items[opened->second.key];
    // Copies no more than the item holds and the buffer can take: 100 bytes asked of a 40-byte
    // item into a 64-byte buffer give 40.
    const auto n = static_cast<std::uint32_t>(
        std::min<std::size_t>({length, item.size(), target->second.bytes.size()}));
    std::copy_n(item.begin(), n, target->second.bytes.begin());
    return n;
}

std::optional<std::uint32_t> UpdateStore::WriteItem(std::uint32_t handle, std::uint32_t length,
                                                    std::uint32_t buffer) {
    const auto opened = m_opened.find(handle);
    const auto source = m_buffers.find(buffer);
    if (opened == m_opened.end() || !opened->second.write || source == m_buffers.end() ||
        length > source->second.bytes.size()) {
        return std::nullopt;
    }
    const auto& bytes = source->second.bytes;
    // Replaces the whole item, so a shorter write also shortens it.
    m_items[opened->second.key].assign(bytes.begin(), bytes.begin() + length);
    return length;
}

void UpdateStore::CorruptWritesAt(std::uint32_t address, std::uint32_t size) {
    m_corrupt.emplace_back(address, size);
}

void UpdateStore::ClearFaults() {
    m_corrupt.clear();
    ignoreUpdateStateEntry = false;
    ignoreUpdateStateExit = false;
    staysAway = false;
}

// Written pages, items and faults outlast the power-up. The item counter is not reset, so a handle
// from before it does not soon name a newly opened item.
void UpdateStore::PowerUp() {
    m_buffers.clear();
    m_opened.clear();
}
