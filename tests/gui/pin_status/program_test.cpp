#include <QTest>

#include "app/main_frame.h"
#include "app/project_view.h"
#include "base/string_table.h"
#include "gui/app/app_fixture.h"
#include "pin_status/gui/pin_status_commands.h"
#include "pin_status/gui/pin_status_kind.h"
#include "pin_status/gui/port_list_frame.h"
#include "pin_status/pin_status_ids.h"
#include "pin_status/port_list.h"
#include "pin_status/port_list_doc.h"
#include "probe_interface/quordll.h"
#include "project/project.h"
#include "support/file_bytes.h"

namespace {

constexpr int kCmdOpenPinStatusList = 32776;

// The window inside the program on the demo project, its probe served and connected: opened
// from the project, its commands sent by id through the registry as scripts send them.
class PinStatusInProgram : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        // The fixture's fake kinds, but this window itself.
        AddDocumentKind(MakePinStatusListKind());
        ASSERT_TRUE(StartOnDemo());
        ASSERT_TRUE(m_app->ProbeLink().IsConnected());
        ASSERT_TRUE(Project()->IsConsistencyPassed());
        m_messages.Clear();
    }
};

TEST_F(PinStatusInProgram, RunsSampleExtestAndCsvThroughTheRegistry) {
    ASSERT_TRUE(Execute(kCmdOpenPinStatusList));
    auto* frame = dynamic_cast<CPortListFrame*>(m_app->GetPortListDoc(false));
    ASSERT_NE(frame, nullptr);
    const auto list = frame->Document().GetPortList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(frame->Document().GetTitle(),
              LoadString(kIdsPinStatusList) + " - " + list->GetName());
    for (int id : kPinStatusToolbar) EXPECT_TRUE(m_app->Commands().Has(id)) << id;
    EXPECT_FALSE(IsEnabled(kCmdSample)) << "no rows yet";
    EXPECT_TRUE(IsEnabled(kCmdAddPort));

    // The buffer's ports: its inputs follow what its outputs drive onto the SRAM's address.
    const auto buffer = Project()->GetBoard().GetDevices()[1];
    frame->Document().AddPorts(buffer->GetPorts());
    ASSERT_TRUE(IsEnabled(kCmdSample));
    ASSERT_TRUE(Execute(kCmdSample));
    EXPECT_TRUE(m_messages.Texts().empty());

    for (const auto& port : buffer->GetPorts())
        if (port->GetType() == kPortOut3) {
            port->SetChecked(true);
            port->SetOutputValue(kPinLow);
        }
    frame->Document().RefreshValues();
    ASSERT_TRUE(Execute(kCmdExtest));
    ASSERT_EQ(m_messages.Records().size(), 1u) << "the confirmation";
    EXPECT_EQ(m_messages.Records()[0].text, LoadString(2100));

    const auto path = m_temp / "buffer";
    AnswerFileDialogs({path.string()});
    ASSERT_TRUE(Execute(kCmdSaveCsv));
    const std::string csv = FileText(m_temp / "buffer.csv");
    EXPECT_NE(csv.find("TRUE,20,U2.Y(0),O3,-,0,-,0\r\n"), std::string::npos) << csv;

    // Closing the window lets the project view forget the list.
    frame->close();
    EXPECT_EQ(m_app->GetPortListDoc(false), nullptr);
    EXPECT_FALSE(m_app->View().IsCurrentPinStatusList(list.get()));
}

// A SAMPLE whose probe stalls: one that answers only the cancel the answer time-out sends ends
// as a time-out and says so after its failure text; one that answers nothing more loses the
// link, which the program tells once, after it.
TEST_F(PinStatusInProgram, AStalledSampleSaysWhy) {
    ASSERT_TRUE(Execute(kCmdOpenPinStatusList));
    auto* frame = dynamic_cast<CPortListFrame*>(m_app->GetPortListDoc(false));
    ASSERT_NE(frame, nullptr);
    frame->Document().AddPorts(Project()->GetBoard().GetDevices()[1]->GetPorts());
    const auto sample = [&](const char* action) {
        m_messages.Clear();
        m_sim->Control({{"op", "fault"}, {"action", action}, {"word", 0x00FE}});
        QUOR_SetAnsTimeOutMs(1000);
        ASSERT_TRUE(Execute(kCmdSample));
        QUOR_SetAnsTimeOutMs(0);
        m_sim->Control({{"op", "clearFaults"}});
    };
    sample("hold");
    EXPECT_EQ(m_messages.Texts(),
              std::vector<std::string>{LoadString(kIdsSampleFailed) + "\n" + LoadString(1005)});
    EXPECT_TRUE(m_app->ProbeLink().IsConnected());

    sample("never");
    // Bounded: the loss is told from the event loop.
    (void)QTest::qWaitFor([&] { return m_messages.Texts().size() > 1; }, 5000);
    EXPECT_EQ(m_messages.Texts(),
              (std::vector<std::string>{LoadString(kIdsSampleFailed), LoadString(1200070)}));
}

}  // namespace
