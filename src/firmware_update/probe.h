#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "firmware_update/link.h"

namespace rivetta {

inline constexpr std::uint32_t kChunk = 4096;
inline constexpr int kUnbound = -1;

// The 68-byte answer of the program-state command 0x8C.
using StateAnswer = std::array<std::uint8_t, 68>;

// The probe commands of the firmware update, each one quordll transaction. Every call
// returns the status: 0 success, -1 when quordll is not bound or a local check failed.
class Probe {
public:
    explicit Probe(RivettaLink& link) : m_link(link) {}
    RivettaLink& Link() { return m_link; }

    // receive bytes from answer offset 2 are copied back, also on failure.
    int Command(std::uint16_t code, std::span<const std::uint8_t> send,
                std::span<std::uint8_t> receive);

    // Service calls (0x5F): one argument and the first result, or four of each.
    int Service(std::uint32_t service, std::uint32_t argument, std::uint32_t* result = nullptr);
    int Service4(std::uint32_t service, const std::array<std::uint32_t, 4>& arguments,
                 std::array<std::uint32_t, 4>* results = nullptr);
    // The four result words as 16 bytes.
    int ServiceBytes(std::uint32_t service, const std::array<std::uint32_t, 4>& arguments,
                     std::uint8_t (&out)[16]);

    // Memory in chunks of at most 4096 bytes. A read ends early when the probe answers a
    // count of 0; out then holds what came.
    int ReadMemory(std::uint32_t address, std::uint32_t length, std::vector<std::uint8_t>& out);
    int WriteMemory(std::uint32_t address, std::span<const std::uint8_t> bytes);
    int WriteRegion(std::uint32_t address, std::span<const std::uint8_t> bytes);
    // ReadMemory that must bring exactly length bytes.
    bool ReadExactly(std::uint32_t address, std::uint32_t length, std::vector<std::uint8_t>& out);

    int State(std::uint8_t subCode, std::uint16_t parameter, StateAnswer& answer);
    int State(std::uint8_t subCode, std::uint16_t parameter = 0);

    // Storage items of kind 2 through a probe-side buffer; 0 on success.
    int ReadStorage(std::uint32_t key, std::uint32_t length, std::vector<std::uint8_t>& out);
    int WriteStorage(std::uint32_t key, std::span<const std::uint8_t> bytes);

    bool IsUpdateInhibited();
    bool IsUpdatePending();
    bool IsFirmwareTableSupported();
    // The ids of the firmware table kept for a product type (common ids and the type's own).
    bool ReadFirmwareTableIds(int type, std::vector<std::uint32_t>& ids);
    bool ReadEntryName(std::uint32_t id, std::string& name);
    // The firmware table region (key 0x10000): address and size in whole records.
    bool TableRegion(std::uint32_t& address, std::uint32_t& size);

private:
    // A probe buffer of `length` bytes and storage item `key` opened for reading or writing;
    // on failure nothing stays taken.
    bool OpenStorage(std::uint32_t key, bool write, std::uint32_t length, std::uint32_t& buffer,
                     std::uint32_t& item);
    void CloseStorage(std::uint32_t buffer, std::uint32_t item);
    int WriteChunks(std::uint16_t code, std::size_t head, std::size_t addressAt,
                    std::size_t lengthAt, std::uint32_t address,
                    std::span<const std::uint8_t> bytes);

    RivettaLink& m_link;
};

// Whether a table id belongs to the product type.
bool KeepsTableId(std::uint32_t id, int type);

}  // namespace rivetta
