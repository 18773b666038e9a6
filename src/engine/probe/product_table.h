#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "engine/probe/open_params.h"

// The products the program knows, with the base names of their files beside the program.
struct ProductRow {
    std::uint32_t productId;
    std::uint32_t kind;
    const char* mainProgram;
    const char* secondProgram;
    const char* commonProgram;
    const char* spd;      // empty: the product takes no SPD file
    const char* library;
    const char* help;
    const char* productName;
};

struct FpgaRow {
    std::uint32_t productId;
    std::uint16_t code;
    const char* spd;
};

std::span<const ProductRow> ProductTable();
std::span<const FpgaRow> FpgaTable();

// The product of the ATOM device option.
inline constexpr std::uint32_t kAtomProductId = 0xD7D0;
// The companion library whose presence beside the program makes the 0xC400 family 0xC700.
inline constexpr const char* kCompanionLibraryFile = "libkorucompanion.so";

// The display name of a connection kind; empty for a kind the program does not know.
std::string ConnectionKindName(std::uint32_t kind);

// Fills the paths of the parameters' product from the product table; 1 when filled, 0 when
// the kind or the product is unknown (only the kind name changes then, for a known kind).
int ResolveProbeFiles(CQUOR2Open& params, bool atomDeviceOption);

// The 0xC400 product family becomes 0xC700 when the companion library lies beside the
// program, else 0xC6F0 plus the id's low four bits. Other ids stay.
void AdjustProductType(CQUOR2Open& params);

// A file beside the program by name: the existing entry whose name matches ignoring case
// (file names of the probe's files are case-free on the systems that wrote them), else the
// folder joined with the name as given.
std::filesystem::path FindFileNoCase(const std::filesystem::path& folder,
                                     const std::string& name);
