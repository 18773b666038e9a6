#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "sim/update_config.h"

// What the probe keeps for firmware updates: its memory (erased bytes read 0xFF), the storage
// items keyed by 32-bit keys, the probe-side buffers and open items of the storage services,
// and whether it runs its update state. Memory and storage survive a power-up; buffers and
// open items do not.
class UpdateStore {
public:
    explicit UpdateStore(FirmwareUpdateConfig config);

    const FirmwareUpdateConfig& Config() const { return m_config; }
    const FirmwareImageConfig* Image(std::uint32_t id) const;
    void AddImage(const FirmwareImageConfig& image) { m_config.images.push_back(image); }

    // Memory, or a probe-side buffer when the address lies in one. Writes into a region
    // marked by CorruptWritesAt store their first byte inverted.
    std::vector<std::uint8_t> Read(std::uint32_t address, std::uint32_t length) const;
    bool Write(std::uint32_t address, std::span<const std::uint8_t> bytes);
    void Erase(std::uint32_t address, std::uint32_t length);

    // The length field of the first record with this id in the table region, 0 when none.
    std::uint32_t TableLength(std::uint32_t id) const;

    // Probe-side buffers: the handle is the buffer's address; 0 when none can be made.
    std::uint32_t AllocBuffer(std::uint32_t size);
    bool FreeBuffer(std::uint32_t handle);

    // Storage items. Open for reading fails (0) when the item is missing.
    std::uint32_t OpenItem(std::uint32_t key, bool write);
    bool CloseItem(std::uint32_t handle);
    std::optional<std::uint32_t> ReadItem(std::uint32_t handle, std::uint32_t length,
                                          std::uint32_t buffer);
    std::optional<std::uint32_t> WriteItem(std::uint32_t handle, std::uint32_t length,
                                           std::uint32_t buffer);
    const std::map<std::uint32_t, std::vector<std::uint8_t>>& Items() const { return m_items; }
    void SetItem(std::uint32_t key, std::vector<std::uint8_t> bytes) { m_items[key] = bytes; }
    void RemoveItem(std::uint32_t key) { m_items.erase(key); }

    bool InUpdateState() const { return m_updateState; }
    void SetUpdateState(bool on) { m_updateState = on; }
    bool Inhibited() const { return m_config.inhibited; }
    void SetInhibited(bool on) { m_config.inhibited = on; }

    // Test faults: writes inside [address, address + size) are corrupted until cleared; a
    // request to enter or to leave the update state is ignored; the probe does not come back.
    void CorruptWritesAt(std::uint32_t address, std::uint32_t size);
    bool ignoreUpdateStateEntry = false;
    bool ignoreUpdateStateExit = false;
    bool staysAway = false;
    void ClearFaults();

    void PowerUp();

private:
    static constexpr std::uint32_t kPage = 4096;
    static constexpr std::uint32_t kBufferBase = 0x40000000;
    static constexpr std::uint32_t kBufferSpacing = 0x00100000;

    struct Buffer {
        std::vector<std::uint8_t> bytes;
    };
    struct OpenedItem {
        std::uint32_t key = 0;
        bool write = false;
    };

    Buffer* BufferAt(std::uint32_t address, std::uint32_t& offset);
    const Buffer* BufferAt(std::uint32_t address, std::uint32_t& offset) const;
    std::uint8_t Byte(std::uint32_t address) const;

    FirmwareUpdateConfig m_config;
    std::unordered_map<std::uint32_t, std::vector<std::uint8_t>> m_pages;
    std::map<std::uint32_t, std::vector<std::uint8_t>> m_items;
    std::map<std::uint32_t, Buffer> m_buffers;  // by handle
    std::map<std::uint32_t, OpenedItem> m_opened;
    std::uint32_t m_nextItem = 1;
    bool m_updateState = false;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> m_corrupt;
};
