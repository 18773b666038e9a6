/*
 * Drives a CQUORCommunicator against simulated USB probes and checks listing, program download,
 * chain measurement, clock choice and the cancelling of a held command. The fixture writes the
 * probe files to a temporary folder and opens the link; a test then adds its probes to the
 * simulator, and ConnectTo lists them, resolves the files and connects. Results are judged by
 * return codes and by the command trace the simulated probe keeps. The program folder and the
 * local probe list live outside the fixture, so they are reset around each test. A probe has to be
 * added before ConnectTo, which refreshes the list itself.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <thread>

#include "base/files.h"
#include "engine/probe/byte_order.h"
#include "engine/probe/communicator.h"
#include "engine/probe/firmware_files.h"
#include "engine/probe/product_table.h"
#include "demo_board.h"
#include "probe_files.h"
#include "support/sim/sim_fixture.h"
#include "support/temp_dir.h"
#include "unit/engine/probe/ecp_file.h"
#include "unit/engine/probe/virtual_watch_clock.h"

namespace {

using Trace = std::vector<std::string>;

// The 128-bit delimiter the chain measurement shifts through the registers.
constexpr std::uint32_t kMarker[4] = {0xF25F9FB9, 0x4C547C7D, 0x61647B87, 0x14C41EF9};
// This also limits what can be measured: the 128-bit marker must come out whole, so the longest
// delay that can be found is 8192 - 128 = 8064 bits.
constexpr std::uint32_t kScanBits = 8192;

// Bits count from the lowest of each word, so bit 37 is bit 5 of word 1.
bool Bit(const std::vector<std::uint32_t>& words, std::size_t i) {
    return (words[i / 32] >> (i % 32)) & 1;
}

// The bit offset at which the marker begins in the captured stream, -1 when absent.
int FindMarker(const std::vector<std::uint32_t>& words) {
    // The bound keeps the comparison inside the buffer: with 256 words the last offset tried is
    // 8064, and fewer than four words give -1 at once. The first match wins.
    for (std::size_t at = 0; at + 128 <= words.size() * 32; ++at) {
        bool match = true;
        for (std::size_t i = 0; i < 128 && match; ++i)
            match = Bit(words, at + i) == ((kMarker[i / 32] >> (i % 32)) & 1);
        if (match) return static_cast<int>(at);
    }
    return -1;
}

// Both fields stay -1 after a failed scan; one alone is -1 when its stream came back without the
// marker.
struct ChainSize {
    int irTotal = -1, devices = -1;
};

// The instruction stream: the marker, then ones (every device ends in BYPASS); the data
// stream: the marker, then zeros.
ChainSize Measure(CQUORCommunicator& link, bool reset, int* result = nullptr) {
    // Each buffer is sent and then holds the captured stream, in which the marker is delayed by
    // the register's length. With instruction registers of 8, 5 and 4 bits it appears at bit 17.
    // The ones behind it are what remains in the registers, so each device puts its single bypass
    // bit into the data path, and three devices delay the second marker by 3.
    std::vector<std::uint32_t> ir(kScanBits / 32, 0xFFFFFFFF), dr(kScanBits / 32, 0);
    std::memcpy(ir.data(), kMarker, sizeof kMarker);
    std::memcpy(dr.data(), kMarker, sizeof kMarker);
    const int r = link.ScanIrDr(ir.data(), kScanBits, dr.data(), kScanBits, 0, 0, reset);
    // Stored before the early return, so that a caller can tell a failed scan from a missing
    // marker; both give -1.
    if (result != nullptr) *result = r;
    if (r != 0) return {};
    return {FindMarker(ir), FindMarker(dr)};
}

// The names of the program's commands in a probe's trace ("8C/11", "80", "1", ...), without
// those quordll adds itself (QuorIds, notices of a pipelined run).
Trace ProgramCommands(const std::vector<TraceRecord>& records) {
    Trace names;
    for (const auto& r : records) {
        if (r.event != TraceRecord::Command) continue;
        if (r.word == 0x8A || r.word == 0x8B || r.word == 0x8F || r.word == 0x88 || r.word == 0x89)
            continue;
        if (r.word == 0x8C && (r.sub == 0x62 || r.sub == 0x61)) continue;
        char name[32];
        // These two words carry their kind of request in the sub code, so both numbers are kept:
        // word 0x5F with sub 0xE4 becomes "5F/E4", while word 0x80 is just "80".
        if (r.word == 0x5F || r.word == 0x8C)
            std::snprintf(name, sizeof name, "%X/%X", r.word, r.sub);
        else
            std::snprintf(name, sizeof name, "%X", r.word);
        names.push_back(name);
    }
    return names;
}

class ProbeLinkOnSimulator : public ::testing::Test {
protected:
    void SetUp() override {
        WriteProbeFiles(dir);
        SetProgramFolderForTesting(dir.Path());
        LocalProbeList().clear();
        // Waits of the link return at once, so connecting costs no real delay.
        link.SetSleepForTesting([](std::chrono::milliseconds) {});
        ASSERT_EQ(link.Open(), 0);
    }
    void TearDown() override {
        link.Disconnect();
        // The USB stand-in reopens the connection selected last when quordll reopens the
        // transport; leave one selected that the next test's simulator also has.
        link.SelectConnection(0);
        link.Close();
        LocalProbeList().clear();
        SetProgramFolderForTesting({});
    }

    static ProbeConfig Probe(const char* serial, int slot) {
        ProbeConfig config = UsbProbe(serial, slot);
        // Must match the name under which WriteProbeFiles stores the SPD file, since the tests
        // expect it to be found in the folder.
        config.spdName = "KORUSPD.SPD";
        return config;
    }
    std::shared_ptr<IJtagTarget> DemoBoard() { return LoadDemoBoard(); }

    // Lists the probes and connects to the one with the serial number.
    int ConnectTo(const std::string& serial, CQUOR2Open* out = nullptr) {
        // The negative results are the helper's own: -1 when the list cannot be read, -2 when the
        // serial number is not in it. Anything else is the code Connect returned.
        if (!probes.Refresh()) return -1;
        const int at = probes.FindBySerial(serial);
        if (at < 0) return -2;
        CQUOR2Open params(probes.At(at));
        ResolveProbeFiles(params, false);
        const int r = link.Connect(params);
        // Copied only after Connect, so the caller also sees what Connect wrote into the
        // parameters, such as programRunning.
        if (out != nullptr) *out = params;
        return r;
    }

    std::string RunSecondProgram() {
        // The quotes keep a folder name with blanks in one argument. The helper runs while this
        // process still holds its own connection, and its first output line is the result; no
        // output gives an empty string.
        const std::string command =
            std::string(KELMORA_CONNECT_HELPER) + " '" + dir.Path().string() + "'";
        FILE* p = popen(command.c_str(), "r");
        if (p == nullptr) return "popen failed";
        char line[64] = {};
        if (std::fgets(line, sizeof line, p) == nullptr) line[0] = 0;
        pclose(p);
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        return text;
    }

    // The order of declaration matters: probes is built on link and must follow it, and link is
    // destroyed before the simulator and the folder it works with.
    TempDir dir;
    SimFixture sim;
    CQUORCommunicator link;
    CLocalProbeInfo probes{link};
};

TEST_F(ProbeLinkOnSimulator, ListsTwoProbesBySerialNumberAndBuildsOpenParameters) {
    sim.AddProbe(Probe("SIM0001", 0));
    sim.AddProbe(Probe("SIM0002", 1));
    ASSERT_TRUE(probes.Refresh());
    ASSERT_EQ(probes.GetCount(), 2);
    EXPECT_EQ(probes.At(0).Serial(), "SIM0001");
    EXPECT_EQ(probes.At(1).Serial(), "SIM0002");
    EXPECT_EQ(probes.At(1).ConnectionNumber(), 1u);
    EXPECT_EQ(probes.At(1).Kind(), 12u);
    EXPECT_EQ(probes.At(1).ProductId(), 0xD001u);
    const int at = probes.FindBySerial("SIM0002");
    ASSERT_EQ(at, 1);
    // At takes a position in the list, GetRecord a connection number; here both are 1.
    CQUOR2Open params(probes.GetRecord(probes.At(at).ConnectionNumber()));
    ASSERT_EQ(ResolveProbeFiles(params, false), 1);
    EXPECT_EQ(params.record.Serial(), "SIM0002");
    EXPECT_EQ(params.mainProgramPath, (dir / "KORUMAIN.ECP").string());
    EXPECT_EQ(params.spdPath, (dir / "KORUSPD.SPD").string());
}

TEST_F(ProbeLinkOnSimulator, ConnectBringsTheProgramsUpInOrderAndASecondProgramGets2037) {
    sim.AddProbe(Probe("SIM0001", 0));
    CQUOR2Open params;
    ASSERT_EQ(ConnectTo("SIM0001", &params), 0);
    const Trace all = ProgramCommands(sim.Probe(0).Trace());
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(Trace(all.begin(), all.begin() + 2), (Trace{"50", "5F/E4"})) << "the probe list";
    const Trace expected = {"8C/11", "8C/11",                      // ready, state 0
                            "5F/171", "5F/171", "5F/171", "5F/171",  // ROM texts: older
                            "80",    "1",     "0",                  // common program
                            "8C/31", "87",    "8D",    "1", "0",    // SPD
                            "8C/0",  "8C/23", "8C/41", "83", "8C/42",  // own QuorId
                            "8C/21", "80",    "1",     "1", "0",  "8C/41",  // main program
                            "8C/12", "5F/F2", "84"};
    // The first two commands came from listing the probes and were checked above, so the connect
    // sequence is compared from the third on.
    EXPECT_EQ(Trace(all.begin() + 2, all.end()), expected);
    EXPECT_EQ(sim.Probe(0).ProgramState(), 2);
    // This connect had to load the programs itself; the flag is true only for a probe found
    // already running an accepted version.
    EXPECT_FALSE(params.programRunning);

    // The link is still connected here, which is what the second program runs into.
    EXPECT_EQ(RunSecondProgram(), "2037");
}

// A main program or SPD file no probe can run is refused before the common program goes out:
// the fresh probe is left without any program, not half loaded.
TEST_F(ProbeLinkOnSimulator, ABadProgramFileLeavesAFreshProbeWithoutAnyProgram) {
    sim.AddProbe(Probe("SIM0001", 0));
    // Each pass spoils one file: an empty main program, then an SPD file of 600 zero bytes.
    const std::pair<const char*, std::string> files[] = {{"KORUMAIN.ECP", ""},
                                                         {"KORUSPD.SPD", std::string(600, '\0')}};
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        // Restores both good files, so that the file spoiled in the pass before does not cause
        // this pass's result.
        WriteProbeFiles(dir);
        dir.Write(name, bytes);
        EXPECT_EQ(ConnectTo("SIM0001"), 57);
        EXPECT_EQ(sim.Probe(0).ProgramState(), 0);
        EXPECT_TRUE(sim.Probe(0).Transfers().empty());
        link.Disconnect();
    }
}

TEST_F(ProbeLinkOnSimulator, ProbeAlreadyRunningItsProgramChecksTheProgramVersion) {
    const struct {
        const char* version;
        int result;
        bool running;
    } cases[] = {{"2.43", 2038, false}, {"2.44", 0, true}};
    // The two versions enclose the limit: 2.43 is refused and 2.44 accepted.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        // A new simulator for each case, so that program state and trace do not carry over.
        SimFixture oneSim;
        ProbeConfig config = Probe("SIM0001", 0);
        config.programState = 2;
        config.programVersion = c.version;
        oneSim.AddProbe(config);
        CQUOR2Open params;
        EXPECT_EQ(ConnectTo("SIM0001", &params), c.result);
        EXPECT_EQ(params.programRunning, c.running);
        EXPECT_EQ(link.OpenParameters().programRunning, c.running);
        // Done while oneSim still exists, so the link is not left connected to a probe that ends
        // with this pass.
        link.Disconnect();
        link.SelectConnection(0);
    }
}

TEST_F(ProbeLinkOnSimulator, ProgramsAreDownloadedOnlyWhereTheProbesCopyIsOlder) {
    // The equal row settles the tie: the probe's ROM copy is used only when it is newer than the
    // file, so a file of 2.50 dated 20240131 is still sent.
    const struct {
        const char* name;
        const char* fileVersion;
        const char* fileDate;
        bool commonFromFolder;
    } cases[] = {{"RomOlderThanTheFile", "2.60", "20250101", true},
                 {"RomNewerThanTheFile", "2.40", "20231231", false},
                 {"RomEqualToTheFile", "2.50", "20240131", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimFixture oneSim;
        oneSim.AddProbe(Probe("SIM0001", 0));
        dir.Write("korucomn.ECP", EcpFile(0x20000, 300, c.fileVersion, c.fileDate));
        ASSERT_EQ(ConnectTo("SIM0001"), 0);
        const Trace trace = ProgramCommands(oneSim.Probe(0).Trace());
        // The main program is sent in each case and accounts for one "80"; a common program from
        // the folder adds the second. "5F/172" appears instead when the ROM copy is started.
        EXPECT_EQ(std::count(trace.begin(), trace.end(), "80"), c.commonFromFolder ? 2 : 1);
        EXPECT_EQ(std::count(trace.begin(), trace.end(), "5F/172"), c.commonFromFolder ? 0 : 1);

        // Connected again (from another QuorId's point of view): the SPD the probe holds now
        // is the file's and is not sent again; the common program runs already.
        oneSim.Probe(0).ClearTrace();
        ASSERT_EQ(RunSecondProgram(), "2037");
        const Trace again = ProgramCommands(oneSim.Probe(0).Trace());
        EXPECT_EQ(std::count(again.begin(), again.end(), "8D"), 0);
        EXPECT_EQ(std::count(again.begin(), again.end(), "80"), 0);
        link.Disconnect();
        link.SelectConnection(0);
    }
}

TEST_F(ProbeLinkOnSimulator, MarkerScanMeasuresTheDemoChain) {
    sim.AddProbe(Probe("SIM0001", 0), DemoBoard());
    ASSERT_EQ(ConnectTo("SIM0001"), 0);
    ASSERT_EQ(link.ResetTap(), 0) << "the TAP leaves Test-Logic-Reset for Run-Test/Idle";
    int result = -1;
    // Measured first without a reset and then with one; both must give the same sizes.
    const ChainSize size = Measure(link, false, &result);
    ASSERT_EQ(result, 0);
    EXPECT_EQ(size.irTotal, 17) << "8 + 5 + 4 instruction bits";
    EXPECT_EQ(size.devices, 3);
    const ChainSize afterReset = Measure(link, true, &result);
    EXPECT_EQ(afterReset.irTotal, 17);
    EXPECT_EQ(afterReset.devices, 3);
}

// The engine's view of the chain for the clock fall-back: unchanged while the chain measures
// as it did at the reference clock.
class MeasuringChain : public IChainClock {
public:
    MeasuringChain(CQUORCommunicator& link, ChainSize reference)
        : m_link(link), m_reference(reference) {}
    std::uint32_t GetMaxTCKFrequency() override { return 20000000; }
    bool IsChainUnchanged() override {
        // A failed scan measures -1 and -1, which differs from a valid reference and so counts as
        // a changed chain.
        const ChainSize now = Measure(m_link, true);
        return now.irTotal == m_reference.irTotal && now.devices == m_reference.devices;
    }

private:
    CQUORCommunicator& m_link;
    ChainSize m_reference;
};

TEST_F(ProbeLinkOnSimulator, ClockTableFromTheProbeAndFallBackToAClockTheChainTakes) {
    ProbeConfig config = Probe("SIM0001", 0);
    config.forcedOutput = 1;
    auto board = DemoBoard();
    sim.AddProbe(config, board);
    ASSERT_EQ(ConnectTo("SIM0001"), 0);
    ASSERT_EQ(link.InitJtagClock(), 0);
    const ChainSize reference = Measure(link, true);
    // The reference has to be good before the chain is handed to the link: with -1 in it, failed
    // measurements would later count as unchanged.
    ASSERT_EQ(reference.irTotal, 17);
    MeasuringChain chain(link, reference);
    link.SetChainClock(&chain);

    ASSERT_EQ(link.BuildClockTable(), 0);
    // Entries of modes 8 and 16 are left out on both sides, so only the other clock choices are
    // compared.
    std::vector<std::uint32_t> expected;
    for (const auto& choice : config.clocks)
        if (choice.value != 8 && choice.value != 16) expected.push_back(choice.value);
    std::vector<std::uint32_t> listed;
    for (const auto& entry : link.Clock().table)
        if (entry.mode != 8 && entry.mode != 16) listed.push_back(entry.value);
    std::sort(expected.begin(), expected.end());
    std::sort(listed.begin(), listed.end());
    // std::unique removes only neighbouring duplicates and therefore needs the sort above. The
    // listed values are not reduced, so a clock listed twice would fail the comparison.
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(link.Clock().table.front().mode, 16u) << "Auto Setting first";

    // The fastest choice is beyond what the demo chain takes: the fall-back steps down until
    // the chain measures as before.
    std::string fastest;
    std::uint32_t fastestHz = 0;
    for (const auto& entry : link.Clock().table)
        if (entry.mode != 8 && entry.mode != 16 && entry.value > fastestHz)
            fastest = entry.name, fastestHz = entry.value;
    // Returns 0 even though the clock asked for is not kept; the next two checks look at the clock
    // actually set.
    ASSERT_EQ(link.SetClockByName(fastest, false), 0);
    EXPECT_LE(static_cast<double>(sim.Probe(0).TckHz()), board->MaxTckHz());
    EXPECT_EQ(Measure(link, true).irTotal, 17);
}

// A window that presses Cancel as soon as it is shown.
class CancellingWindow : public ICancelWindow {
public:
    explicit CancellingWindow(CQUORCommunicator& link) : m_link(link) {}
    // Sends a second command while the first is still held, to record how the link answers it.
    void Show(const std::string& text) override {
        shown = text;
        std::uint32_t forced = 0;
        secondCommand = m_link.GetForcedOutput(&forced);
    }
    void SetElapsed(const std::string&) override {}
    // Nothing is pressed until Show has stored its text; from then on each call answers Cancel.
    Press Serve() override { return shown.empty() ? Press::None : Press::Cancel; }
    void Close(int r) override { result = r; }
    std::string shown;
    int secondCommand = -1;
    int result = 0;

private:
    CQUORCommunicator& m_link;
};

TEST_F(ProbeLinkOnSimulator, HeldCommandGetsTheCancelWindowAndEndsCancelled) {
    sim.AddProbe(Probe("SIM0001", 0));
    ASSERT_EQ(ConnectTo("SIM0001"), 0);
    VirtualWatchClock clock;
    CancellingWindow window(link);
    // The watch is stopped while its clock is exchanged and then started on the virtual one, so
    // the wait is counted in virtual time.
    link.Watch().Stop();
    link.Watch().SetClockForTesting(&clock);
    link.Watch().Start();
    link.SetCancelWindow(&window);
    // Stays -1 if the watch never decides, which then fails the 4000 ms check below.
    std::atomic<long long> decidedAt{-1};
    link.Watch().SetDecisionHook([&](std::time_t) { decidedAt = clock.elapsedMs.load(); });
    FaultRule hold;
    hold.action = FaultRule::Hold;
    hold.word = 0x83;
    // Added only after connecting, because the connect sequence sends command 83 itself and would
    // already be held there.
    sim.Probe(0).AddFault(hold);

    EXPECT_EQ(link.GetEcpVersion(nullptr), 0x4FFE);
    EXPECT_GE(decidedAt.load(), 4000);
    EXPECT_EQ(window.shown, "[#83:S]");
    EXPECT_EQ(window.secondCommand, 53);
    EXPECT_EQ(window.result, 3);
    // The window and the clock are locals that end before the link does, so both are detached
    // here, the clock only after the watch has stopped.
    link.SetCancelWindow(nullptr);
    link.Watch().Stop();
    link.Watch().SetClockForTesting(nullptr);
    std::uint32_t forced = 9;
    EXPECT_EQ(link.GetForcedOutput(&forced), 0) << "the link works on after the cancel";
}

}  // namespace
