/*
 * Connects projects to simulated boards and checks what the engine reports, which probe commands
 * it sends and what it writes back to the devices. Most tests connect the demo project once, then
 * change a board fault, a device setting or a library file and connect again. The engine's table
 * runs from TDO while the project counts from TDI, so for the three demo devices engine index i is
 * project index 2 - i. The remaining tests cover chain length limits, damaged or oddly named
 * description files, port creation and the highest TCK frequency.
 */
#include "engine_fixture.h"

#include <sys/stat.h>

#include "base/files.h"
#include "base/strings.h"
#include "engine/probe/scan_program.h"
#include "support/paths.h"

namespace {

using Connection = EngineOnSim;

TEST_F(Connection, ProjectDevicesConnectNearestTDIFirstAndTakeTheirRecordsBack) {
    UseDemoBoard();
    ConnectDemoProject();
    const CJTAGDeviceTable& table = engine->GetDevices();
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0].m_deviceName, "KLM_SRAM16") << "engine order: nearest TDO first";
    EXPECT_EQ(table[2].m_deviceName, "KLM_CPLD24");
    // The three lengths add up to the 17 bits expected from the measurement below: 8 + 5 + 4.
    EXPECT_EQ(project.Device(0).GetIRLength(), 8);
    EXPECT_EQ(project.Device(1).GetIRLength(), 5);
    EXPECT_EQ(project.Device(2).GetIRLength(), 4);
    EXPECT_EQ(project.Device(0).GetIDCode(), 0x10c24b4bu) << "read again by the IDCODE check";
    EXPECT_EQ(project.Device(2).GetChainIndex(), 2);
    EXPECT_TRUE(engine->IsChainUnchanged());
    EXPECT_EQ(engine->GetMeasuredTotalIRLength(), 17) << "the stored values stay";
}

TEST_F(Connection, ChainUnchangedNoticesAnotherBoard) {
    UseDemoBoard();
    ConnectDemoProject();
    // The other board carries a single buffer, so both the device count and the total IR length
    // differ from the connected chain.
    chain->Use(BuildBoard({ChainPart{"U1", DemoDir() / "kbuf8.bsd", ""}}));
    EXPECT_FALSE(engine->IsChainUnchanged());
    // The same demo board comes back. Its TAP is clocked to Run-Test/Idle by Use, so the engine
    // finds it in the state it expects.
    chain->Use(board);
    EXPECT_TRUE(engine->IsChainUnchanged());
}

TEST_F(Connection, EmptyProjectFailsWithoutProbeCommand) {
    UseDemoBoard();
    // The engine fixture starts with a recorded command list, so an empty list here shows that the
    // project was rejected before the probe was touched.
    std::int32_t total = -1;
    EXPECT_FALSE(engine->ConnectProjectDevices({}, total));
    EXPECT_TRUE(link->Commands().empty());
}

struct ChainFault {
    // Becomes part of the test's name through the generator below, so it may hold just letters,
    // digits and underscores.
    const char* name;
    SimDeviceFaults faults;
    // The reference on the board, such as "U2", which is not the index that the message shows.
    const char* device;
    std::string message;
};

class ChainFaults : public EngineOnSim, public testing::WithParamInterface<ChainFault> {};

TEST_P(ChainFaults, GiveTheirMessageWithTheProjectIndex) {
    UseDemoBoard();
    // This first connection is made without the fault, so the failure below can come from nothing
    // but the fault set afterwards.
    ConnectDemoProject();
    board->SetDeviceFaults(GetParam().device, GetParam().faults);
    std::int32_t total = 0;
    EXPECT_FALSE(engine->ConnectProjectDevices(project.Devices(), total));
    ASSERT_FALSE(messages.Texts().empty())
        << "cancelled retry dialog: " << prompts.retryPresets.size();
    EXPECT_EQ(messages.Texts().front(), GetParam().message);
}

// Each case sets one fault and leaves the others empty. U1 is project device 0 but engine entry 2,
// so the second case would show "#2" if the engine's index reached the message. The swapped IDCODE
// 0x20b18b4b differs from the buffer's 0x20b08b4b in one bit of the part number; version and
// manufacturer still match.
INSTANTIATE_TEST_SUITE_P(
    Demo, ChainFaults,
    testing::Values(
        ChainFault{"WrongIRCapture", Faults({}, 0x06, {}, {}), "U2",
                   "Error: Device #1\nCapture IR value is different."},
        ChainFault{"WrongBoundaryLength", Faults({}, {}, 20, {}), "U1",
                   "Error: Device #0\nThe length of the boundary-scan register differs from the "
                   "length defined in the BSDL."},
        ChainFault{"DeviceSwapped", Faults({}, {}, {}, 0x20b18b4b), "U2",
                   "Error: Device #1\nIDCODE, which was derived in the IDCODE command, that does "
                   "not match the IDCODE of BSDL."}),
    [](const testing::TestParamInfo<ChainFault>& info) { return std::string(info.param.name); });

TEST_F(Connection, BrokenTDOAsksToRetryAndCancelFailsQuietly) {
    UseDemoBoard();
    ConnectDemoProject();
    // U3 is nearest TDO, so its stuck output hides the whole chain and the probe reads zeros
    // throughout.
    board->SetDeviceFaults("U3", Faults(0, {}, {}, {}));
    std::int32_t total = 0;
    EXPECT_FALSE(engine->ConnectProjectDevices(project.Devices(), total));
    // No answer is queued, so the first dialog is cancelled. The single entry shows that the user
    // was asked once.
    EXPECT_EQ(prompts.retryPresets, (std::vector<bool>{false})) << "the check box starts unchecked";
    EXPECT_EQ(engine->GetLastProbeError(), chain_error::kNoIrMarker);
    EXPECT_TRUE(messages.Texts().empty()) << Messages();
    EXPECT_EQ(link->Count("1C"), 0);
}

TEST_F(Connection, TwoWrongBoundaryLengthsAreBothReported) {
    UseDemoBoard();
    ConnectDemoProject();
    // U1 has 43 boundary cells, so 44 is the smallest error upwards and must still be noticed.
    board->SetDeviceFaults("U1", Faults({}, {}, 44, {}));
    board->SetDeviceFaults("U3", Faults({}, {}, 3, {}));
    std::int32_t total = 0;
    EXPECT_FALSE(engine->ConnectProjectDevices(project.Devices(), total));
    ASSERT_EQ(messages.Texts().size(), 2u) << Messages();
    // Finding the text with rfind at position 0 is a test for the beginning of the string. The
    // check goes on after the first wrong length, in engine order: U3 is project device 2 and U1
    // is project device 0.
    EXPECT_EQ(messages.Texts()[0].rfind("Error: Device #2\n", 0), 0u) << "nearest TDO first";
    EXPECT_EQ(messages.Texts()[1].rfind("Error: Device #0\n", 0), 0u);
}

TEST_F(Connection, OnlyTheFirstWrongIDCODEIsReported) {
    UseDemoBoard();
    ConnectDemoProject();
    // Both wrong codes change the final b to d, which keeps bit 0 at 1. A 0 there would look like
    // a bypass bit and not like an IDCODE.
    board->SetDeviceFaults("U1", Faults({}, {}, {}, 0x10c24b4d));
    board->SetDeviceFaults("U2", Faults({}, {}, {}, 0x20b08b4d));
    std::int32_t total = 0;
    EXPECT_FALSE(engine->ConnectProjectDevices(project.Devices(), total));
    ASSERT_EQ(messages.Texts().size(), 1u) << Messages();
    // U2 lies nearer to TDO than U1, so it is compared first and its mismatch ends the check.
    EXPECT_EQ(messages.Texts()[0].rfind("Error: Device #1\n", 0), 0u);
}

TEST_F(Connection, IgnoredIDCODEIsNotScannedAndKeepsTheDetectedValue) {
    UseDemoBoard();
    ConnectDemoProject();
    board->SetDeviceFaults("U2", Faults({}, {}, {}, 0x20b08b4d));
    project.Device(1).SetIgnoreIDCodeComparison(true);
    // This value matches neither the BSDL nor the faulty board. If it is still there after the
    // connect, the IDCODE was neither compared nor read again.
    project.Device(1).SetIDCode(0x12345679);
    std::int32_t total = 0;
    EXPECT_TRUE(engine->ConnectProjectDevices(project.Devices(), total)) << Messages();
    EXPECT_EQ(project.Device(1).GetIDCode(), 0x12345679u);
}

TEST_F(Connection, DescribedIRLengthsAboveTheMeasuredTotalStopBeforeAnyCheckScan) {
    UseDemoBoard();
    ConnectDemoProject();
    CIDeviceTable records(1);
    records[0].m_bsdlFileName = library.CompiledFile("KLM_CPLD24", "");
    // 40 bits are more than the 17 that the demo chain measures, so the description cannot fit
    // whatever the other devices are.
    records[0].m_irLength = 40;
    std::int32_t total = 0;
    // The commands of the first connect are dropped, so the list below holds what this attempt
    // sent.
    link->ClearCommands();
    EXPECT_FALSE(engine->ConnectDevices(records, total));
    EXPECT_EQ(messages.Texts(),
              (std::vector<std::string>{"Total IR length does not match the setting."}));
    EXPECT_EQ(link->Commands(), (std::vector<std::string>{"ScanIrDr"})) << "the measurement only";
}

TEST_F(Connection, ChainLongerThanOneProbeCommandIsRefusedNamingItsLengthAndTheLimit) {
    // SyntheticPart has 4 instruction bits. The longest scan of the connect is the boundary
    // length check: the register with the 128-bit marker, the device count and 31 bits more.
    const std::uint32_t limit = MaxOneCommandScanBits(4) - (1 + 159);
    const struct {
        int boundary;
        // With 4 instruction bits, a boundary length of limit - 4 gives exactly limit and passes,
        // while limit - 3 gives limit + 1 and is refused.
        bool refused;
    } cases[] = {{static_cast<int>(limit) - 4, false},
                 {static_cast<int>(limit) - 3, true},
                 {40000, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.boundary);
        const CBSDL part = SyntheticPart("LONG", c.boundary, 0x1234A0C9);
        Start(BoardOf({part}));
        // The description is saved straight into the library under a plain name, without a BSDL
        // file or a registration, since the record names the compiled file itself.
        ASSERT_TRUE(library.Manager().SaveCBSDL("LONG.cbs", part));
        CIDeviceTable records(1);
        records[0].m_bsdlFileName = "LONG.cbs";
        TestProject p;
        ASSERT_TRUE(p.Build(*engine, records));
        messages.Clear();
        // Start and Build come before this point, so the commands compared below belong to the
        // connect alone.
        link->ClearCommands();
        std::int32_t total = 0;
        EXPECT_EQ(engine->ConnectProjectDevices(p.Devices(), total), !c.refused) << Messages();
        if (c.refused) {
            const std::string text = Format(
                "The JTAG chain is %d bits long (instruction and boundary-scan registers "
                "together), but one probe command shifts at most %u bits. The chain cannot be "
                "scanned.",
                4 + c.boundary, limit);
            EXPECT_EQ(messages.Texts(), (std::vector<std::string>{text}));
            EXPECT_EQ(link->Commands(), (std::vector<std::string>{"ScanIrDr"}))
                << "refused after the measurement, before any check scan";
        }
    }
}

TEST_F(Connection, ProjectFileNamesThatAreNotPlainNamesAreNotOpened) {
    UseDemoBoard();
    ConnectDemoProject();
    // A valid compiled file outside the library, and a FIFO inside it that would block a read.
    const std::string name = library.CompiledFile("KLM_BUF8", "");
    const auto user = library.Manager().GetUserFolder();
    // The copy has valid contents, so a refusal must come from the name and not from damaged data.
    std::filesystem::copy_file(user / name, library.Folder() / "outside.cbs");
    ASSERT_EQ(mkfifo((user / "pipe.cbs").c_str(), 0600), 0);
    // The names try a step to the parent folder, a plain name that is not a regular file, and an
    // absolute path to a file that is otherwise valid.
    for (const std::string& file :
         std::vector<std::string>{"../outside.cbs", "pipe.cbs", (user / name).string()}) {
        SCOPED_TRACE(file);
        project.Device(1).SetBSDLFile(file);
        messages.Clear();
        std::int32_t total = 0;
        EXPECT_FALSE(engine->ConnectProjectDevices(project.Devices(), total));
        ASSERT_FALSE(messages.Texts().empty());
        EXPECT_NE(messages.Texts()[0].find("Can't open the file."), std::string::npos)
            << Messages();
        // The buffer is in the middle of three devices, so index 1 means the same device in the
        // engine's order and in the project's.
        const CBSDL* loaded = engine->GetDevices()[1].GetDescription();
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(*loaded, CBSDL()) << "nothing was read";
    }
}

TEST_F(Connection, DescriptionThatFailsToLoadIsAttachedEmpty) {
    UseDemoBoard();
    ConnectDemoProject();
    const std::string name = library.CompiledFile("KLM_BUF8", "");
    const auto path = library.Manager().GetUserFolder() / name;
    std::vector<std::uint8_t> bytes;
    std::error_code ec;
    ASSERT_TRUE(ReadFileBytes(path, bytes, ec));
    // Two thirds of the bytes are kept, for example 2000 of 3000. The start of the file is still
    // valid, so the loader has already filled some fields when the data runs out.
    bytes.resize(bytes.size() * 2 / 3);  // cut off inside the port cell maps
    ASSERT_TRUE(WriteFileAtomic(path, bytes, ec));
    std::int32_t total = 0;
    EXPECT_FALSE(engine->ConnectProjectDevices(project.Devices(), total));
    const CBSDL* loaded = engine->GetDevices()[1].GetDescription();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(*loaded, CBSDL()) << "no partly read description goes on to scans";
}

TEST_F(Connection, DescriptionWithLengthsBeyondAnyDeviceCountsAsDamaged) {
    CBSDL part = SyntheticPart("HUGE", 8, 0x1234A0C9);
    Start(BoardOf({part}));
    // The board was built from the part with 8 cells; the huge length goes into the saved file
    // alone. The simulated chain therefore stays sound and the failure comes from loading the
    // description.
    part.boundaryLength = 0x7FFFFFFF;
    ASSERT_TRUE(library.Manager().SaveCBSDL("huge.cbs", part));
    CIDeviceTable records(1);
    records[0].m_bsdlFileName = "huge.cbs";
    records[0].m_irLength = 4;
    std::int32_t total = 0;
    EXPECT_FALSE(engine->ConnectDevices(records, total));
    ASSERT_FALSE(messages.Texts().empty());
    EXPECT_EQ(messages.Texts()[0], "huge.cbs Can't read the file.");
    EXPECT_EQ(*engine->GetDevices()[0].GetDescription(), CBSDL());
    // Creating ports from the same file must fail as well, since this path loads the description
    // separately from a connect.
    PortPtrList ports;
    EXPECT_FALSE(engine->SetDeviceBSDL(ports, records[0]));
}

TEST_F(Connection, UnknownFileNameInAnyCaseLoadsNothingAndShowsNothing) {
    UseDemoBoard();
    ConnectDemoProject();
    project.Device(2).SetBSDLFile("unknown");
    // The device has no description to check against, so it takes part in the chain in bypass.
    // Project device 2 is engine entry 0 below.
    project.Device(2).SetBypass(true);
    std::int32_t total = 0;
    EXPECT_TRUE(engine->ConnectProjectDevices(project.Devices(), total)) << Messages();
    EXPECT_TRUE(messages.Texts().empty()) << Messages();
    EXPECT_FALSE(engine->GetDevices()[0].HasDescription());

    CIDevice record;
    record.m_bsdlFileName = "UNKNOWN";
    // The list starts with one port so that clearing or replacing it would show. The comparison
    // below is by pointer, so an equal copy would not pass either.
    auto port = std::make_shared<CPort>();
    PortPtrList ports{port};
    EXPECT_FALSE(engine->SetDeviceBSDL(ports, record));
    EXPECT_EQ(ports, PortPtrList{port}) << "the port list is untouched";
}

TEST_F(Connection, DeviceBSDLFillsTheRecordAndCreatesThePorts) {
    UseDemoBoard();
    CIDevice record;
    record.m_bsdlFileName = library.CompiledFile("KLM_BUF8", "");
    // A wrong length on purpose: the buffer has 5 instruction bits, and the value from the BSDL
    // must win.
    record.m_irLength = 9;
    PortPtrList ports;
    ASSERT_TRUE(engine->SetDeviceBSDL(ports, record));
    EXPECT_EQ(record.m_deviceName, "KLM_BUF8");
    EXPECT_EQ(record.m_irLength, 5) << "the BSDL's length replaces the user's";
    EXPECT_EQ(record.m_bsdlIDCodeText, "20B08B4B");
    ASSERT_EQ(ports.size(), 17u);
    const auto y = std::find_if(ports.begin(), ports.end(),
                                [](const auto& p) { return p->GetOriginalName() == "Y(0)"; });
    ASSERT_NE(y, ports.end());
    const CPort& y0 = **y;
    EXPECT_EQ(y0.GetPortName(), "Y(0)");
    EXPECT_EQ(y0.GetOriginalName(), "Y(0)");
    EXPECT_EQ(y0.GetType(), kPortOut3);
    EXPECT_EQ(y0.GetControlCell(), 0);
    EXPECT_FALSE(y0.GetPinName().empty());
}

TEST_F(Connection, MaxTCKFrequencyTakesTheSlowestDeviceAndTheDefaultBelow100Hz) {
    const struct {
        const char* name;
        std::vector<double> hz;
        std::uint32_t defaultHz;
        std::uint32_t expected;
    } cases[] = {{"TwoDevices", {10e6, 25e6}, 0, 10000000},
                 {"BelowOneHundredHertzCountsAsDefault", {50.0}, 0, 2000000},
                 {"GivenDefault", {50.0, 25e6}, 5000000, 5000000},
                 {"NoLimitInTheBSDL", {0.0}, 3000000, 3000000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CBSDL> parts;
        for (std::size_t i = 0; i < c.hz.size(); ++i) {
            // The step of 0x1000 changes the part number field of the IDCODE, so the parts differ
            // in code and name while the low 12 bits stay valid.
            parts.push_back(SyntheticPart("P" + std::to_string(i), 8, 0x1000A0C9 + 0x1000 * i));
            parts.back().tckFrequency = c.hz[i];
        }
        Start(BoardOf(parts));
        TestProject p;
        ConnectParts(parts, p);
        EXPECT_EQ(engine->GetMaxTCKFrequency(c.defaultHz), c.expected);
    }
}

TEST_F(Connection, MaxTCKFrequencyIsTheSlowestDevice) {
    UseDemoBoard();
    EXPECT_EQ(engine->GetMaxTCKFrequency(0), 1000000000u) << "no devices";
    ConnectDemoProject();
    // Starts from the value that the engine gives without devices, then applies the same 100 Hz
    // rule to each loaded description. The test therefore holds whatever frequencies the demo
    // files state.
    double slowest = 1e9;
    for (const CJTAGDevice& d : engine->GetDevices())
        slowest = std::min(slowest, d.GetDescription()->tckFrequency >= 100.0
                                        ? d.GetDescription()->tckFrequency
                                        : 2e6);
    EXPECT_EQ(engine->GetMaxTCKFrequency(0), static_cast<std::uint32_t>(slowest));
    EXPECT_EQ(engine->GetMaxTCKFrequency(), engine->GetMaxTCKFrequency(0));
}

}  // namespace
