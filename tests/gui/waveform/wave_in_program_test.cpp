/*
 * Runs the waveform windows inside the whole program: commands, keys, message boxes, readout panes
 * and printing are driven through m_app, and the outcome is read from the windows, the project and
 * the recorded messages. Viewer tests read a small .kxw written by a document outside the program,
 * while the save questions use a live window sampled on the demo board. Each test starts the
 * program before it uses m_app. Answers to questions and dialogs are queued before the action that
 * raises them, because that action does not return until they are answered.
 */
#include <QTest>

#include <QCloseEvent>
#include <QDialog>
#include <QMdiArea>
#include <QMenu>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>

#include "app/app_strings.h"
#include "app/main_frame.h"
#include "app/project_view.h"
#include "base/string_table.h"
#include "gui/modal.h"
#include "model/device.h"
#include "pin_status/gui/port_list_dialog.h"
#include "project/project.h"
#include "unit/model/model_fixtures.h"
#include "unit/waveform/wave_fakes.h"
#include "wave_program_fixture.h"
#include "waveform/gui/wave_commands.h"
#include "waveform/gui/wave_frame.h"
#include "waveform/gui/wave_view.h"
#include "waveform/wave_doc.h"

namespace {

class WaveInProgramTest : public WaveProgramTest {
protected:
    // A small .kxw of two ports sampled 30 times, written by a live document of its own.
    std::filesystem::path SmallWaveform() {
        // Project, engine, host and timer are all local and m_app is not used, so this can run
        // before Start; only the file outlives the call.
        auto project = std::make_shared<CProject>();
        TogglingSampleEngine engine;
        project->SetServices(&engine, nullptr);
        auto device = project->AddDevice();
        device->SetReferenceName("U9");
        FakeWaveHost host;
        ManualTimer timer;
        CWaveDoc doc(project, host, timer);
        doc.SetPattern(project->NewWavePattern());
        doc.AddPorts({AddTestPort(device, "1", "CLK"), AddTestPort(device, "2", "DATA")});
        doc.OnStartSampling();
        // Each Fire takes one sample, so the file holds the 30 samples that the viewer test
        // counts.
        for (int i = 0; i < 30; ++i) timer.Fire();
        // The fake host hands this path to the save, so it has to be set before OnSaveWaveform.
        host.savePath = m_temp.Path() / "small.kxw";
        EXPECT_TRUE(doc.OnSaveWaveform());
        return *host.savePath;
    }
    // Opens the live window on the demo board, samples three times and stops: the window
    // holds unsaved samples. Null when that did not come about.
    CWaveFrame* SampleTheClock() {
        if (!Execute(kCmdOpenWaveformWindow))
            return nullptr;
        auto* live = dynamic_cast<CWaveFrame*>(WaveFrameOf(DocumentKindId::Waveform));
        CWaveDoc& doc = live->LiveDocument();
        const auto& ports = Project()->GetBoard().GetDevices().at(0)->GetPorts();
        // Ports are added only while no samples are held; a document that already has some is
        // sampled with the rows it has.
        if (!doc.HasSamples())
            doc.AddPorts({ports.at(0), ports.at(1)});
        m_app->ActivateFrame(DocumentKindId::Waveform);
        // Start asks its question just when samples are held, so the answer is queued on the same
        // condition.
        if (doc.HasSamples())
            m_messages.QueueAnswer(MessageAnswer::Yes);  // 309: clear the held samples
        Execute(kCmdWaveStart);
        // The samples are taken by direct calls, so nothing here waits for a timer.
        for (int i = 0; i < 3; ++i) doc.OnSampleOnce();
        Execute(kCmdWaveStop);
        return doc.IsModified() ? live : nullptr;
    }
    // Pending events are handled before the count, so that a window just closed has the chance to
    // leave the list.
    std::size_t LiveWindowCount() {
        QApplication::processEvents();
        return m_app->FramesOf(DocumentKindId::Waveform).size();
    }
};

TEST_F(WaveInProgramTest, WaveformWindowOpensOnTheProjectsPatternWithItsCommands) {
    ASSERT_TRUE(Start());
    m_app->View().NewProject();
    m_app->View().GetProject()->SetConsistencyPassed(true);
    ASSERT_TRUE(Execute(kCmdOpenWaveformWindow));
    CWaveBaseFrame* frame = WaveFrameOf(DocumentKindId::Waveform);
    ASSERT_NE(frame, nullptr);
    // The expected name is read from the project's first pattern, so the test does not depend on
    // what a new project calls it.
    EXPECT_EQ(
        frame->Title().toStdString(),
        "Waveform Display - " + m_app->View().GetProject()->GetWavePatterns().front()->GetName());
    EXPECT_EQ(m_app->Commands().CommandOfKey(QKeySequence(Qt::Key_F7)), kCmdWaveStart);
    EXPECT_EQ(m_app->Commands().CommandOfKey(QKeySequence(Qt::CTRL | Qt::Key_F7)), kCmdWaveStop);
    // The key lookups above find Start although it is disabled here: a key's binding does not
    // depend on the command's state.
    EXPECT_FALSE(IsEnabled(kCmdWaveStart)) << "no probe and no rows";
    EXPECT_FALSE(m_app->IsSampling());
    EXPECT_FALSE(frame->StateOf(kCmdWaveCreateGroup).enabled) << "no ports yet";
}

TEST_F(WaveInProgramTest, AddTakesThePortsCheckedInThePortPicker) {
    ASSERT_TRUE(Start({QString::fromStdString(CopyOfDemoProject().string())}));
    CProject* project = m_app->View().GetProject().get();
    ASSERT_TRUE(project);
    project->SetConsistencyPassed(true);
    ASSERT_TRUE(Execute(kCmdOpenWaveformWindow));
    CWaveBaseFrame* frame = WaveFrameOf(DocumentKindId::Waveform);
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(frame->StateOf(kCmdWaveAdd).enabled);
    std::string checked;
    ModalAnswers answers;
    // The picker is modal, so this runs inside Execute(kCmdWaveAdd) below. It has to be queued
    // first, and checked carries the port's name out to the comparison.
    answers.Then("324", [&checked](QDialog& d) {
        auto& dialog = dynamic_cast<CPortListDialog&>(d);
        CPortPickTree& tree = *dialog.TreeModel();
        const auto& port = *tree.PortsRoot().children.at(1)->children.at(0);
        checked = port.port->GetPortName();
        // The check is set through the model, as the tree's own check box would do it; the button
        // is then found by its object name, not by its text.
        tree.setData(tree.IndexOf(port), Qt::Checked, Qt::CheckStateRole);
        d.findChild<QPushButton*>("1")->click();
    });
    ASSERT_TRUE(Execute(kCmdWaveAdd));
    EXPECT_TRUE(answers.AllUsed());
    // The picked port lands in the pattern that the project owns, which is why the project counts
    // as modified afterwards.
    const auto& ports = project->GetWavePatterns().front()->GetPorts();
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports.front()->GetPortName(), checked);
    EXPECT_TRUE(project->IsModified());
}

// Four closes in a row, each building on the state the last one left: Cancel on the window, Cancel
// on the program, Yes on the window, No on the program. Both Cancels must leave the samples
// unsaved, or the next close would ask nothing.
TEST_F(WaveInProgramTest, ClosingTheWindowOrTheProgramAsksToSaveTheSamples) {
    ASSERT_TRUE(StartOnDemo());
    const std::string question = "Save changes to Waveform Display - ";
    ASSERT_NE(SampleTheClock(), nullptr);
    // Drops what was recorded during sampling, so that the count below covers the question of this
    // close alone.
    m_messages.Clear();
    m_messages.QueueAnswer(MessageAnswer::Cancel);
    m_app->FramesOf(DocumentKindId::Waveform).front()->close();
    EXPECT_EQ(LiveWindowCount(), 1u) << "Cancel keeps the window";
    ASSERT_EQ(m_messages.Records().size(), 1u);
    // rfind with position 0 matches only at the start, so this is a prefix test; the pattern's
    // name that follows is left open.
    EXPECT_EQ(m_messages.Texts()[0].rfind(question, 0), 0u) << m_messages.Texts()[0];
    EXPECT_EQ(m_messages.Records()[0].buttons, MessageButtons::YesNoCancel);

    m_messages.QueueAnswer(MessageAnswer::Cancel);
    EXPECT_FALSE(CloseMainWindow()) << "Cancel keeps the program";
    EXPECT_TRUE(m_app->GetMainFrame()->isVisible());
    EXPECT_EQ(LiveWindowCount(), 1u);
    // The records were not cleared since the first close, so the newest question is the last one,
    // not Texts()[0].
    EXPECT_EQ(m_messages.Texts().back().rfind(question, 0), 0u);

    const auto path = m_temp / "closing.kxw";
    // Yes leads on to a file dialog for the path, so both answers have to be ready before the
    // close.
    AnswerFileDialogs({path.string()});
    m_messages.QueueAnswer(MessageAnswer::Yes);
    m_app->FramesOf(DocumentKindId::Waveform).front()->close();
    EXPECT_EQ(LiveWindowCount(), 0u) << "saved, then closed";
    EXPECT_TRUE(std::filesystem::exists(path));

    // The window went with the save, so a new one is opened and sampled for the last close.
    ASSERT_NE(SampleTheClock(), nullptr);
    m_messages.Clear();
    m_messages.QueueAnswer(MessageAnswer::No);  // the samples
    m_messages.QueueAnswer(MessageAnswer::No);  // the project
    EXPECT_TRUE(CloseMainWindow()) << "No discards the samples";
    ASSERT_FALSE(m_messages.Texts().empty());
    EXPECT_EQ(m_messages.Texts()[0].rfind(question, 0), 0u);
}

// Each way the live window goes asks about its unsaved samples once; Cancel at any question
// keeps the window, its unsaved samples, the project and the program.
enum class CloseRoad { Window, CloseProject, Exit, CloseBox };

// closes says whether the road is taken to its end: the window goes on each road, the project too
// on all but Window, and the program as well on Exit and CloseBox.
struct SaveQuestionCase {
    const char* name;
    CloseRoad road;
    std::vector<MessageAnswer> answers;  // the samples' question, then the project's
    bool closes;
};

// GoogleTest finds this by the argument's namespace and shows the case's name in place of the
// struct's raw bytes.
void PrintTo(const SaveQuestionCase& c, std::ostream* out) {
    *out << c.name;
}

class SaveQuestionTest : public WaveInProgramTest,
                         public ::testing::WithParamInterface<SaveQuestionCase> {
protected:
    // Takes the road; true when the program's main window closed.
    bool Take(CloseRoad road) {
        CMainFrame& main = *m_app->GetMainFrame();
        switch (road) {
            case CloseRoad::Window:
                m_app->FramesOf(DocumentKindId::Waveform).front()->close();
                break;
            case CloseRoad::CloseProject:
                Execute(kCmdCloseProject);
                break;
            case CloseRoad::Exit:
                Execute(kCmdAppExit);
                break;
            case CloseRoad::CloseBox: {
                // What the window system sends when the title bar's close button is pressed.
                QCloseEvent close;
                // The event goes to the QWindow and not to the widget, so it passes through Qt's
                // own handling on its way to the frame. sendEvent delivers it before returning and
                // takes no ownership, so a local event will do.
                QCoreApplication::sendEvent(main.windowHandle(), &close);
                break;
            }
        }
        QApplication::processEvents();
        // Hidden means closed. After a Cancel ExitInstance must not run, since the test goes on to
        // use the program and its window.
        if (main.isVisible())
            return false;
        m_app->ExitInstance();
        return true;
    }
};

TEST_P(SaveQuestionTest, AskedOncePerClose) {
    const SaveQuestionCase& c = GetParam();
    ASSERT_TRUE(StartOnDemo());
    // Take reads a hidden main window as a closed one, so it has to be visible before the road is
    // taken.
    m_app->GetMainFrame()->show();
    ASSERT_NE(SampleTheClock(), nullptr);
    // With the project changed as well, the roads that close it have a second question to ask
    // after the one about the samples.
    Project()->SetModified();
    m_messages.Clear();
    for (MessageAnswer answer : c.answers) m_messages.QueueAnswer(answer);

    const bool programClosed = Take(c.road);

    const bool projectRoad = c.road != CloseRoad::Window;
    const std::vector<std::string> texts = m_messages.Texts();
    // The second question comes only if the first was not cancelled and the road closes the
    // project. Exit with {No, Cancel} gives 2, Exit with {Cancel} gives 1, and Window with {No}
    // gives 1.
    const std::size_t asked = c.answers.front() == MessageAnswer::Cancel || !projectRoad ? 1 : 2;
    ASSERT_EQ(texts.size(), asked) << ::testing::PrintToString(texts);
    EXPECT_EQ(texts[0].rfind("Save changes to Waveform Display - ", 0), 0u) << texts[0];
    if (asked == 2) {
        EXPECT_EQ(texts[1], LoadString(kIdsProjectChanged));
    }
    EXPECT_EQ(LiveWindowCount(), c.closes ? 0u : 1u);
    // The project stays when the road was cancelled or when only the window was closed; WindowNo
    // therefore expects it, CloseProjectNo does not.
    EXPECT_EQ(Project() != nullptr, !c.closes || !projectRoad);
    const bool exitRoad = c.road == CloseRoad::Exit || c.road == CloseRoad::CloseBox;
    EXPECT_EQ(programClosed, c.closes && exitRoad);
    if (c.closes)
        return;
    // The samples are still unsaved: the next close asks again.
    auto* live = dynamic_cast<CWaveFrame*>(WaveFrameOf(DocumentKindId::Waveform));
    ASSERT_NE(live, nullptr);
    // In the cases of No followed by Cancel this shows that the No to the samples discards nothing
    // once the road is stopped at the project's question.
    EXPECT_TRUE(live->LiveDocument().IsModified());
    m_messages.Clear();
    // One answer is enough: closing just the window does not ask about the project, although it is
    // still modified.
    m_messages.QueueAnswer(MessageAnswer::No);
    m_app->FramesOf(DocumentKindId::Waveform).front()->close();
    EXPECT_EQ(m_messages.Texts().size(), 1u);
    EXPECT_EQ(LiveWindowCount(), 0u);
}

constexpr auto kNo = MessageAnswer::No;
constexpr auto kCancel = MessageAnswer::Cancel;

// The roads that close the project have three cases each: No to both questions, Cancel at the
// first, and Cancel at the second. Window has two, as it asks only about the samples. The names
// become parts of the test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Roads, SaveQuestionTest,
    ::testing::Values(
        SaveQuestionCase{"WindowNo", CloseRoad::Window, {kNo}, true},
        SaveQuestionCase{"WindowCancel", CloseRoad::Window, {kCancel}, false},
        SaveQuestionCase{"CloseProjectNo", CloseRoad::CloseProject, {kNo, kNo}, true},
        SaveQuestionCase{"CloseProjectCancel", CloseRoad::CloseProject, {kCancel}, false},
        SaveQuestionCase{
            "CloseProjectNoThenCancel", CloseRoad::CloseProject, {kNo, kCancel}, false},
        SaveQuestionCase{"ExitNo", CloseRoad::Exit, {kNo, kNo}, true},
        SaveQuestionCase{"ExitCancel", CloseRoad::Exit, {kCancel}, false},
        SaveQuestionCase{"ExitNoThenCancel", CloseRoad::Exit, {kNo, kCancel}, false},
        SaveQuestionCase{"CloseBoxNo", CloseRoad::CloseBox, {kNo, kNo}, true},
        SaveQuestionCase{"CloseBoxCancel", CloseRoad::CloseBox, {kCancel}, false},
        SaveQuestionCase{"CloseBoxNoThenCancel", CloseRoad::CloseBox, {kNo, kCancel}, false}),
    [](const ::testing::TestParamInfo<SaveQuestionCase>& info) { return info.param.name; });

TEST_F(WaveInProgramTest, ViewerOpensAKxwAndFeedsTheReadoutPanes) {
    const auto path = SmallWaveform();
    ASSERT_TRUE(Start());
    ASSERT_NE(m_app->OpenDocumentOfKind(DocumentKindId::WaveViewer, path.string()), nullptr);
    CWaveBaseFrame* viewer = WaveFrameOf(DocumentKindId::WaveViewer);
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->Title().toStdString(), "Waveform Display - small");
    m_app->ActivateFrame(DocumentKindId::WaveViewer);
    EXPECT_EQ(viewer->Document().GetSamples().GetCount(), 30u);
    QApplication::processEvents();
    // At 10 ms a pixel, x = 20 puts the cursor at 200 ms, the time expected in pane 1.
    QTest::mouseClick(viewer->WaveView().viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(20, 40));
    EXPECT_EQ(m_app->GetMainFrame()->PaneText(1).toStdString(), "C: 200.00 ms");
    EXPECT_TRUE(IsEnabled(kCmdWaveSetMarker1)) << "routed to the active viewer";
    // The command is given no position: marker 1 goes to the cursor's time, hence the same 200 ms
    // in pane 4.
    EXPECT_TRUE(Execute(kCmdWaveSetMarker1));
    EXPECT_EQ(m_app->GetMainFrame()->PaneText(4).toStdString(), "M1: 200.00 ms");

    // A failed open returns null and leaves the viewer that is already open as the only one.
    EXPECT_EQ(m_app->OpenDocumentOfKind(DocumentKindId::WaveViewer,
                                        (m_temp.Path() / "missing.kxw").string()),
              nullptr);
    EXPECT_EQ(m_app->FramesOf(DocumentKindId::WaveViewer).size(), 1u) << "no window for it";
}

TEST_F(WaveInProgramTest, ReadoutPanesFollowTheActiveWaveformWindow) {
    const auto path = SmallWaveform();
    ASSERT_TRUE(Start());
    CMainFrame& main = *m_app->GetMainFrame();
    // Kept from before any waveform window exists, to compare with the pane once the last one has
    // closed.
    const QString emptyCursorPane = main.PaneText(1);
    EXPECT_FALSE(main.IsPaneEnabled(1)) << "no waveform window";
    EXPECT_FALSE(main.IsPaneEnabled(7));
    // The same file is opened twice on purpose; each window keeps a cursor of its own, which the
    // switch below relies on.
    CDocumentFrame* first = m_app->OpenDocumentOfKind(DocumentKindId::WaveViewer, path.string());
    CDocumentFrame* second = m_app->OpenDocumentOfKind(DocumentKindId::WaveViewer, path.string());
    ASSERT_TRUE(first && second);
    QApplication::processEvents();
    const auto clickAt = [&](CDocumentFrame* frame, int x) {
        // The frame is activated before the click, since the panes show the active window's times.
        main.MdiArea().setActiveSubWindow(frame);
        auto& wave = dynamic_cast<CWaveBaseFrame&>(*frame->widget()).WaveView();
        QTest::mouseClick(wave.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x, 40));
    };
    clickAt(first, 20);
    clickAt(second, 50);
    EXPECT_EQ(main.PaneText(1).toStdString(), "C: 500.00 ms");
    // No click follows this switch: the pane must go from 500 ms back to 200 ms by the activation
    // alone.
    main.MdiArea().setActiveSubWindow(first);
    EXPECT_EQ(main.PaneText(1).toStdString(), "C: 200.00 ms") << "the active window's cursor";
    EXPECT_TRUE(main.IsPaneEnabled(1));
    EXPECT_FALSE(main.IsPaneEnabled(4)) << "M1 not placed";
    EXPECT_TRUE(main.IsPaneEnabled(7)) << "the tick time";

    first->close();
    second->close();
    QApplication::processEvents();
    ASSERT_TRUE(m_app->FramesOf(DocumentKindId::WaveViewer).empty());
    // Panes are numbered from 1, so the upper bound is included.
    for (int pane = 1; pane <= CMainFrame::kReadoutPanes; ++pane) {
        SCOPED_TRACE(pane);
        EXPECT_FALSE(main.IsPaneEnabled(pane));
    }
    EXPECT_EQ(main.PaneText(1), emptyCursorPane);
}

TEST_F(WaveInProgramTest, ReadoutPanesEmptyWhenTheProjectCloses) {
    ASSERT_TRUE(Start());
    m_app->View().NewProject();
    m_app->View().GetProject()->SetConsistencyPassed(true);
    ASSERT_TRUE(Execute(kCmdOpenWaveformWindow));
    QApplication::processEvents();
    CMainFrame& main = *m_app->GetMainFrame();
    EXPECT_TRUE(main.IsPaneEnabled(7)) << "the live window's tick time";
    m_messages.QueueAnswer(MessageAnswer::No);
    // The window is not closed directly here; it goes with the project, and the panes have to be
    // disabled on that path too.
    ASSERT_TRUE(Execute(kCmdCloseProject));
    QApplication::processEvents();
    ASSERT_EQ(WaveFrameOf(DocumentKindId::Waveform), nullptr);
    for (int pane = 1; pane <= CMainFrame::kReadoutPanes; ++pane) {
        SCOPED_TRACE(pane);
        EXPECT_FALSE(main.IsPaneEnabled(pane));
    }
}

TEST_F(WaveInProgramTest, PrintPreviewFromTheFileMenuAndPrintingOnTheSetUpPrinter) {
    const auto path = SmallWaveform();
    ASSERT_TRUE(Start());
    EXPECT_EQ(m_app->Commands().CommandOfKey(QKeySequence("Ctrl+P")), kCmdFilePrint);
    ASSERT_NE(m_app->OpenDocumentOfKind(DocumentKindId::WaveViewer, path.string()), nullptr);
    m_app->ActivateFrame(DocumentKindId::WaveViewer);
    QApplication::processEvents();
    const std::vector<QMenu*> menus = m_app->GetMainFrame()->CurrentMenus();
    ASSERT_FALSE(menus.empty());
    QStringList fileEntries;
    for (QAction* action : menus.front()->actions()) fileEntries << action->objectName();
    // Entries are found by object name, built from the command's number, so their texts and the
    // language do not matter.
    const auto print = fileEntries.indexOf(QStringLiteral("command%1").arg(kCmdFilePrint));
    ASSERT_GE(print, 0);
    // value gives an empty string past the end of the list, so a missing entry fails the
    // comparison instead of reading out of range.
    EXPECT_EQ(fileEntries.value(print + 1), QStringLiteral("command%1").arg(kCmdWavePrintPreview))
        << fileEntries.join(' ').toStdString();
    EXPECT_TRUE(IsEnabled(kCmdWavePrintPreview));

    // Set Printer's choice: A5, landscape.
    QPrinter& printer = m_app->Printer();
    // An uncommon page setup, so that a preview that reset the printer would show up in the checks
    // at the end.
    printer.setPageSize(QPageSize(QPageSize::A5));
    printer.setPageOrientation(QPageLayout::Landscape);
    QPrinter* previewed = nullptr;
    ModalAnswers answers;
    answers.Then("", [&previewed](QDialog& d) {
        // For any other kind of dialog previewed stays null and the comparison below fails. The
        // reject that follows ends the modal loop so that Execute can return.
        if (auto* preview = qobject_cast<QPrintPreviewDialog*>(&d))
            previewed = preview->printer();
        d.reject();
    });
    ASSERT_TRUE(Execute(kCmdWavePrintPreview));
    ASSERT_TRUE(answers.AllUsed());
    // The pointers are compared, so a copy with the same page setup would not pass.
    EXPECT_EQ(previewed, &printer) << "the program's printer";
    EXPECT_EQ(printer.pageLayout().pageSize().id(), QPageSize::A5);
    EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Landscape);
}

}  // namespace
