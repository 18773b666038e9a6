#include "probe_stack.h"

#include <cstring>
#include <stdexcept>

#include "base/files.h"
#include "engine/probe/byte_order.h"
#include "engine/probe/product_table.h"

namespace {

// A program file of one block; its version and date texts at 11 and 16.
std::string ProgramFile(std::uint32_t address, std::size_t length, const char* version,
                        const char* date) {
    std::string file(8 + length, '\x42');
    PutU32(reinterpret_cast<std::uint8_t*>(file.data()), 0, address);
    PutU32(reinterpret_cast<std::uint8_t*>(file.data()), 4, static_cast<std::uint32_t>(length));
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

ProbeStack::ProbeStack(std::shared_ptr<IJtagTarget> board, const std::string& serial) {
    const std::filesystem::path& folder = m_folder.Path();
    Write(folder / "KORUMAIN.ECP", ProgramFile(0x10000, 6000, "", ""));
    Write(folder / "korucomn.ECP", ProgramFile(0x20000, 300, "2.60", "20250101"));
    std::string spd(600, '\x11');
    std::memcpy(&spd[16], "KORUSPD-A", 10);
    Write(folder / "KORUSPD.SPD", spd);
    SetProgramFolderForTesting(folder);
    LocalProbeList().clear();
    m_link.SetSleepForTesting([](std::chrono::milliseconds) {});

    ProbeConfig config = UsbProbe(serial, 0);
    config.spdName = "KORUSPD.SPD";
    m_sim.AddProbe(config, std::move(board));
    if (m_link.Open() != 0)
        throw std::runtime_error("quordll does not open");
    if (!m_probes.Refresh())
        throw std::runtime_error("no probe listed");
    const int at = m_probes.FindBySerial(serial);
    if (at < 0)
        throw std::runtime_error("the simulated probe is not listed");
    CQUOR2Open params(m_probes.At(at));
    ResolveProbeFiles(params, false);
    if (const int r = m_link.Connect(params); r != 0)
        throw std::runtime_error("connect failed: " + std::to_string(r));
    if (const int r = m_link.InitJtagClock(); r != 0)
        throw std::runtime_error("clock set-up failed: " + std::to_string(r));
}

ProbeStack::~ProbeStack() {
    m_link.Disconnect();
    // The USB stand-in reopens the connection selected last when quordll reopens the
    // transport; leave one selected that the next simulator also has.
    m_link.SelectConnection(0);
    m_link.Close();
    LocalProbeList().clear();
    SetProgramFolderForTesting({});
}
