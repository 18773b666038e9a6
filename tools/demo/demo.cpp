// kelmora-demo: the program's road to a board, end to end. A simulated probe with the demo
// board is served in this process; the probe link lists and connects it through quordll and
// the USB transport, the BSDL library registers the demo's parts, and the chain engine
// detects the chain, attaches the descriptions, samples the pins and drives a pattern that
// another device reads back.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "base/files.h"
#include "chain_steps.h"
#include "demo_messages.h"
#include "library_steps.h"
#include "probe_steps.h"
#include "sim/board_file.h"
#include "sim/program_files.h"
#include "sim/server.h"
#include "steps.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kSerial = "DEMO0001";
constexpr const char* kDriver = "KLM_CPLD24";
constexpr const char* kReceiver = "KLM_BUF8";  // A(i) on the net of the driver's IO(i)
// 0xA5 is 1010 0101, so IO(0), IO(2), IO(5) and IO(7) are driven 1 and the other four 0.
constexpr unsigned kPattern = 0xA5;

constexpr const char* kUsage =
    "usage: kelmora-demo\n"
    "Serves a simulated probe with the demo board in this process, connects it through\n"
    "quordll, registers the demo's BSDL files, detects and verifies the chain, samples the\n"
    "pins and drives a pattern that another device reads back, printing each step.\n"
    "Exit status: 0 when every step passed, 1 otherwise, 2 for an unknown argument.\n";

// A fresh temporary folder, removed with its contents at the end.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp writes the name it chose over the six X in place, so it needs this writable
        // string; on success pattern holds the path of the new folder.
        std::string pattern = (fs::temp_directory_path() / "kelmora-demo-XXXXXX").string();
        Check(mkdtemp(pattern.data()) != nullptr, "cannot make a temporary folder");
        m_path = pattern;
    }
    ~TempFolder() {
        // The error_code form reports a failed removal without throwing; an exception leaving a
        // destructor would end the program.
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    // One object owns the folder: the end of a copy would remove it while the other still uses it.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    // Missing parents are made too and an existing folder is accepted, so nested names may be
    // asked for before or after their parent.
    fs::path Make(const char* name) const {
        fs::create_directories(m_path / name);
        return m_path / name;
    }

private:
    fs::path m_path;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        const bool help = std::string(argv[1]) == "--help";
        std::fputs(kUsage, help ? stdout : stderr);
        return help ? 0 : 2;
    }
    try {
        // The objects of this block are destroyed in reverse order, also when a step throws:
        // messages goes last, and temp only after the server, link and library that were given its
        // folders.
        DemoMessages messages;
        TempFolder temp;
        const fs::path demo = ProgramFolder() / "demo";
        const fs::path bus = temp.Make("bus");
        // Set before the server and the link exist, with the same folder the server gets; the 1
        // replaces a value inherited from the caller.
        setenv("KELMORA_PROBE_BUS", bus.c_str(), 1);
        const fs::path probeFiles = temp.Make("probe");
        WriteSimProgramFiles(probeFiles);

        SimServer server(bus);
        const auto board = LoadBoardFile(demo / "demo-board.json");
        ProbeConfig config;
        config.serial = kSerial;
        server.AddProbe(config, board, BoardControlFor(board));
        std::printf("Simulated probe %s with the board demo-board.json\n", kSerial);

        CQUORCommunicator link;
        // Declared after server and link, so it disconnects and closes while both still exist.
        ProbeSession session(link);
        ConnectProbe(link, kSerial, probeFiles);

        CBSDLManager library;
        LoadLibrary(library, messages, temp.Make("library"), temp.Make("library/cbsdlu"));
        RegisterParts(library, demo, {"kcpld24.bsd", "kbuf8.bsd", "ksram16.bsd"});

        CCommunicatorProbeLink engineLink(&link);
        // Declared after the link and the library it is given, so it is destroyed before them.
        CJTAGManager engine(engineLink);
        engine.SetBSDLManager(&library);
        Check(engine.InitializeInterface(), "the JTAG set-up failed");
        const DevicePtrList devices = AttachDescriptions(engine, DetectChain(engine, library));
        std::int32_t totalIR = 0;
        Check(engine.ConnectProjectDevices(devices, totalIR), "the chain does not verify");
        std::printf("Chain connected and verified\n");

        // One list with the ports of the whole chain, device after device, serves both SAMPLE and
        // the EXTEST read-back.
        PortPtrList all;
        for (const auto& device : devices)
            all.insert(all.end(), device->GetPorts().begin(), device->GetPorts().end());
        const CDevice& driver = DeviceOf(devices, kDriver);
        const CDevice& receiver = DeviceOf(devices, kReceiver);
        Check(engine.ExecuteSAMPLE(all, true), "SAMPLE failed");
        std::printf("SAMPLE of %zu ports:\n", all.size());
        std::printf("  %s CLK=%s RST_N=%s IO(0..7)=%s\n", kDriver, Value(driver, "CLK").c_str(),
                    Value(driver, "RST_N").c_str(), Values(driver, "IO", 8).c_str());
        std::printf("  %s OE_N=%s A(0..7)=%s\n", kReceiver, Value(receiver, "OE_N").c_str(),
                    Values(receiver, "A", 8).c_str());

        const std::string driven = DrivePattern(engine, driver, kPattern, all);
        // Must follow DrivePattern, which reads every port back; taken earlier, the text would
        // show the SAMPLE values.
        const std::string read = Values(receiver, "A", 8);
        std::printf("EXTEST: %s IO(0..7) driven %s | %s A(0..7) read back %s\n", kDriver,
                    driven.c_str(), kReceiver, read.c_str());
        // Both texts put index 0 first, so they are equal only when each A(i) read the level
        // driven on IO(i).
        Check(read == driven, "the read-back differs from the driven pattern");
        std::printf("Read back: all 8 pins match\n");
    } catch (const std::exception& e) {
        // The try block's objects are already destroyed here, so the probe is disconnected and the
        // temporary folder's removal done before this line prints.
        std::fprintf(stderr, "kelmora-demo: %s\n", e.what());
        return 1;
    }
    return 0;
}
