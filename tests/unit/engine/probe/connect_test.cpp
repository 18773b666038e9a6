/*
 * Runs whole connects against the fake library and checks the order of the commands, the files
 * sent and the code a failure gives. A connect selects a connection, acquires a QuorId, waits
 * until it is ready and reads the program state; depending on that it loads the common program,
 * the SPD file and the main program, looks for another client running the same program, and starts
 * its own. Tests steer it through the fixture's program state, version, serial numbers and files,
 * which have to be set before Connect. After a failed connect the link can be left half-built, so
 * Disconnect comes before the next attempt. The later tests cover listing probes and cancelling.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <random>

#include "engine/probe/firmware_files.h"
#include "probe_link_fixture.h"
#include "support/file_bytes.h"
#include "support/recording_messages.h"

namespace {

using Trace = std::vector<std::string>;

// The message a Connect's 57 shows: its text, then the probe file that could not be sent.
std::vector<std::string> RefusalShown(CQUORCommunicator& link) {
    // Has to exist before ShowError, since it records the texts shown during its life. The link
    // itself remembers which file was refused, so this is called before Disconnect.
    RecordingMessageService shown;
    link.ShowError(57);
    return shown.Texts();
}

std::vector<std::string> RefusalNaming(const std::filesystem::path& file) {
    return {"Can't download ECP\n" + file.string()};
}

TEST_F(ProbeLinkTest, ConnectToAFreshProbeLoadsEverythingInOrder) {
    CQUOR2Open params = Parameters(ProbeRecord(0, "SIM0001"));
    ASSERT_EQ(link->Connect(params), 0);
    EXPECT_TRUE(link->IsConnected());
    EXPECT_FALSE(params.programRunning);
    const Trace expected = {
        "8C/11", "8C/11",             // ready, state 0
        "80", "1", "0",               // common program
        "8C/31",                      //
        "87", "8D", "1", "0",         // SPD: not held, sent
        "8C/0", "8C/23", "8C/41", "83", "8C/42",  // own QuorId: no program
        "8C/21", "80", "1", "0", "8C/41",         // main program
        "8C/12", "5F/F2", "84"};
    EXPECT_EQ(fake.Trace(), expected);
    // The transport is selected first, then connection 0, and then its QuorId is acquired with
    // result 0.
    EXPECT_EQ(fake.events, (Trace{"Sel(12)", "SelConnectNo(0)", "AcreQuorId@0=0"}));
    EXPECT_EQ(fake.emptyAnswerCallback, &MessageLoop);
    EXPECT_TRUE(link->Watch().IsRunning());
    EXPECT_EQ(LocalProbeList()[0].words[5], 0u);
    EXPECT_EQ(LocalProbeList()[0].words[6], 1u);

    // The main program's block reaches the probe at its address with its bytes.
    const auto blocks = fake.CallsNamed("1");
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(GetU32(blocks[0].packet.data(), 2), 0x200u);
    EXPECT_EQ(GetU32(blocks[0].packet.data(), 6), 50u);
    // The command word, the address and the length take 2 + 4 + 4 bytes, and the 50 data bytes
    // make it 60. Without the address the SPD block's header is 6 bytes.
    EXPECT_EQ(blocks[0].sndLen, 60);
    EXPECT_EQ(blocks[1].sndLen, 64 + 6) << "the SPD block carries no address";
    EXPECT_EQ(GetU32(blocks[2].packet.data(), 2), 0x100u);
    // Offset 10 is the first data byte, right behind the 10-byte header.
    EXPECT_EQ(blocks[2].packet[10], 0x42);
    EXPECT_EQ(GetU16(fake.CallsNamed("8D")[0].packet.data(), 2), 0) << "SPD kind 0";

    // A connected link refuses a second Connect with 13 and stays connected, so the Disconnect
    // after it still succeeds.
    EXPECT_EQ(link->Connect(params), 13);
    EXPECT_EQ(link->Disconnect(), 0);
    EXPECT_FALSE(link->IsConnected());
    EXPECT_FALSE(link->Watch().IsRunning());
}

TEST_F(ProbeLinkTest, ProbeHoldingTheProgramsAlreadyGetsNoDownload) {
    // State 1 means the common program already runs, which leaves the main program to be loaded
    // and started.
    programState = 1;
    spdName = "KORUSPD.SPD";
    CQUOR2Open params = Parameters(ProbeRecord(0, "SIM0001"));
    ASSERT_EQ(link->Connect(params), 0);
    const Trace trace = fake.Trace();
    EXPECT_EQ(fake.Count("8D"), 0u) << "the SPD file the probe holds is not sent again";
    EXPECT_EQ(fake.Count("80"), 1u) << "only the main program: the common one runs";
    EXPECT_EQ(trace.back(), "84");
}

TEST_F(ProbeLinkTest, RomCommonProgramIsStartedWhenTheRomIsNewer) {
    // Without the marker the source is not fixed, and the versions of the file and the ROM are
    // compared.
    std::filesystem::remove(dir / CSnFirmwareManagers::kFolderMarker);
    std::string head(32, '\0');
    // The file's version text sits at byte 11 and its date at byte 16. With 2.00 of 20200101
    // against the ROM's 2.50 of 20240131 the ROM wins.
    head.replace(11, 4, "2.00");
    head.replace(16, 8, "20200101");
    dir.Write(CSnFirmwareManagers::kCommonFile, head);
    fake.On(0x5F, 0x171, [](const FakeQuordll::Call& c, std::uint8_t* a) {
        // The value at packet offset 10 tells the two queries apart: 1 asks for the version, and
        // the other query is answered with the date.
        const bool version = GetU32(c.packet.data(), 10) == 1;
        std::memcpy(a + 6, version ? "2.50" : "20240131", version ? 4 : 8);
        return 0;
    });
    CQUOR2Open params = Parameters(ProbeRecord(0, "SIM0001"));
    ASSERT_EQ(link->Connect(params), 0);
    const Trace trace = fake.Trace();
    ASSERT_GE(trace.size(), 5u);
    EXPECT_EQ(Trace(trace.begin(), trace.begin() + 5),
              (Trace{"8C/11", "8C/11", "5F/171", "5F/171", "5F/172"}))
        << "the common program's ROM version and date decide; the OS program is not asked";
    // The one remaining load is the main program; the common one was started from the ROM by
    // 5F/172.
    EXPECT_EQ(fake.Count("80"), 1u);
}

TEST_F(ProbeLinkTest, AnotherInstanceRunningTheMainProgramGives2037) {
    // The name matches KORUMAIN.ECP although the case differs.
    otherPrograms = {"korumain.ecp"};
    CQUOR2Open params = Parameters(ProbeRecord(0, "SIM0001"));
    EXPECT_EQ(link->Connect(params), 2037);
    const Trace trace = fake.Trace();
    // The other QuorId is selected with 8C/41, asked for its program with 83 and given up with
    // 8C/42 before the connect reports the clash. The selection is undone although the match is
    // already known.
    EXPECT_EQ(Trace(trace.end() - 6, trace.end()),
              (Trace{"8C/0", "8C/23", "8C/41", "83", "8C/42", "8C/12"}));
    EXPECT_EQ(fake.Count("84"), 0u);
}

TEST_F(ProbeLinkTest, ProgramOfAnotherToolIsNoMatch) {
    otherPrograms = {"OTHERTOOL.ECP"};
    CQUOR2Open params = Parameters(ProbeRecord(0, "SIM0001"));
    EXPECT_EQ(link->Connect(params), 0);
    // A second 8C/23 shows that the search goes on past a QuorId whose program does not match.
    EXPECT_EQ(fake.Count("8C/23"), 2u);
}

TEST_F(ProbeLinkTest, ProbeAlreadyRunningChecksTheProgramVersion) {
    // 2.44 is accepted and 2.43 is not. State 2 means the main program already runs, so 84 is not
    // sent in either case, and programRunning is set just for the accepted version.
    const struct {
        const char* version;
        int result;
        bool running;
    } cases[] = {{"2.43", 2038, false}, {"2.44", 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        programState = 2;
        runningVersion = c.version;
        CQUOR2Open params = Parameters(ProbeRecord(0, "SIM0001"));
        EXPECT_EQ(link->Connect(params), c.result);
        EXPECT_EQ(params.programRunning, c.running);
        // The link keeps its own parameters, and they must agree with the caller's.
        EXPECT_EQ(link->OpenParameters().programRunning, c.running);
        EXPECT_EQ(fake.Count("84"), 0u);
        link->Disconnect();
        fake.ClearCalls();
    }
}

TEST_F(ProbeLinkTest, ConnectWhileACommandIsInProgressGives9) {
    LendBuffer();
    CQUOR2Open params = Parameters(ProbeRecord(0, "SIM0001"));
    int nested = -1;
    // Connect is called from inside a running scan. It gives 9, where an ordinary command gives
    // 53, and it leaves the link unconnected.
    fake.On(0xFE, [&](const FakeQuordll::Call&, std::uint8_t*) {
        nested = link->Connect(params);
        return 0;
    });
    std::uint32_t ir[1] = {0}, dr[1] = {0};
    link->ScanIrDr(ir, 4, dr, 4, 0, 0, false);
    EXPECT_EQ(nested, 9);
    EXPECT_FALSE(link->IsConnected());
}

TEST_F(ProbeLinkTest, ConnectOnAMovedConnectionChecksTheSerialNumberAgain) {
    // Connection 0 refuses the QuorId; connection 1 is another probe, connection 2 the chosen
    // one under a new number.
    fake.productIds = {0xD001, 0xD001, 0xD001};
    serials = {{0, "SIM0001"}, {1, "OTHER"}, {2, "SIM0001"}};
    // Just the first acquire is refused; 0x8A2D appears as 35373 in the events. The later ones
    // succeed.
    fake.acquireResults = {0x8A2D};
    CQUOR2Open params = Parameters(ProbeRecord(0, "SIM0001"));
    ASSERT_EQ(link->Connect(params), 0);
    // Connection 1 grants a QuorId but has the wrong serial number, so that QuorId is deleted
    // before connection 2 is tried. The transport is selected again for each attempt.
    EXPECT_EQ(fake.events,
              (Trace{"Sel(12)", "SelConnectNo(0)", "AcreQuorId@0=35373", "Sel(12)",
                     "SelConnectNo(1)", "AcreQuorId@1=0", "DelQuorId", "Sel(12)",
                     "SelConnectNo(2)", "AcreQuorId@2=0"}));
}

TEST_F(ProbeLinkTest, ConnectWithoutAnyProbeOnTheNextNumbersGives57) {
    fake.productIds = {0xD001, 0xD001};
    // Connection 1 is a different probe and there is no connection 2, so the search runs out of
    // numbers.
    serials = {{0, "SIM0001"}, {1, "OTHER"}};
    fake.acquireResults = {0xFFFF};
    CQUOR2Open params = Parameters(ProbeRecord(0, "SIM0001"));
    EXPECT_EQ(link->Connect(params), 57);
    EXPECT_TRUE(link->IsConnected()) << "half-built until Disconnect";
    link->Disconnect();
}

TEST_F(ProbeLinkTest, MissingProgramFileOrFailedTransferGives57) {
    {
        // The inner block keeps this first connect apart from the second, which uses its own
        // parameters.
        std::filesystem::remove(dir / "KORUMAIN.ECP");
        CQUOR2Open params = Parameters(ProbeRecord(0, "SIM0001"));
        EXPECT_EQ(link->Connect(params), 57);
        EXPECT_EQ(RefusalShown(*link), RefusalNaming(dir / "KORUMAIN.ECP"));
        link->Disconnect();
    }
    // Puts the main program back, so that the second connect fails on the transfer and not on the
    // missing file.
    dir.Write("KORUMAIN.ECP", EcpFile(0, 9000));
    fake.ClearCalls();
    int blocks = 0;
    fake.On(0x0001, [&](const FakeQuordll::Call&, std::uint8_t* a) {
        // The count runs over the whole connect: the common program takes block 1, so block 2
        // belongs to the SPD file. The failure is written as the answer's status while the library
        // call itself returns 0.
        PutU16(a, 0, ++blocks == 2 ? 0x3008 : 0);
        return 0;
    });
    CQUOR2Open params = Parameters(ProbeRecord(0, "SIM0001"));
    EXPECT_EQ(link->Connect(params), 57);
    EXPECT_EQ(RefusalShown(*link), RefusalNaming(dir / "KORUSPD.SPD")) << "its second block";
    // The broken transfer is cancelled once, and the busy flag must be free afterwards.
    EXPECT_EQ(fake.cancels, 1);
    EXPECT_FALSE(link->IsBusy());
    link->Disconnect();
}

// A probe file no probe can run (empty, one byte, zeros, cut, random bytes) is refused with
// 57 before any file is sent, whichever of the three it is: the probe is left as it was, not
// half loaded. The common program is checked also where the probe would run its ROM's copy.
TEST_F(ProbeLinkTest, ProbeFileNoProbeCanRunIsRefusedBeforeAnyFileIsSent) {
    const struct {
        const char* file;
        const char* marker;  // the common program's source
    } files[] = {{"korucomn.ECP", CSnFirmwareManagers::kFolderMarker},
                 {"korucomn.ECP", CSnFirmwareManagers::kRomMarker},
                 {"KORUSPD.SPD", CSnFirmwareManagers::kFolderMarker},
                 {"KORUMAIN.ECP", CSnFirmwareManagers::kFolderMarker}};
    for (const auto& f : files) {
        // The marker left by the fixture would decide the source in the ROM case too, so it goes
        // before the wanted one is written.
        std::filesystem::remove(dir / CSnFirmwareManagers::kFolderMarker);
        dir.Write(f.marker, "");
        // The whole file is kept to size the damaged copies and to put it back before the next
        // file is tried.
        const std::string good = FileText(dir / f.file);
        ASSERT_FALSE(good.empty());
        // A fixed seed gives the same bytes on each run, so a failure can be repeated.
        std::mt19937 random(7);
        std::string noise(good.size(), '\0');
        for (char& c : noise) c = static_cast<char>(random());
        const std::pair<const char*, std::string> damages[] = {
            {"empty", ""},
            {"one byte", "\x01"},
            {"zeros", std::string(good.size(), '\0')},
            {"half", good.substr(0, good.size() / 2)},
            {"random", noise},
        };
        for (const auto& [damage, bytes] : damages) {
            SCOPED_TRACE(std::string(f.file) + ", " + f.marker + ", " + damage);
            dir.Write(f.file, bytes);
            fake.ClearCalls();
            CQUOR2Open params = Parameters(ProbeRecord(0, "SIM0001"));
            EXPECT_EQ(link->Connect(params), 57);
            // The load, the SPD transfer, the ROM start, request 31 and the program start must all
            // be missing, which shows that the three files are checked before the first is sent.
            for (const char* transfer : {"80", "8D", "5F/172", "8C/31", "84"})
                EXPECT_EQ(fake.Count(transfer), 0u) << transfer << " sent";
            EXPECT_EQ(RefusalShown(*link), RefusalNaming(dir / f.file));
            link->Disconnect();
        }
        // The next case must find one damaged file at most, and no marker but its own.
        dir.Write(f.file, good);
        std::filesystem::remove(dir / f.marker);
    }
    // The probe runs the ROM's copy of the common program when the file beside the program
    // is whole.
    dir.Write(CSnFirmwareManagers::kRomMarker, "");
    fake.ClearCalls();
    CQUOR2Open params = Parameters(ProbeRecord(0, "SIM0001"));
    EXPECT_EQ(link->Connect(params), 0);
    EXPECT_EQ(fake.Count("5F/172"), 1u);
    EXPECT_EQ(fake.Count("80"), 1u) << "the main program alone";
}

// The user cancels a command of the connect (the library answers 0xFFFD): the connect ends
// there with the cancel's code, also where it does not look at the command's result.
TEST_F(ProbeLinkTest, CancelledCommandEndsTheConnectThere) {
    const struct {
        const char* name;
        std::uint16_t word;
        std::uint32_t sub;
        // The first 8C/11 waits for the QuorId and the second reads the program state, so one
        // command gives two cases.
        int nth;           // the command's call that is cancelled
        const char* last;  // the last command sent
    } cases[] = {
        {"QuorIdReady", 0x8C, 0x11, 1, "8C/11"},
        {"ProgramState", 0x8C, 0x11, 2, "8C/11"},
        {"Request31", 0x8C, 0x31, 1, "8C/31"},
        {"QuorIdTable", 0x8C, 0x00, 1, "8C/0"},
        {"ProgramOfAQuorId", 0x83, 0, 1, "8C/42"},  // the QuorId's selection is undone
        {"Request12", 0x8C, 0x12, 1, "8C/12"},
        {"SelectProduct", 0x5F, 0xF2, 1, "5F/F2"},
        {"StartProgram", 0x84, 0, 1, "84"},
    };
    CQUOR2Open params = Parameters(ProbeRecord(0, "SIM0001"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint64_t key = FakeQuordll::Key(c.word, c.sub);
        // An empty responder stands for a command the fixture does not script; such a command is
        // then answered with 0.
        const FakeQuordll::Responder saved =
            fake.responders.count(key) != 0 ? fake.responders[key] : FakeQuordll::Responder{};
        int calls = 0;
        // The responder refers to locals of this pass of the loop, so it has to be replaced or
        // erased before the pass ends. The sub-command is compared so that a different one
        // arriving here is not counted.
        fake.responders[key] = [&](const FakeQuordll::Call& call, std::uint8_t* a) {
            if (call.Sub() == c.sub && ++calls == c.nth) return 0xFFFD;
            return saved ? saved(call, a) : 0;
        };
        // Starts the fixture's ready count again, so that the first and second 8C/11 mean the same
        // in each case.
        readyQueries = 0;
        fake.ClearCalls();
        EXPECT_EQ(link->Connect(params), 0x4FFE);
        EXPECT_EQ(fake.Trace().back(), c.last) << "the connect goes no further";
        link->Disconnect();
        // Puts the fixture's own answer back, or removes the entry where there was none, so that
        // the cancel does not reach the next case.
        if (saved)
            fake.responders[key] = saved;
        else
            fake.responders.erase(key);
    }
}

TEST_F(ProbeLinkTest, DirectCommandCancelledGivesTheCancelCode) {
    LendBuffer();
    fake.On(0x5F, 0x1E, [](const FakeQuordll::Call&, std::uint8_t*) { return 0xFFFD; });
    std::uint32_t hz = 7;
    EXPECT_EQ(link->GetJtagClock(&hz), 0x4FFE);
    EXPECT_EQ(hz, 7u);
    fake.On(0x5F, 0x1E, [](const FakeQuordll::Call&, std::uint8_t*) { return 0xFFFF; });
    // 0xFFFD is the one library result here that is translated; the caller's 7 survives the
    // cancel.
    EXPECT_EQ(link->GetJtagClock(&hz), 0xFFFF) << "other library results pass as they are";
}

// A FIFO in place of a probe file is refused at once, where a plain open would wait for a
// writer for ever.
TEST_F(ProbeLinkTest, FifoInPlaceOfAProbeFileIsRefusedNotWaitedFor) {
    for (const char* name : {"korucomn.ECP", "KORUSPD.SPD"}) {
        std::filesystem::remove(dir / name);
        ASSERT_EQ(mkfifo((dir / name).c_str(), 0600), 0) << name;
    }
    // Without a marker the common file's version decides between the ROM and the folder.
    std::filesystem::remove(dir / CSnFirmwareManagers::kFolderMarker);
    CQUOR2Open params = Parameters(ProbeRecord(0, "SIM0001"));
    EXPECT_EQ(link->Connect(params), 57);
    link->Disconnect();
    spdName = "KORUSPD.SPD";  // the probe names the file: its texts are compared
    EXPECT_FALSE(link->IsSpdLoaded((dir / "KORUSPD.SPD").string()));
}

TEST_F(ProbeLinkTest, ProbeListFindsHalyardProbesAndBridgesAndSkipsTheRest) {
    // Connection 0 is dropped by its product number. The other four are asked for their identity,
    // and the one at 0xA000 is then left out, so three remain.
    fake.productIds = {7, 0xD001, 0xF123, 0xA000, 0xD002};
    serials = {{1, "SIM0001"}, {2, "BRIDGE"}, {3, "X"}, {4, "SIM0002"}};
    fake.On(0x50, [this](const FakeQuordll::Call&, std::uint8_t* a) {
        PutU16(a, 4, static_cast<std::uint16_t>(fake.productIds[fake.selectedConnection]));
        // The bridge is known by the product number at answer offset 46; the list shows that
        // number and not the 0xF123 at offset 4.
        if (fake.selectedConnection == 2) PutU32(a, 46, kBridgeProductId);
        return 0;
    });
    // The bridge's QuorId table shows QuorId 1 in use by another client; the link's own
    // QuorId there is 2.
    fake.On(0x8C, 0x00, [](const FakeQuordll::Call& c, std::uint8_t* a) {
        const std::uint16_t w1 = GetU16(c.packet.data(), 4);
        PutU16(a, 22, 2);
        // For query kind 2 about QuorId 1 the table answers with 1 at offset 64, in use. That
        // QuorId is not the link's own 2, so the bridge is listed as busy.
        if (w1 == 2 && GetU16(c.packet.data(), 12) == 1) PutU16(a, 64, 1);
        return 0;
    });
    ProbeList list;
    EXPECT_EQ(link->EnumerateProbes(list), 0);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].ConnectionNumber(), 1u);
    EXPECT_EQ(list[0].Serial(), "SIM0001");
    EXPECT_EQ(list[1].ProductId(), kBridgeProductId);
    EXPECT_EQ(list[1].BusyMark(), 1u);
    EXPECT_EQ(list[2].ProductId(), 0xD002u);
    EXPECT_EQ(list[2].words[6], 1u);
    EXPECT_EQ(fake.Count("50"), 4u) << "connection 0 (product 7) is skipped";
    EXPECT_EQ(ReleaseRecord(list, 2), 0);
    // The busy bridge cannot be released and gives 10, while the probe at index 2 gives 0.
    EXPECT_EQ(ReleaseRecord(list, 1), 10);
}

TEST_F(ProbeLinkTest, ProbeWhoseIdentityQueryFailsIsNotListedFromStaleAnswers) {
    fake.productIds = {0xD001, 0xD002};
    serials = {{0, "SIM0001"}, {1, "SIM0002"}};
    fake.acquireResults = {0, 0xFFFF};
    fake.On(0x50, [this](const FakeQuordll::Call&, std::uint8_t* a) {
        // Returns without writing an answer, so bytes of the first probe's identity may still be
        // in the buffer. The failed result must keep them from being read as a second probe.
        if (fake.selectedConnection == 1) return 0xFFFF;  // refused: no QuorId
        PutU16(a, 4, 0xD001);
        return 0;
    });
    ProbeList list;
    EXPECT_EQ(link->EnumerateProbes(list), 0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].Serial(), "SIM0001");
}

TEST_F(ProbeLinkTest, NoTransportOrNoConnectionGivesMinusOne) {
    ProbeList list;
    // With the transport refused there is nothing to count; below, the transport works but offers
    // no connection. Both give -1 and an empty list.
    fake.selResult = 0xFFFF;
    EXPECT_EQ(link->EnumerateProbes(list), -1);
    fake.selResult = 0;
    fake.productIds.clear();
    EXPECT_EQ(link->EnumerateProbes(list), -1);
    EXPECT_TRUE(list.empty());
}

TEST_F(ProbeLinkTest, CancelNeedsAConnectionAndClearsTheBusyFlag) {
    // Without a connection Cancel gives 12. With one it succeeds, but the library's cancel is not
    // called as long as no command runs.
    EXPECT_EQ(link->Cancel(), 12);
    CQUOR2Open params = Parameters(ProbeRecord(0, "SIM0001"));
    ASSERT_EQ(link->Connect(params), 0);
    EXPECT_EQ(link->Cancel(), 0);
    EXPECT_EQ(fake.cancels, 0) << "nothing runs";
    EXPECT_EQ(link->Close(), 0);
    // Closing ends with a pause of 1000.
    EXPECT_EQ(pauses.back(), 1000);
}

}  // namespace
