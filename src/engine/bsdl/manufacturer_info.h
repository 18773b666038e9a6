#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/bsdl/bsdl_list_file.h"

class Archive;

// The JEDEC JEP106 manufacturer identity that IEEE 1149.1 places in IDCODE bits 1 to 11
// (continuation count in the upper 4 bits, identity code in the lower 7).
constexpr std::uint32_t ManufacturerCodeOf(std::uint32_t idcode) { return (idcode >> 1) & 0x7FF; }

class CManufacturerInfo {
public:
    void Serialize(Archive& ar);

    std::uint32_t m_code = 0;
    std::string m_name;

    friend bool operator==(const CManufacturerInfo&, const CManufacturerInfo&) = default;
};

class CManufacturerInfoTable : public std::vector<CManufacturerInfo> {
public:
    using std::vector<CManufacturerInfo>::vector;

    // The first entry with the code, or nullptr.
    const CManufacturerInfo* Find(std::uint32_t code) const;
    // Appends a copy unless an entry with the same code exists; true when appended.
    bool AddUnique(const CManufacturerInfo& entry);

    void Serialize(Archive& ar);
};

// Reader of "manufacturer.lst" (the program never writes it).
class CManufacturerInfoFile : public CLibraryListFile {
public:
    // On failure the table is unchanged.
    bool Read(const std::filesystem::path& path, CManufacturerInfoTable& table);
};
