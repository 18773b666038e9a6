/*
 * Writes three small files into a folder: two from one helper, which lays texts over a header and
 * filler, and one plain block carrying a name. A failed write throws and leaves the later files
 * unwritten.
 */
#include "sim/program_files.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "base/files.h"
#include "transports/bus.h"

namespace {

// A program file of one block; its version and date texts at 11 and 16.
std::string ProgramFile(std::uint32_t address, std::size_t length, const char* version,
                        const char* date) {
    std::string file(8 + length, '\x42');
    probebus::Put32(reinterpret_cast<std::uint8_t*>(file.data()), address);
    probebus::Put32(reinterpret_cast<std::uint8_t*>(file.data()) + 4,
                    static_cast<std::uint32_t>(length));
    // Both copies take the closing zero along: "2.60" fills 11 to 15, so the date can start at 16.
    // A longer version would lose its end to the date.
    std::memcpy(&file[11], version, std::strlen(version) + 1);
    std::memcpy(&file[16], date, std::strlen(date) + 1);
    return file;
}

void Write(const std::filesystem::path& path, const std::string& bytes) {
    std::error_code ec;
    if (!WriteFileAtomic(path, bytes, ec))
        throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

void WriteSimProgramFiles(const std::filesystem::path& folder) {
    Write(folder / "KORUMAIN.ECP", ProgramFile(0x10000, 6000, "", ""));
    Write(folder / "korucomn.ECP", ProgramFile(0x20000, 300, "2.60", "20250101"));
    std::string spd(600, '\x11');
    std::memcpy(&spd[16], "KORUSPD-A", 10);
    Write(folder / "KORUSPD.SPD", spd);
}
