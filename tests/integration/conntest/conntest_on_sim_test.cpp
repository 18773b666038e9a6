/*
 * Runs connection tests through the engine on a simulated three-device board and checks the
 * verdict of each pattern row. The fixture builds the board, detects the chain and hands the
 * resulting devices to a project document. A test then opens a net list written to a temporary
 * folder, creates output patterns, learns the expected values while the board is good, and runs
 * again under faults. Learning has to come before the faults, because its readings are what later
 * runs are compared with. The collected messages are shared state, cleared after the setup steps
 * so that a test sees just its own.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "base/string_table.h"
#include "base/text.h"
#include "conntest/connection_test.h"
#include "conntest/connection_test_doc.h"
#include "conntest/ct_ids.h"
#include "engine/bsdl/bsdl.h"
#include "engine/jtag/jtag_string_ids.h"
#include "integration/conntest/null_project_host.h"
#include "integration/jtag_engine/stack_fixture.h"
#include "project/jtag_project_engine.h"
#include "project/project.h"
#include "support/paths.h"
#include "support/temp_dir.h"
#include "unit/conntest/ct_doc_fakes.h"

namespace {

// U1 and U3 the demo CPLD, U2 the demo buffer, chained in that order. Board nets: U1.IO(0)
// and U1.IO(1) each to a buffer input and a U3 pin; the buffer's Y(0) and Y(1) each to a U1
// pin and a U3 pin; a U3 pin to U1.IO(4). The connection test has three nets over them: U1
// driving, the buffer driving all eight outputs (they share one control cell), U3 driving.
class ConnectionTestOnBoard : public EngineOnStack {
protected:
    // The order matters: the library must know the parts before PickPins can load one, and the
    // pins must be picked before the nets are named after them. PickPins needs the
    // ASSERT_NO_FATAL_FAILURE wrapper because a failed ASSERT in a helper only returns from that
    // helper.
    void SetUp() override {
        ASSERT_TRUE(library.Register(DemoDir() / "kcpld24.bsd"));
        ASSERT_TRUE(library.Register(DemoDir() / "kbuf8.bsd"));
        ASSERT_NO_FATAL_FAILURE(PickPins(library.Entries()[0]));

        auto built = BuildBoard({{"U1", DemoDir() / "kcpld24.bsd", ""},
                                 {"U2", DemoDir() / "kbuf8.bsd", ""},
                                 {"U3", DemoDir() / "kcpld24.bsd", ""}});
        built->AddNet("NA0", {"U1.IO(0)", "U2.A(0)", "U3." + p[0]});
        built->AddNet("NA1", {"U1.IO(1)", "U2.A(1)", "U3." + p[1]});
        built->AddNet("NB0", {"U2.Y(0)", "U1.IO(2)", "U3." + p[2]});
        built->AddNet("NB1", {"U2.Y(1)", "U1.IO(3)", "U3." + p[3]});
        built->AddNet("NC0", {"U3." + p[4], "U1.IO(4)"});
        Start(built);

        // Detection fills the records, the project builds its devices from them, and the document
        // takes over those devices with the measured instruction length. The consistency test has
        // to pass before any connection test is opened.
        CIDeviceTable records;
        ASSERT_TRUE(Detect(records)) << Messages();
        ASSERT_TRUE(project.Build(*engine, records));
        projectEngine = std::make_unique<JTAGProjectEngine>(*engine);
        document = std::make_shared<CProject>();
        // The document gets plain pointers to the engine adapter and the host, so both must
        // outlive it.
        document->SetServices(projectEngine.get(), &host);
        document->SetDetectedDevices(project.Devices(), engine->GetMeasuredTotalIRLength());
        ASSERT_TRUE(document->RunConsistencyTest(false)) << Messages();
        messages.Clear();
    }

    // Five bidirectional pins of U3's part, each with a control cell of its own.
    void PickPins(const CBSDLFileInfo& entry) {
        CBSDL bsdl;
        ASSERT_TRUE(library.Manager().LoadCBSDL(entry, bsdl));
        ASSERT_TRUE(bsdl.portCellmaps);
        // Control cells already taken by a picked pin. The insert stands last in the condition, so
        // a pin that fails an earlier check does not claim its cell. With suitable pins on cells
        // 5, 5 and 7, the first and the third are picked.
        std::set<std::int32_t> controls;
        for (const CPortCellmap& m : *bsdl.portCellmaps) {
            if (p.size() == 5)
                break;
            if ((m.portType == kPortBidir || m.portType == kPortBidir3) &&
                m.controlCell != kNoCell && m.inputCell != m.outputCell &&
                controls.insert(m.controlCell).second)
                p.push_back(m.portName);
        }
        // Fewer than five would leave the net names in SetUp reading past the end of p.
        ASSERT_EQ(p.size(), 5u);
    }

    // Gives ten pattern rows, and the tests rely on their indexes: rows 0 to 3 belong to net 1,
    // rows 4 to 7 to net 2 and rows 8 and 9 to net 3.
    std::shared_ptr<CConnectionTest> OpenTest() {
        return OpenTestWith("1, U1.IO(0) U1.IO(1), U2.A(0) U2.A(1) U3." + p[0] + " U3." + p[1] +
                            "\r\n2, YBUS, U1.IO(2) U1.IO(3) U3." + p[2] + " U3." + p[3] +
                            "\r\n3, U3." + p[4] + ", U1.IO(4)\r\n");
    }

    // A net list of the [Net] rows given, naming the devices and the buffer's outputs as YBUS.
    std::shared_ptr<CConnectionTest> OpenTestWith(const std::string& nets) {
        // Each name brings its own leading space, so the group row reads "YBUS, U2.Y(0) U2.Y(1)"
        // and so on up to Y(7).
        std::string ys;
        for (int i = 0; i < 8; ++i) ys += " U2.Y(" + std::to_string(i) + ")";
        const auto kxn = dir.Write("board.kxn", "; board of demo parts\r\n"
                                                "[DeviceName]\r\nU1, Dev0\r\nU2, Dev1\r\nU3, Dev2\r\n"
                                                "[GroupName]\r\nYBUS," +
                                                    ys + "\r\n[Net]\r\n" + nets);
        EXPECT_TRUE(document->AddConnectionTest(kxn.string()));
        EXPECT_EQ(Messages(), "") << "a test without a data list yet loads silently";
        // Takes the first test of the document, which is the one just added as long as a fixture
        // opens a single test.
        return document->GetConnectionTests().at(0);
    }

    // One entry for each pattern row in row order; an empty string means the row has no verdict.
    std::vector<std::string> Results(const CConnectionTest& test) const {
        std::vector<std::string> results;
        for (const auto& row : test.GetTestPatterns().GetRows())
            results.push_back(row->GetDataPattern()->m_result);
        return results;
    }

    // The member pointer chooses the column, so the same loop reads the expected values or the
    // values read from the board.
    std::vector<std::string> Column(const CConnectionTest& test,
                                    CCTDataValue CCTDataPattern::*value) const {
        std::vector<std::string> texts;
        for (const auto& row : test.GetTestPatterns().GetRows())
            texts.push_back(((*row->GetDataPattern()).*value).GetText());
        return texts;
    }

    // Automatic patterns learned on the good board, then one run: every row OK.
    void LearnAndRun(CConnectionTest& test) {
        // The rows must be rebuilt after the patterns are created and before learning, since
        // learning fills in the expected value of each row. Row -1 stands for the whole test, as
        // the ten verdicts show.
        ASSERT_TRUE(test.CreateOutputPatternsForAllNets());
        test.Rebuild();
        ASSERT_TRUE(test.LearnExpectedValues(-1, 0)) << Messages();
        ASSERT_TRUE(test.RunTest(-1, 0)) << Messages();
        ASSERT_EQ(Results(test), std::vector<std::string>(10, "OK"));
        messages.Clear();
    }

    // The results of a run after the fault, then the board mended.
    std::vector<std::string> RunWith(CConnectionTest& test, const std::function<void()>& fault) {
        // The run has to return true even when rows come out NG: a wrong level is a verdict, while
        // DidScanFail tells of a scan that did not work. The results are copied before the faults
        // are cleared, and the checks are EXPECTs so that a failed one still leaves the board
        // mended.
        fault();
        EXPECT_TRUE(test.RunTest(-1, 0));
        EXPECT_FALSE(test.DidScanFail()) << Messages();
        auto results = Results(test);
        board->ClearFaults();
        return results;
    }

    std::vector<std::string> p;
    std::unique_ptr<JTAGProjectEngine> projectEngine;
    NullProjectHost host;
    std::shared_ptr<CProject> document;
    TempDir dir;
};

TEST_F(ConnectionTestOnBoard, LearnsOnTheGoodBoardAndFindsEachFaultOnItsRows) {
    const auto test = OpenTest();
    for (const auto& net : test->GetNets().GetNets()) {
        EXPECT_FALSE(net->m_output.IsError()) << net->m_output.GetText();
        EXPECT_FALSE(net->m_input.IsError()) << net->m_input.GetText();
    }
    ASSERT_TRUE(test->CreateOutputPatternsForAllNets());
    test->Rebuild();
    ASSERT_EQ(test->GetTestPatterns().GetCount(), 10);
    ASSERT_TRUE(test->LearnExpectedValues(-1, 0)) << Messages();
    std::vector<std::string> learned;
    for (const auto& row : test->GetTestPatterns().GetRows())
        learned.push_back(row->GetDataPattern()->m_expected.GetText());
    // Each digit is one input pin in the order of the net list. Row 1 drives 01 on U1.IO(0) and
    // U1.IO(1); the buffer inputs read 01 and the two U3 pins read 01 as well, which gives 0101.
    EXPECT_EQ(learned, (std::vector<std::string>{"0000", "0101", "1010", "1111", "0000", "0101",
                                                 "1010", "1111", "0", "1"}));

    const std::vector<std::string> ok(10, "OK");
    EXPECT_EQ(RunWith(*test, [] {}), ok);

    // Starts from ten OKs and marks the given row indexes NG, so each fault below also proves that
    // the other rows still pass.
    auto expect = [&](std::vector<int> ng) {
        auto results = ok;
        for (int i : ng) results[static_cast<std::size_t>(i)] = "NG";
        return results;
    };
    // A(0) is the first digit of net 1, and 1 is expected there in rows 2 and 3 only. The open pin
    // reads 0, so rows 0 and 1 still match.
    EXPECT_EQ(RunWith(*test, [&] { board->SetPinOpen("U2.A(0)", true); }), expect({2, 3}))
        << "open receiver";
    // A short shows only where the two nets are driven to different levels, which is in rows 5 and
    // 6. Wired-AND pulls both to 0 there and wired-OR both to 1, so the two kinds fail on the same
    // rows.
    EXPECT_EQ(RunWith(*test, [&] { board->AddShort("NB0", "NB1", ShortMode::WiredAnd); }),
              expect({5, 6}))
        << "wired-AND short";
    EXPECT_EQ(RunWith(*test, [&] { board->AddShort("NB0", "NB1", ShortMode::WiredOr); }),
              expect({5, 6}))
        << "wired-OR short";
    // Row 8 expects 0 and reads 1; row 9 expects 1, so the stuck pin goes unnoticed there.
    EXPECT_EQ(RunWith(*test, [&] { board->SetPinStuck("U1.IO(4)", 1); }), expect({8}))
        << "stuck-at-1 receiver";

    const auto csv = dir / "results.csv";
    ASSERT_TRUE(test->SaveResults(csv.string(), false));
    std::vector<std::string> lines;
    std::error_code ec;
    ASSERT_TRUE(ReadTextFileLines(csv, lines, ec));
    ASSERT_EQ(lines.size(), 17u);
    EXPECT_EQ(lines[1], "; Test Pattern : board");
    EXPECT_EQ(lines[2], "; Net List     : " + (dir / "board.kxn").string());
    const std::string u3 = " U3." + p[0] + " U3." + p[1];
    EXPECT_EQ(lines[7], "    1, U1.IO(0) U1.IO(1), U2.A(0) U2.A(1)" + u3 + ", 00, 0000, 0000, OK");
    EXPECT_EQ(lines[8], ", , , 01, 0101, 0101, OK");
    EXPECT_EQ(lines[12], ", , , 01010101, 0101, 0101, OK");
    EXPECT_EQ(lines[15], "    3, U3." + p[4] + ", U1.IO(4), 0, 0, 1, NG");
    EXPECT_EQ(lines[16], ", , , 1, 1, 1, OK");
    EXPECT_EQ(RunWith(*test, [] {}), ok) << "mended";
}

// The buffer's outputs share one control cell: a net driving only Y(0) of them cannot run, and
// the good nets around it learn and run as if it were not there.
TEST_F(ConnectionTestOnBoard, ANetDrivingPartOfASharedControlCellIsInErrorAndTheOthersRun) {
    const auto test = OpenTestWith("1, U1.IO(0) U1.IO(1), U2.A(0) U2.A(1)\r\n"
                                   "2, U2.Y(0), U1.IO(2) U3." + p[2] + "\r\n"
                                   "3, U3." + p[4] + ", U1.IO(4)\r\n");
    // A reference to the net inside the test, so the last check below sees its state after the
    // text has changed.
    const CNet& partial = *test->GetNets().GetAt(1);
    EXPECT_EQ(partial.m_output.GetErrorId(), kIdsSharedControlCell);
    EXPECT_FALSE(partial.m_input.IsError());
    // The message names the driven pin first, then the seven outputs that would have to be driven
    // with it.
    EXPECT_EQ(test->GetPinListErrorText(partial, partial.m_output),
              FormatString(kIdsSharedControlCell, "U2.Y(0)",
                           "U2.Y(1), U2.Y(2), U2.Y(3), U2.Y(4), U2.Y(5), U2.Y(6), U2.Y(7)"));

    ASSERT_TRUE(test->CreateOutputPatternsForAllNets());
    test->Rebuild();
    // Four rows for net 1, a single one for the net in error and two for net 3. Row 4 stays empty
    // through learning and running.
    ASSERT_EQ(test->GetTestPatterns().GetCount(), 7);
    EXPECT_TRUE(test->LearnExpectedValues(-1, 0));
    EXPECT_EQ(Column(*test, &CCTDataPattern::m_expected),
              (std::vector<std::string>{"00", "01", "10", "11", "", "0", "1"}));
    EXPECT_TRUE(test->RunTest(-1, 0));
    EXPECT_FALSE(test->DidScanFail());
    EXPECT_EQ(Results(*test), (std::vector<std::string>{"OK", "OK", "OK", "OK", "", "OK", "OK"}));
    EXPECT_EQ(Messages(), "");

    // The whole bus driven by the same net runs.
    test->GetNets().GetAt(1)->m_output.SetText("YBUS");
    test->Rebuild();
    EXPECT_FALSE(partial.m_output.IsError());
}

// Learning and running first gives every row an OK, so the empty results after the unplug prove
// that a failed run wipes old verdicts.
TEST_F(ConnectionTestOnBoard, ALostProbeLeavesNoVerdictAndTheRunAfterItsReturnScans) {
    const auto test = OpenTest();
    ASSERT_NO_FATAL_FAILURE(LearnAndRun(*test));
    const std::vector<std::string> none(10, "");
    const std::vector<std::string> failed{LoadString(kIdsExtestFailed)};

    ASSERT_EQ(stack->Control({{"op", "unplug"}}).value("ok", false), true);
    EXPECT_FALSE(test->RunTest(-1, 0));
    EXPECT_TRUE(test->DidScanFail());
    EXPECT_EQ(Results(*test), none) << "no OK the board did not earn";
    EXPECT_EQ(Column(*test, &CCTDataPattern::m_input), none);
    EXPECT_EQ(messages.Texts(), failed);
    const auto csv = dir / "lost.csv";
    ASSERT_TRUE(test->SaveResults(csv.string(), false));
    std::vector<std::string> lines;
    std::error_code ec;
    ASSERT_TRUE(ReadTextFileLines(csv, lines, ec));
    ASSERT_EQ(lines.size(), 17u);
    // The expected value is still written, but the value read and the verdict after it are empty,
    // so each row ends in two bare separators.
    for (std::size_t i = 7; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].substr(lines[i].size() - 4), ", , ") << lines[i];

    messages.Clear();
    // Taken before the failing attempt, to show that learning without a probe leaves the earlier
    // expected values in place.
    const auto learned = Column(*test, &CCTDataPattern::m_expected);
    EXPECT_FALSE(test->LearnExpectedValues(-1, 0));
    EXPECT_EQ(messages.Texts(), failed);
    EXPECT_EQ(Column(*test, &CCTDataPattern::m_expected), learned) << "nothing learned";

    // The probe comes back and is connected again, as the program's Connect does.
    ASSERT_EQ(stack->Control({{"op", "replug"}}).value("ok", false), true);
    ASSERT_EQ(stack->Reconnect(), 0);
    messages.Clear();
    // The same engine and test objects go on after the reconnect. The expected values learned
    // before the loss are still there, so the run needs no new learning.
    ASSERT_TRUE(engine->InitializeInterface());
    ASSERT_TRUE(document->RunConsistencyTest(false)) << Messages();
    messages.Clear();
    EXPECT_TRUE(test->RunTest(-1, 0)) << Messages();
    EXPECT_FALSE(test->DidScanFail());
    EXPECT_EQ(Results(*test), std::vector<std::string>(10, "OK"));
    EXPECT_EQ(Messages(), "");
}

// Each case breaks the chain, expects a run without verdicts, then mends it and expects ten OKs.
// Unlike after a lost probe, no reconnect is needed between the two runs.
TEST_F(ConnectionTestOnBoard, ABrokenChainStopsTheRunInsteadOfPassingIt) {
    const auto test = OpenTest();
    ASSERT_NO_FATAL_FAILURE(LearnAndRun(*test));
    // The buffer, U2, is the middle device of the chain: engine index 1.
    const std::size_t buffer = engine->GetDevices()[1].GetDescription()->boundaryLength;
    struct Case {
        const char* name;
        const char* device;
        SimDeviceFaults faults;
        std::string message;
    };
    // U3 is the third device and the engine counts from 0, hence Device #2. The second case makes
    // the register of U2 one bit longer than its description says.
    const Case cases[] = {
        {"TDO stuck at 1", "U3", Faults(1, {}, {}, {}),
         "Error: Device #2\n" + LoadString(jtag_string::kCaptureIRMismatch)},
        {"boundary register a bit longer", "U2", Faults({}, {}, buffer + 1, {}),
         LoadString(jtag_string::kBoundaryLengthMismatch)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        board->SetDeviceFaults(c.device, c.faults);
        messages.Clear();
        EXPECT_FALSE(test->RunTest(-1, 0));
        EXPECT_TRUE(test->DidScanFail());
        EXPECT_EQ(Results(*test), std::vector<std::string>(10, ""));
        // Two messages in this order: the cause found in the chain, then the general failure of
        // the run.
        EXPECT_EQ(messages.Texts(),
                  (std::vector<std::string>{c.message, LoadString(kIdsExtestFailed)}));
        board->ClearFaults();
        messages.Clear();
        EXPECT_TRUE(test->RunTest(-1, 0)) << Messages();
        EXPECT_EQ(Results(*test), std::vector<std::string>(10, "OK"));
    }
}

// The application around the document: listeners go to the project's devices.
class DocHost : public FakeDocHost {
public:
    // Keeps a reference only, so the project must outlive this host. In the test below the project
    // belongs to the fixture and the host is a local.
    explicit DocHost(CProject& project) : m_project(project) {}
    // Both listeners are handed to the project together, and RemoveDeviceListeners takes back the
    // same pair.
    void AddDeviceListeners(CDeviceDeleteEventListener* deleted,
                            CChangeChainEventListener* chain) override {
        m_project.AddDeleteListenerToDevices(deleted);
        m_project.AddChainListenerToDevices(chain);
    }
    void RemoveDeviceListeners(CDeviceDeleteEventListener* deleted,
                               CChangeChainEventListener* chain) override {
        m_project.RemoveDeleteListenerFromDevices(deleted);
        m_project.RemoveChainListenerFromDevices(chain);
    }

private:
    CProject& m_project;
};

// The steps build on each other: the renames act on the patterns learned at the start, and the
// removal at the end acts on the OKs of the run after the renames.
TEST_F(ConnectionTestOnBoard, TheDocumentRunsLearnsSavesAndFollowsTheProject) {
    const auto test = OpenTest();
    DocHost app(*document);
    FakeView view;
    CConnectionTestDoc doc(app);
    doc.SetView(&view);
    doc.SetConnectionTest(test);
    EXPECT_EQ(view.title, "Connection Test - board");
    doc.CreateOutputPatternsAutomatically();
    ASSERT_TRUE(doc.LearnExpectedValues());
    ASSERT_TRUE(doc.RunConnectionTest());
    EXPECT_EQ(Results(*test), std::vector<std::string>(10, "OK"));
    // The three actions above, creating patterns, learning and running, leave three marks.
    EXPECT_EQ(app.marks, 3);

    ASSERT_TRUE(doc.SaveNetList((dir / "board.kxn").string()));
    std::vector<std::string> lines;
    std::error_code ec;
    ASSERT_TRUE(ReadTextFileLines(dir / "board.kxv", lines, ec));
    ASSERT_EQ(lines.size(), 12u) << "the mark of the save, then the rows";
    EXPECT_EQ(lines[4], "   1, 10, 1010");
    EXPECT_EQ(lines[10], "   3, 0, 0");

    // A port renamed in the project: the pin list follows and the test still runs.
    const auto& devices = document->GetBoard().GetDevices();
    const auto io0 = document->FindPortByReference("U1", "IO(0)");
    ASSERT_TRUE(io0);
    io0->Rename("DATA0");
    // The pin list is stored as text, so the rename shows in it after this refresh.
    document->RefreshConnectionTestTexts();
    EXPECT_EQ(test->GetNets().GetAt(0)->m_output.GetText(), "U1.DATA0 U1.IO(1)");
    // U3's reference name changes: every pin list naming it follows.
    ASSERT_TRUE(document->SetDeviceReferenceName(devices[2], "XC"));
    document->PropagateReferenceName(devices[2].get());
    EXPECT_EQ(test->GetNets().GetAt(2)->m_output.GetText(), "XC." + p[4]);
    doc.UpdateAllRows();
    // With no row chosen in the view, the run covers all ten rows.
    view.row = -1;
    ASSERT_TRUE(doc.RunConnectionTest());
    EXPECT_EQ(Results(*test), std::vector<std::string>(10, "OK"));

    // The buffer leaves the project: the rows are built again without it, unmarked.
    app.marks = 0;
    document->RemoveDevice(devices[1]);
    EXPECT_EQ(app.marks, 0);
    // Net 1 names pins of the removed buffer directly, while net 2 reaches it through the group
    // YBUS, hence two different errors. Net 3 does not touch the buffer.
    EXPECT_EQ(test->GetNets().GetAt(0)->m_input.GetErrorId(), kIdsPinNotFound);
    EXPECT_EQ(test->GetNets().GetAt(1)->m_output.GetErrorId(), kIdsGroupNotDefined);
    EXPECT_FALSE(test->GetNets().GetAt(2)->m_output.IsError());
    std::vector<std::string> kept(10, "");
    // Rows 8 and 9 keep the OK of the run before the removal, since nothing has been run since.
    kept[8] = kept[9] = "OK";
    EXPECT_EQ(Results(*test), kept) << "nets that cannot run keep no verdict";
    // The argument is a row index: row 0 belongs to a net in error, row 8 to net 3.
    EXPECT_FALSE(doc.CanRunConnectionTest(0));
    EXPECT_TRUE(doc.CanRunConnectionTest(8));
    doc.OnCloseDocument();
}

}  // namespace
