/*
 * Runs chain detection against simulated boards and checks the records, the messages and the
 * probe's mode switches. A detection measures the chain, reads the IDCODEs and looks them up in
 * the library, asking the user when several packages fit. If the measurement fails, the engine
 * tries atom mode first and then the retry dialog; the tests steer this through board faults,
 * queued answers and a hook on mode changes. Records come back in project order, while the
 * engine's own table starts nearest TDO.
 */
#include "engine_fixture.h"
#include "support/paths.h"

#include "base/strings.h"
#include "engine/probe/scan_program.h"

namespace {

using Detection = EngineOnSim;

TEST_F(Detection, ListsDevicesInProjectOrderAndMatchesThemToTheLibrary) {
    UseDemoBoard();
    CIDeviceTable records;
    // Starts as true so that the check below proves that the detection itself clears it.
    bool cancelled = true;
    // The result is false although all three devices were found: the SRAM gives no IDCODE, so it
    // has no match in the library.
    EXPECT_FALSE(Detect(records, cancelled));
    EXPECT_FALSE(cancelled);
    EXPECT_EQ(engine->GetMeasuredTotalIRLength(), 17);
    EXPECT_EQ(engine->GetMeasuredDeviceCount(), 3);
    ASSERT_EQ(messages.Texts().size(), 2u) << Messages();
    EXPECT_EQ(messages.Texts()[0],
              "Total IR: 17 \nDetected devce count: 3 \n"
              " Device 0 : 0x10c24b4b\n Device 1 : 0x20b08b4b\n Device 2 : 0x00000000\n");
    EXPECT_EQ(messages.Records()[0].kind, MessageKind::Information);
    EXPECT_EQ(messages.Texts()[1],
              "There is the device that [Can't find BSDL] or [Can't derive IDCODE].");

    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].m_deviceName, "KLM_CPLD24");
    EXPECT_EQ(records[0].m_packageName, "TQ44");
    EXPECT_EQ(records[0].m_irLength, 8);
    EXPECT_EQ(records[0].m_brLength, 43);
    EXPECT_EQ(records[0].m_bsdlFileName, library.CompiledFile("KLM_CPLD24", ""));
    EXPECT_EQ(records[1].m_deviceName, "KLM_BUF8");
    EXPECT_FALSE(records[1].m_bypass);
    EXPECT_TRUE(records[1].m_bypassChangeable);
    EXPECT_EQ(records[2].m_idcodeRead, 0u) << "the SRAM answers with a bypass bit";
    // A device that could not be matched is set to bypass and named "Unknown", which lets the
    // other devices still be used.
    EXPECT_TRUE(records[2].m_bypass);
    EXPECT_EQ(records[2].m_deviceName, "Unknown");

    const CJTAGDeviceTable& table = engine->GetDevices();
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0].m_idcodeRead, 0u) << "engine order: nearest TDO first";
    EXPECT_EQ(table[2].m_deviceName, "KLM_CPLD24");
}

TEST_F(Detection, InterfaceSetUpSendsEveryCommandAndKeepsTheLastFailure) {
    UseDemoBoard();
    // The failure code must not stop the set-up: the full command list is still expected, the
    // result is still true, and the code can be read afterwards.
    link->shortFailure = 20480;
    EXPECT_TRUE(engine->InitializeInterface());
    EXPECT_EQ(link->Commands(),
              (std::vector<std::string>{"GetClock", "2B", "0E=0", "3D=0", "18", "19", "1C"}));
    EXPECT_EQ(engine->GetLastProbeError(), 20480u);
}

TEST_F(Detection, ForcedOutputIsNotSwitchedWhenTheProbeCannotReadIt) {
    UseDemoBoard();
    EXPECT_TRUE(engine->ApplyForcedOutput(true));
    EXPECT_EQ(link->forcedOutput, 1u);
    EXPECT_TRUE(engine->IsForcedOutput());
    // With this failure set, changing a mode returns false and so does asking for one. A false
    // answer from a query can therefore also mean that the probe could not be read, and
    // GetLastProbeError tells the difference.
    link->shortFailure = 53;
    EXPECT_FALSE(engine->ApplyForcedOutput(false));
    EXPECT_FALSE(engine->IsForcedOutput());
    EXPECT_FALSE(engine->GetAtomDeviceMode());
    EXPECT_FALSE(engine->SetAtomDeviceMode(true));
    EXPECT_EQ(engine->GetLastProbeError(), 53u);
}

TEST_F(Detection, FailsOverToAtomModeBeforeAskingTheUser) {
    UseDemoBoard();
    SimDeviceFaults open;
    open.tdoStuck = 1;
    board->SetDeviceFaults("U2", open);
    // The hook repairs the broken device as soon as atom mode is on. The first measurement fails
    // and the one after the switch succeeds, so no dialog is needed.
    link->onModeChange = [&] {
        if (link->atomMode == 1)
            board->SetDeviceFaults("U2", {});
    };
    CIDeviceTable records;
    std::int32_t total = 0;
    bool forced = false, atom = false, cancelled = false;
    // The return value is not checked, because a demo board detection reports false for the SRAM
    // even when the chain reads well. The total of 17 bits shows the success instead.
    engine->DetectChain(records, total, forced, atom, cancelled);
    EXPECT_TRUE(atom);
    EXPECT_FALSE(cancelled);
    EXPECT_TRUE(prompts.retryPresets.empty()) << "no retry dialog";
    EXPECT_EQ(total, 17);
    EXPECT_EQ(link->Count("SetAtom=1"), 1);
}

TEST_F(Detection, RetryWithForcedOutputThenCancel) {
    UseDemoBoard();
    SimDeviceFaults open;
    open.tdoStuck = 0;
    board->SetDeviceFaults("U1", open);
    link->atomMode = 1;  // already on: the dialog comes at once
    // One retry with forced output is queued. The second dialog finds the queue empty and cancels.
    prompts.retries = {{true, true}};
    CIDeviceTable records;
    // The starting value of -1 shows that a cancelled detection writes 0 and does not leave the
    // caller's number standing.
    std::int32_t total = -1;
    bool forced = false, atom = false, cancelled = false;
    EXPECT_FALSE(engine->DetectChain(records, total, forced, atom, cancelled));
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(atom);
    EXPECT_TRUE(forced) << "the user's choice goes back to the caller";
    // The second dialog opens with the box checked, since the engine passes on the choice made in
    // the first.
    EXPECT_EQ(prompts.retryPresets, (std::vector<bool>{false, true}));
    EXPECT_EQ(link->Count("SetForced=1"), 1) << "forced output on before the next measurement";
    EXPECT_EQ(link->Count("SetForced=0"), 1) << "and off after Cancel";
    EXPECT_FALSE(engine->IsForcedOutput());
    EXPECT_TRUE(messages.Texts().empty()) << Messages();
    EXPECT_EQ(total, 0);
    EXPECT_TRUE(records.empty());
}

TEST_F(Detection, RetrySucceedsOnceTheCableIsBack) {
    UseDemoBoard();
    SimDeviceFaults open;
    open.tdoStuck = 1;
    board->SetDeviceFaults("U3", open);
    link->atomMode = 1;
    prompts.retries = {{true, false}};
    link->onModeChange = [] {};
    // The user plugs the cable in while the dialog is open.
    struct Replug : IJTAGPrompts {
        ScriptedPrompts& inner;
        CSimBoard& board;
        Replug(ScriptedPrompts& p, CSimBoard& b) : inner(p), board(b) {}
        bool AskRetry(bool& forced) override {
            // The fault is removed before the answer is given, so the retry that follows measures
            // a working chain. The scripted prompts still supply the answer and record the dialog.
            board.SetDeviceFaults("U3", {});
            return inner.AskRetry(forced);
        }
        std::optional<CBSDLFileInfo> ChoosePackage(std::uint32_t id,
                                                   const CBSDLFileInfoTable& c) override {
            return inner.ChoosePackage(id, c);
        }
    } replug(prompts, *board);
    engine->SetPrompts(&replug);
    CIDeviceTable records;
    bool cancelled = false;
    Detect(records, cancelled);
    EXPECT_FALSE(cancelled);
    EXPECT_EQ(records.size(), 3u);
}

TEST_F(Detection, SeveralPackagesForOneIDCODEAskTheUser) {
    const auto file = TestDataDir() / "engine" / "bsdl_library" / "three_packages.bsd";
    ASSERT_TRUE(library.Register(file));
    // The board takes one package of the file, but the library holds all three under the same
    // IDCODE, so the code alone cannot decide.
    Start(BuildBoard({ChainPart{"U1", file, "FG256"}}));
    prompts.packages = {"FG256"};
    CIDeviceTable records;
    bool cancelled = false;
    EXPECT_TRUE(Detect(records, cancelled)) << Messages();
    // One device means one question, even though several entries match.
    ASSERT_EQ(prompts.choices.size(), 1u);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].m_packageName, "FG256");

    // With no package scripted, ChoosePackage returns no entry, which is how a user's Cancel looks
    // to the engine. The detection then counts the device as not found.
    prompts.packages.clear();
    messages.Clear();
    EXPECT_FALSE(Detect(records, cancelled));
    EXPECT_EQ(messages.Texts().back(),
              "There is the device that [Can't find BSDL] or [Can't derive IDCODE].");
    EXPECT_FALSE(records[0].m_bypass) << "a cancelled choice leaves the device out of bypass";
}

TEST_F(Detection, AnIDCODEOfAnotherVersionFindsTheEntryRegisteredWithAnOpenVersion) {
    const auto file = TestDataDir() / "engine" / "bsdl_library" / "three_packages.bsd";
    ASSERT_TRUE(library.Register(file));
    auto board = BuildBoard({ChainPart{"U1", file, "TQ100"}});
    SimDeviceFaults faults;
    const std::uint32_t id = board->Device(0).Idcode().value_or(0);
    // Replaces the top four bits, the version field of an IDCODE, with 7 and keeps part number and
    // manufacturer: 0x10c24b4b would become 0x70c24b4b.
    faults.idcode = (id & 0x0FFFFFFF) | 0x70000000;
    // The fault is set before Start, so the engine meets the changed code from its first scan. The
    // local board hides the fixture's member of the same name until Start takes it over.
    board->SetDeviceFaults("U1", faults);
    Start(board);
    prompts.packages = {"TQ100"};
    CIDeviceTable records;
    bool cancelled = false;
    EXPECT_TRUE(Detect(records, cancelled)) << Messages();
    // The record keeps the code as it was read, with version 7, and not the pattern from the
    // library that it matched.
    EXPECT_EQ(records[0].m_idcodeRead, faults.idcode.value());
}

TEST_F(Detection, ChainLongerThanOneProbeCommandIsRefusedNamingItsLengthAndTheLimit) {
    const auto dir = VendorBsdlDir();
    // The BSDL file is not part of the test data, so without the vendor folder the test is skipped
    // and does not fail.
    if (!dir)
        GTEST_SKIP() << kNoVendorBsdl;
    const auto file = *dir / "10CX220F780.bsd";
    ASSERT_TRUE(library.Register(file));
    // The library is new for this test, so the first entry belongs to the file just registered.
    const std::string package = library.Entries().front().m_package;
    // 26 parts of 1339 boundary cells and 10 instruction bits: about 35000 bits.
    std::vector<ChainPart> parts;
    for (int i = 0; i < 26; ++i) parts.push_back({"U" + std::to_string(i + 1), file, package});
    Start(BuildBoard(parts));
    prompts.packages.assign(parts.size(), package);
    CIDeviceTable records;
    bool cancelled = false;
    EXPECT_FALSE(Detect(records, cancelled));
    EXPECT_FALSE(cancelled);
    ASSERT_FALSE(messages.Texts().empty());
    // The refusal is the last message, as others may come before it. The length is 26 * 1349 =
    // 35074 bits, and the limit is worked out for the 260 instruction bits of 26 parts, less the
    // extra bits that the chain check shifts.
    EXPECT_EQ(messages.Texts().back(),
              Format("The JTAG chain is %d bits long (instruction and boundary-scan registers "
                     "together), but one probe command shifts at most %u bits. The chain cannot "
                     "be scanned.",
                     26 * (1339 + 10),
                     MaxOneCommandScanBits(260) - CJTAGManager::kChainCheckBits));
}

}  // namespace
