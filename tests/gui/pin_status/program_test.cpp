#include "app/main_frame.h"
#include "app/project_view.h"
#include "base/string_table.h"
#include "gui/app/app_fixture.h"
#include "project/project.h"
#include "support/file_bytes.h"
#include "windows/pin_status/gui/pin_status_commands.h"
#include "windows/pin_status/gui/port_list_frame.h"
#include "windows/pin_status/pin_status_ids.h"
#include "windows/pin_status/port_list.h"
#include "windows/pin_status/port_list_doc.h"

namespace {

constexpr int kCmdOpenPinStatusList = 32776;

// The window inside the program: opened from the project, its commands in the registry.
class PinStatusInProgram : public AppFixture {};

TEST_F(PinStatusInProgram, OpensFromTheProjectAndTakesCommandsByIdFromTheRegistry) {
    ASSERT_TRUE(Start());
    if (!Project())
        m_app->OnCreateNewProject();
    ASSERT_NE(Project(), nullptr);
    // The menu command waits for a passed consistency test; the project view opens it here.
    EXPECT_FALSE(IsEnabled(kCmdOpenPinStatusList));
    m_app->View().OpenPinStatusListWindow();
    auto* frame = dynamic_cast<CPortListFrame*>(m_app->GetPortListDoc(false));
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(Project()->GetPortLists().size(), 1u);
    const auto list = Project()->GetPortLists()[0];
    EXPECT_EQ(frame->Document().GetPortList(), list);
    EXPECT_EQ(frame->Document().GetTitle(),
              LoadString(kIdsPinStatusList) + " - " + list->GetName());

    for (int id : kPinStatusToolbar) EXPECT_TRUE(m_app->Commands().Has(id)) << id;
    EXPECT_FALSE(IsEnabled(kCmdSample)) << "no probe";
    EXPECT_FALSE(IsEnabled(kCmdExtest));
    EXPECT_TRUE(IsEnabled(kCmdAddPort));
    EXPECT_FALSE(IsEnabled(kCmdDeletePort)) << "no rows";

    // The CSV export as a script sends it.
    const auto path = m_temp / "export";
    AnswerFileDialogs({path.string()});
    ASSERT_TRUE(Execute(kCmdSaveCsv));
    EXPECT_TRUE(std::filesystem::exists(m_temp / "export.csv"));
    EXPECT_EQ(FileText(m_temp / "export.csv"), "");

    // Closing the window lets the project view forget the list.
    frame->close();
    EXPECT_EQ(m_app->GetPortListDoc(false), nullptr);
    EXPECT_FALSE(m_app->View().IsCurrentPinStatusList(list.get()));
}

}  // namespace
