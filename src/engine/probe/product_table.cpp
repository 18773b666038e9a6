/*
 * Turns the kind and product id in a set of open parameters into display names and file paths, by
 * linear search of two constant tables. ResolveProbeFiles finds the product row first, then writes
 * names and paths under the program folder without testing that the files exist. AdjustProductType
 * rewrites the id in the same record, so it changes what a later ResolveProbeFiles looks up.
 * FindFileNoCase works apart from the tables and goes to the disk.
 */
#include "engine/probe/product_table.h"

#include <system_error>

#include "base/files.h"
#include "base/string_table.h"
#include "base/strings.h"

namespace {

constexpr int kHalyardProbeText = 101;
constexpr const char* kMakerProductWord = "Velorn";

// Ends with product id 0xFFFFFFFF.
constexpr ProductRow kProducts[] = {
    {0xD001, 12, "KORUMAIN", "KORUSUB", "korucomn", "KORUSPD", "korulib", "koruhelp",
     "Velorn JTAG Probe"},
    {0xE001, 12, "KORUMAIN", "KORUSUB", "korucomn", "", "korulib", "koruhelp",
     "Velorn JTAG Probe Lite"},
    {kAtomProductId, 12, "KORUMAIN", "KORUSUB", "korucomn", "KORUATOM", "korulib", "koruhelp",
     "Velorn ATOM Adapter"},
    {kBridgeProductId, 12, "KORUMAIN", "KORUSUB", "korucomn", "KORUSPD", "korulib", "koruhelp",
     "Velorn Bridge"},
    {0xFFFFFFFF, 0, "", "", "", "", "", "", ""},
};

// A product may have several rows, which keep this order in the parameters; one without rows, such
// as 0xE001, gets an empty list.
constexpr FpgaRow kFpgas[] = {
    {0xD001, 0x0101, "KORUFPG1"},
    {0xD001, 0x0102, "KORUFPG2"},
    {kAtomProductId, 0x0201, "KORUFPGA"},
    {0xFFFFFFFF, 0, ""},
};

// The match runs one way: a row of kind 12 also serves a record of kind 13, so a product reached
// by USB or network needs one row. A row of kind 13 would not serve a record of kind 12.
bool KindMatches(std::uint32_t rowKind, std::uint32_t recordKind) {
    return rowKind == recordKind ||
           (rowKind == kConnectionUsbHid && recordKind == kConnectionNetwork);
}

const ProductRow* FindProduct(std::uint32_t productId, std::uint32_t kind) {
    for (const auto& row : ProductTable())
        if (row.productId == productId && KindMatches(row.kind, kind)) return &row;
    return nullptr;
}

std::string ReplaceAll(std::string text, std::string_view word, const std::string& by) {
    // The search resumes behind the inserted text, so a replacement that itself contains the word
    // cannot loop. The word must not be empty, since an empty one is found again at every step.
    for (std::size_t at = text.find(word); at != std::string::npos;
         at = text.find(word, at + by.size()))
        text.replace(at, word.size(), by);
    return text;
}

std::string FilePath(const std::filesystem::path& folder, const char* name, const char* ext) {
    return (folder / (std::string(name) + ext)).string();
}

void BuildFpgaList(CQUOR2Open& params, const std::filesystem::path& folder,
                   std::uint32_t productId) {
    // Each call replaces the list rather than adding to it, so after two calls only the second
    // product's items remain.
    params.fpgaList.clear();
    for (const auto& row : FpgaTable()) {
        if (row.productId != productId) continue;
        CFPGATypeItem item;
        item.path = FilePath(folder, row.spd, ".SPD");
        item.code = row.code;
        params.fpgaList.push_back(item);
    }
}

}  // namespace

// The span leaves out the closing row, so loops over it need no test for 0xFFFFFFFF. A product
// added after that row would push the closing row into view and drop out itself.
std::span<const ProductRow> ProductTable() {
    return std::span<const ProductRow>(kProducts, std::size(kProducts) - 1);
}

std::span<const FpgaRow> FpgaTable() {
    return std::span<const FpgaRow>(kFpgas, std::size(kFpgas) - 1);
}

std::string ConnectionKindName(std::uint32_t kind) {
    switch (kind) {
        case kConnectionUsbHid: return "USB";
        case kConnectionNetwork: return "LAN";
        case 14: return "Bridge";
        default: return {};
    }
}

int ResolveProbeFiles(CQUOR2Open& params, bool atomDeviceOption) {
    const std::uint32_t kind = params.record.Kind();
    const std::string kindName = ConnectionKindName(kind);
    if (kindName.empty()) return 0;
    params.kindName = kindName;
    const std::uint32_t productId = params.record.ProductId();
    const ProductRow* row = FindProduct(productId, kind);
    if (row == nullptr) return 0;
    params.productName = row->productName;
    if (IsHalyardProbe(productId))
        params.productName =
            ReplaceAll(params.productName, kMakerProductWord, LoadString(kHalyardProbeText));
    const std::filesystem::path folder = ProgramFolder();
    params.mainProgramPath = FilePath(folder, row->mainProgram, ".ECP");
    params.commonProgramPath = FilePath(folder, row->commonProgram, ".ECP");
    params.secondProgramPath = FilePath(folder, row->secondProgram, ".ECP");
    params.spdPath.clear();
    // The option is tested only inside this branch, so a product with an empty SPD name keeps an
    // empty path even when the ATOM option is set.
    if (row->spd[0] != '\0') {
        const char* spd = row->spd;
        if (atomDeviceOption) {
            const ProductRow* atom = FindProduct(kAtomProductId, kind);
            if (atom != nullptr) spd = atom->spd;
        }
        params.spdPath = FilePath(folder, spd, ".SPD");
    }
    BuildFpgaList(params, folder, productId);
    // This second call discards the list just built. With the option set, a 0xD001 probe ends with
    // KORUFPGA.SPD alone instead of KORUFPG1.SPD and KORUFPG2.SPD.
    if (atomDeviceOption) BuildFpgaList(params, folder, kAtomProductId);
    params.libraryPath = FilePath(folder, row->library, ".so");
    params.helpPath = (folder / "help" / (std::string(row->help) + ".html")).string();
    params.libraryName = row->library;
    return 1;
}

void AdjustProductType(CQUOR2Open& params) {
    const std::uint32_t id = params.record.ProductId();
    // Clearing the low four bits lets 0xC400 to 0xC40F through; 0xC403 becomes 0xC6F3 when the
    // library is absent. Neither result passes this test again, so a repeated call changes
    // nothing.
    if ((id & ~0xFu) != 0xC400) return;
    params.record.words[2] =
        IsRegularFile(ProgramFolder() / kCompanionLibraryFile) ? 0xC700 : 0xC6F0 + (id & 0xF);
}

// The leading :: is needed: without it the name would find this member and the call would recurse
// without end.
void CLocalProbeInfo::AdjustProductType(CQUOR2Open& params) const { ::AdjustProductType(params); }

std::filesystem::path FindFileNoCase(const std::filesystem::path& folder,
                                     const std::string& name) {
    const std::filesystem::path exact = folder / name;
    // An exact match wins over names that differ in case and saves the directory scan.
    if (IsRegularFile(exact)) return exact;
    // With the error code, a folder that cannot be opened gives an empty loop instead of an
    // exception, and the exact path is returned though nothing may exist there.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (EqualsNoCase(entry.path().filename().string(), name)) return entry.path();
    return exact;
}
