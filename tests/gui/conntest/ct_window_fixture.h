/*
 * Sets up a connection test window on a simulated board, with a fake host in the place of the
 * program. SetUp builds the board, detects its devices, makes a project of them and shows a new
 * test in the window. A test then queues file names in the host, runs commands on the window and
 * reads the rows, the test object or the host's count of marks. Board, project and window stay
 * linked, so a fault put on the board shows in the next run.
 */
#pragma once

#include <QApplication>

#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "conntest/connection_test.h"
#include "conntest/gui/ct_commands.h"
#include "conntest/gui/ct_view.h"
#include "conntest/gui/ct_window.h"
#include "integration/conntest/null_project_host.h"
#include "project/jtag_project_engine.h"
#include "project/project.h"
#include "support/paths.h"
#include "support/temp_dir.h"
#include "unit/engine/jtag/engine_fixture.h"

// The application as the window sees it: the project, file dialogs answered from a queue,
// the dragged items as text, the modified marks counted.
class FakeWindowHost : public IConnectionTestWindowHost {
public:
    void MarkProjectModified() override { ++marks; }
    // Without a project there are no devices to listen to, and the call does nothing.
    void AddDeviceListeners(CDeviceDeleteEventListener* d, CChangeChainEventListener* c) override {
        if (project) {
            project->AddDeleteListenerToDevices(d);
            project->AddChainListenerToDevices(c);
        }
    }
    void RemoveDeviceListeners(CDeviceDeleteEventListener* d,
                               CChangeChainEventListener* c) override {
        if (project) {
            project->RemoveDeleteListenerFromDevices(d);
            project->RemoveChainListenerFromDevices(c);
        }
    }
    void ClearShownConnectionTest() override {}
    std::shared_ptr<CProject> Project() override { return project; }
    std::optional<std::string> PromptNetList(bool, const std::string&) override { return Next(); }
    std::optional<std::string> PromptResults(const std::string&) override { return Next(); }
    // The host exists before the window does, so window may still be null here.
    void ShowTest(const std::shared_ptr<CConnectionTest>& test) override {
        if (window)
            window->Document().SetConnectionTest(test);
    }
    void RefreshTree() override {}
    std::string DropText() override { return dropText; }

    // Answers come in the order they were queued. An empty queue gives nullopt, the same as a user
    // who cancels the file dialog, so a forgotten answer does not hang a test.
    std::optional<std::string> Next() {
        if (answers.empty())
            return std::nullopt;
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }

    std::shared_ptr<CProject> project;
    // Not owned; the fixture sets it once the window is built.
    CConnectionTestWindow* window = nullptr;
    std::deque<std::string> answers;
    std::string dropText;
    int marks = 0;
};

// The demo CPLD (U1) and buffer (U2) on the probe's scan interpreter: U1.IO(0), IO(1) drive
// the buffer's A(0), A(1); the buffer's Y(0), Y(1) drive U1.IO(2), IO(3). A project on them
// and a connection test window showing a new test; the net list of two nets in a file.
class ConnectionTestWindowTest : public EngineOnSim {
protected:
    void SetUp() override {
        // The device descriptions are registered before the board is detected.
        ASSERT_TRUE(library.Register(DemoDir() / "kcpld24.bsd"));
        ASSERT_TRUE(library.Register(DemoDir() / "kbuf8.bsd"));
        auto built = BuildBoard(
            {{"U1", DemoDir() / "kcpld24.bsd", ""}, {"U2", DemoDir() / "kbuf8.bsd", ""}});
        built->AddNet("NA0", {"U1.IO(0)", "U2.A(0)"});
        built->AddNet("NA1", {"U1.IO(1)", "U2.A(1)"});
        built->AddNet("NB0", {"U2.Y(0)", "U1.IO(2)"});
        built->AddNet("NB1", {"U2.Y(1)", "U1.IO(3)"});
        // Kept so that a test can stick a pin or add a short after learning.
        board = built;
        Start(built);
        // Each step feeds the next: detection fills records, the project is built from them, and
        // connecting its devices gives the total that the CProject is told of below.
        CIDeviceTable records;
        ASSERT_TRUE(Detect(records)) << Messages();
        ASSERT_TRUE(project.Build(*engine, records));
        std::int32_t total = 0;
        ASSERT_TRUE(engine->ConnectProjectDevices(project.Devices(), total)) << Messages();
        projectEngine = std::make_unique<JTAGProjectEngine>(*engine);
        host.project = std::make_shared<CProject>();
        host.project->SetServices(projectEngine.get(), &projectHost);
        host.project->SetDetectedDevices(project.Devices(), total);
        // The net list file names its pins by these references. U1 was put on the board first, so
        // it is device 0.
        host.project->SetDeviceReferenceName(host.project->GetBoard().GetDevices()[0], "U1");
        host.project->SetDeviceReferenceName(host.project->GetBoard().GetDevices()[1], "U2");
        // Gives " U2.Y(0) U2.Y(1)" and so on up to Y(7); the leading blank parts the first pin
        // from the comma after YBUS.
        std::string ys;
        for (int i = 0; i < 8; ++i) ys += " U2.Y(" + std::to_string(i) + ")";
        kxn = dir.Write("bus.kxn", "[GroupName]\r\nYBUS," + ys +
                                       "\r\n[Net]\r\n1, U1.IO(0) U1.IO(1), U2.A(0) U2.A(1)\r\n"
                                       "2, YBUS, U1.IO(2) U1.IO(3)\r\n");
        // The window takes the host by reference and the host then gets a pointer back, so neither
        // can be complete before the other exists.
        window = std::make_unique<CConnectionTestWindow>(host);
        host.window = window.get();
        window->resize(900, 360);
        window->Document().SetConnectionTest(host.project->NewConnectionTest());
        window->show();
        QApplication::processEvents();
        // Drops what the setup itself reported, so a test sees only its own messages.
        messages.Clear();
    }
    // The window goes first, while the host and the project it uses are still there.
    void TearDown() override { window.reset(); }
    // Opens the net list file into the window.
    void OpenNetList() {
        // The answer must be in the queue before the command asks for it.
        host.answers.push_back(kxn.string());
        ASSERT_TRUE(window->RunCommand(kCmdCtOpenNetList));
    }
    // Automatic patterns, learning and a run of all rows.
    void LearnAndRun() {
        // No row selected means that the commands take all rows. Their order matters: learning
        // needs patterns to drive, and the run compares with what was learned.
        View().SetCurSel(-1);
        ASSERT_TRUE(window->RunCommand(kCmdCtCreatePatterns));
        ASSERT_TRUE(window->RunCommand(kCmdCtLearnExpectedValues));
        ASSERT_TRUE(window->RunCommand(kCmdCtConnectionTest));
    }
    CConnectionTestView& View() const { return window->View(); }
    // Dereferences the document's test, so one must be set; SetUp sees to that.
    CConnectionTest& Test() const { return *window->Document().GetConnectionTest(); }
    // One verdict per row from top to bottom, empty for a row without one. The standard net list
    // gives 8 after LearnAndRun, four patterns for each of its two nets.
    std::vector<std::string> Results() const {
        std::vector<std::string> results;
        for (int r = 0; r < window->Document().GetRowCount(); ++r)
            results.push_back(View().GetItemText(r, kColumnResult).toStdString());
        return results;
    }

    // Members are destroyed from the last to the first: the project held by host goes before
    // projectHost and projectEngine, to which it was given plain pointers.
    std::unique_ptr<JTAGProjectEngine> projectEngine;
    NullProjectHost projectHost;
    FakeWindowHost host;
    TempDir dir;
    std::filesystem::path kxn;
    std::unique_ptr<CConnectionTestWindow> window;
};
