// EXTEST over ports the program made or loaded again: a port nobody set since drives what it
// shows, never a level of its own. The bus pins are set and driven high, then the project
// goes through saving, opening, connecting or a changed description, and EXTEST runs again.
#include <algorithm>
#include <string>
#include <vector>

#include "app/app_strings.h"
#include "app/project_tree_model.h"
#include "app/project_view.h"
#include "bus_board.h"
#include "gui/modal.h"
#include "project/project.h"

namespace {

// How the project came to be: the demo project opened, or a new project of the detected
// chain whose description-less SRAM got its description in Edit Device.
enum class Origin { DemoProject, DetectedChain };

// What happens to the project between the first EXTEST and the last.
enum class Change {
    DriveHigh,  // all bus pins set to 1 on the case's first road and driven
    Reopen,     // Save Project, Close Project, Open Project and connect
    Reconnect,  // Disconnect, Connect
    // Edit Device gives the buffer its description again (its pins leave the list), the
    // consistency test, the new pins added to the list
    EditBuffer,
};

struct ReloadCase {
    const char* name;
    Origin origin;
    // Sets the bus pins: a list road, so that the list keeps the marks.
    Road setRoad;
    // After the bus was driven high.
    std::vector<Change> changes;
    // Steps after the changes on the last road; they end with EXTEST.
    Road lastRoad;
    std::vector<Step> steps;
    // The bus nets after the last EXTEST as BusDrive's table gives them; empty: refused.
    std::string nets;
};

// The SRAM's data pins join the list unchecked: they read the DQ nets back.
const std::string kListed = "U2BUS = " + BusPinList() +
                            "\n"
                            "BUS = U2BUS + ['U3.DQ(%d)' % i for i in range(4)]\n";

class ReloadedDrive : public BusBoard, public testing::WithParamInterface<ReloadCase> {
protected:
    void StartOnDetectedChain() {
        ASSERT_TRUE(Start());
        ASSERT_TRUE(Execute(kCmdCreateNewProject));
        ModalAnswers answers;
        ASSERT_TRUE(Execute(kCmdConnect));
        EditDevice(2, "KLM_SRAM16");
        // The reference names of the demo project, so that the rows name the same pins.
        const std::string named = RunScript(
            "for i in range(3):\n    vn_setdevicereference('Dev%d' % i, 'U%d' % (i + 1))\n"
            "print('named')\n");
        ASSERT_NE(named.find("named"), std::string::npos) << named;
        m_project = m_temp / "detected.kxs";
        AnswerFileDialogs({m_project.string()});
        ASSERT_TRUE(Execute(kCmdSaveProject));
        m_messages.Clear();
    }
    // Edit Device on the device at the board's position, then the consistency test.
    void EditDevice(int position, const char* entity) {
        CProjectView& view = m_app->View();
        view.SelectNode(view.Model().Find(TreeNodeKind::Board)->children[position].get());
        ModalAnswers answers;
        answers.Then("328", [entity](QDialog& d) { PickLibraryEntity(d, entity); });
        ASSERT_TRUE(Execute(kCmdEditDevice));
        ASSERT_TRUE(answers.AllUsed());
        ASSERT_TRUE(Execute(kCmdConsistencyTest));
        ASSERT_TRUE(Project()->IsConsistencyPassed());
    }
    void Apply(Change change, Road setRoad) {
        switch (change) {
            case Change::DriveHigh: {
                Setting high;
                for (int pin = 0; pin < 8; ++pin) high[pin] = 1;
                for (const Step& step : {Set(high), kExtest}) {
                    ASSERT_FALSE(Run(setRoad, step));
                    ASSERT_FALSE(HasFatalFailure());
                }
                ASSERT_EQ(Nets(), "11111111");
                return;
            }
            case Change::Reopen:
                ASSERT_TRUE(Execute(kCmdSaveProject));
                ASSERT_TRUE(Execute(kCmdCloseProject));
                ASSERT_EQ(Project(), nullptr);
                AnswerFileDialogs({m_project.string()});
                m_messages.QueueAnswer(MessageAnswer::Yes);  // connect the project's probe
                ASSERT_TRUE(Execute(kCmdOpenProject));
                break;
            case Change::Reconnect:
                m_messages.QueueAnswer(MessageAnswer::No);  // keep the probe data
                ASSERT_TRUE(Execute(kCmdDisconnect));
                ASSERT_TRUE(Execute(kCmdConnect));
                break;
            case Change::EditBuffer:
                EditDevice(1, "KLM_BUF8");
                AddToList("vn_pv_remove(BUS[8:])\n");  // the list's rows in their first order
                break;
        }
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_NE(Project(), nullptr);
        ASSERT_TRUE(Project()->IsConsistencyPassed());
    }
    void AddToList(const std::string& first = {}) {
        const std::string added = RunScript(kListed + "vn_pv_open('bus')\n" + first +
                                            "vn_pv_add(BUS)\nprint('listed')\n");
        ASSERT_NE(added.find("listed"), std::string::npos) << added;
    }
    // The list the last road drives, as the program holds it now.
    void ListAgain(Road road) {
        const std::string listed = RunScript(
            kListed + (road == Road::Script ? "vn_setextestlist(BUS)\n" : "vn_pv_open('bus')\n") +
            "print('listed')\n");
        ASSERT_NE(listed.find("listed"), std::string::npos) << listed;
    }

    std::filesystem::path m_project;
};

TEST_P(ReloadedDrive, PortsNobodySetSinceDriveWhatTheyShow) {
    const ReloadCase& c = GetParam();
    if (c.origin == Origin::DemoProject) {
        StartOnDemoProject();
        m_project = m_app->ProjectPath();
    } else {
        StartOnDetectedChain();
    }
    ASSERT_FALSE(HasFatalFailure());
    AddToList();
    ASSERT_FALSE(HasFatalFailure());
    std::vector<Change> changes{Change::DriveHigh};
    changes.insert(changes.end(), c.changes.begin(), c.changes.end());
    for (Change change : changes) {
        Apply(change, c.setRoad);
        ASSERT_FALSE(HasFatalFailure());
    }
    m_messages.Clear();
    ListAgain(c.lastRoad);
    ASSERT_FALSE(HasFatalFailure());
    std::string before;
    bool refused = false;
    for (const Step& step : c.steps) {
        before = Nets();
        refused = Run(c.lastRoad, step);
        ASSERT_FALSE(HasFatalFailure());
    }
    if (c.nets.empty()) {
        EXPECT_TRUE(refused);
        EXPECT_TRUE(ShownSharedCellMessage()) << "the control-cell message";
        // It names the buffer as the tree and the rows do.
        const std::string named =
            "Error: " + Project()->GetBoard().GetDevices()[1]->GetReferenceName() + "\n";
        const std::vector<std::string> texts = m_messages.Texts();
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                                [&](const std::string& t) { return t.starts_with(named); }))
            << named;
        EXPECT_EQ(Nets(), before) << "nothing shifted";
    } else {
        EXPECT_FALSE(refused);
        EXPECT_FALSE(ShownSharedCellMessage());
        EXPECT_EQ(Nets(), c.nets);
    }
}

using enum Change;
const ReloadCase kReloadCases[] = {
    // Opened again: every bus pin shows checked and Z.
    {"ReopenedWindow",
     Origin::DemoProject,
     Road::Window,
     {Reopen},
     Road::Window,
     {kExtest},
     "----1111"},
    {"ReopenedListFunctions",
     Origin::DemoProject,
     Road::ListFunctions,
     {Reopen},
     Road::ListFunctions,
     {kExtest},
     "----1111"},
    {"ReopenedScript",
     Origin::DemoProject,
     Road::ListFunctions,
     {Reopen},
     Road::Script,
     {kExtest},
     "----1111"},
    {"ReopenedScriptAfterSample",
     Origin::DemoProject,
     Road::Window,
     {Reopen},
     Road::Script,
     {kSample, kExtest},
     "----1111"},
    // One pin set: its partners, checked and shown Z, keep the control cell disabled.
    {"ReopenedScriptOnePinSet",
     Origin::DemoProject,
     Road::ListFunctions,
     {Reopen},
     Road::Script,
     {Set({{0, 1}}), kExtest},
     ""},
    {"ReopenedThenReconnectedWindow",
     Origin::DemoProject,
     Road::Window,
     {Reopen, Reconnect},
     Road::Window,
     {kExtest},
     "----1111"},
    // Set in this session: kept through a new connection.
    {"ReconnectedScript",
     Origin::DemoProject,
     Road::ListFunctions,
     {Reconnect},
     Road::Script,
     {kExtest},
     "11111111"},
    // The buffer's new pins, driven and then opened again.
    {"EditedThenReopenedWindow",
     Origin::DemoProject,
     Road::Window,
     {EditBuffer, DriveHigh, Reopen},
     Road::Window,
     {kExtest},
     "----1111"},
    {"EditedThenReopenedScript",
     Origin::DemoProject,
     Road::ListFunctions,
     {EditBuffer, DriveHigh, Reopen},
     Road::Script,
     {kExtest},
     "----1111"},
    {"DetectedThenReopenedWindow",
     Origin::DetectedChain,
     Road::Window,
     {Reopen},
     Road::Window,
     {kExtest},
     "----1111"},
    {"DetectedThenReopenedScript",
     Origin::DetectedChain,
     Road::ListFunctions,
     {Reopen},
     Road::Script,
     {kExtest},
     "----1111"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ReloadedDrive, testing::ValuesIn(kReloadCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
