#include <gtest/gtest.h>

#include "base/string_table.h"
#include "project/project.h"
#include "project/string_ids.h"
#include "project_fakes.h"
#include "support/recording_messages.h"
#include "windows/pin_status/port_list.h"

namespace {

class ProjectGroupsTest : public ::testing::Test, public ProjectFixture {
protected:
    void SetUp() override {
        AddDeviceWith(kChipA);
        AddDeviceWith(kChipB);
        AddDeviceWith(kChipC);
    }

    const CGroup& Group(std::size_t i) const {
        return static_cast<const CGroup&>(*project->GetSignals().at(i));
    }
    std::vector<std::string> MemberTexts(std::size_t i) const {
        std::vector<std::string> texts;
        for (const CPin& pin : Group(i).GetPins()) texts.push_back(pin.GetName());
        return texts;
    }
    // A group whose member texts were written by hand (as a file or a script gives them).
    void AddGroupWithTexts(const std::string& name, const std::vector<std::string>& texts) {
        auto group = std::make_shared<CGroup>(name, kGroupBinary);
        std::list<CPin> pins;
        for (const auto& text : texts) pins.emplace_back(text, 0);
        group->SetPins(pins);
        project->GetSignals().push_back(group);
    }

    RecordingMessageService messages;
};

TEST_F(ProjectGroupsTest, CreateGroupWritesReferenceTextsAndAllPortsPositions) {
    project->SetDeviceReferenceName(project->GetBoard().GetDevices()[1], "U1");
    auto signal = project->CreateGroup("bus", {Port(0, "1"), Port(1, "A2")}, kGroupBinary);
    const auto& group = static_cast<const CGroup&>(*signal);
    EXPECT_EQ(group.GetFormat(), kGroupBinary);
    std::vector<std::pair<std::string, int>> members;
    for (const CPin& pin : group.GetPins()) members.emplace_back(pin.GetName(), pin.GetPortIndex());
    EXPECT_EQ(members, (std::vector<std::pair<std::string, int>>{{"Dev0.TDO", 0}, {"U1.B1", 7}}));
}

TEST_F(ProjectGroupsTest, ResolveFindsMembersByPinOrPortNameInAnyCase) {
    AddGroupWithTexts("g", {"dev0.tdo", "DEV1.a3", "Dev2.c1"});
    project->RefreshSignals();
    EXPECT_EQ(MemberTexts(0), (std::vector<std::string>{"Dev0.TDO", "Dev1.B2", "Dev2.C1"}));
    EXPECT_EQ(Group(0).GetFormat(), kGroupBinary);
    EXPECT_EQ(Group(0).GetPins().back().GetPortIndex(), 10);
    EXPECT_TRUE(messages.Texts().empty());
}

TEST_F(ProjectGroupsTest, ResolveDropsEachGroupOfARemovedDeviceWithOneMessage) {
    auto b = project->GetBoard().GetDevices()[1];
    project->SetDeviceReferenceName(b, "U1");
    AddGroupWithTexts("first", {"Dev0.TDO"});
    AddGroupWithTexts("gone", {"U1.B0", "U1.B1"});
    AddGroupWithTexts("last", {"Dev2.C0", "nodot"});
    AddGroupWithTexts("kept", {"Dev0.TDI"});
    project->RemoveDevice(b);
    project->RebuildAllPortsList();
    project->RefreshSignals();
    EXPECT_EQ(messages.Texts(), (std::vector<std::string>{FormatString(kIdsDeletedDevicePort, "gone"),
                                                          FormatString(kIdsDeletedDevicePort, "last")}));
    ASSERT_EQ(project->GetSignals().size(), 2u);
    EXPECT_EQ(Group(0).GetName(), "first");
    EXPECT_EQ(MemberTexts(1), std::vector<std::string>{"Dev0.TDI"});
}

TEST_F(ProjectGroupsTest, MovingExchangesDefaultNamesInMemberTexts) {
    project->AddGroup("g", {Port(1, "A1"), Port(2, "1"), Port(0, "1")}, kGroupHex);
    project->MoveDevice(project->GetBoard().GetDevices()[1], true);
    EXPECT_EQ(MemberTexts(0), (std::vector<std::string>{"Dev2.B0", "Dev1.C0", "Dev0.TDO"}));
}

TEST_F(ProjectGroupsTest, MovingTheLastDeviceDownChangesNoText) {
    project->AddGroup("g", {Port(2, "1")}, kGroupHex);
    project->MoveDevice(project->GetBoard().GetDevices()[2], true);
    EXPECT_EQ(MemberTexts(0), std::vector<std::string>{"Dev2.C0"});
}

TEST_F(ProjectGroupsTest, ReferenceNamesStayUniqueIncludingDefaultNames) {
    const auto& devices = project->GetBoard().GetDevices();
    // Steps in order: each sees the names the earlier ones left.
    struct Step {
        int device;
        const char* name;
        bool accepted;
        const char* reference;
    };
    const Step steps[] = {
        {0, "Dev2", false, "Dev0"},  // the default name of device 2
        {0, "U7", true, "U7"},
        {0, "u7", true, "u7"},  // its own name in other case
        {1, "U7", false, "Dev1"},
        {0, "", true, "Dev0"},  // back to the default name
        {1, "U7", true, "U7"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.name) + " for device " + std::to_string(step.device));
        project->ClearModified();
        EXPECT_EQ(project->SetDeviceReferenceName(devices[step.device], step.name), step.accepted);
        EXPECT_EQ(devices[step.device]->GetReferenceName(), step.reference);
        EXPECT_FALSE(project->IsModified());
    }
}

TEST_F(ProjectGroupsTest, RefreshSignalNamesOfDeviceRenamesItsMembersOnly) {
    project->AddGroup("g", {Port(1, "A1"), Port(2, "1")}, kGroupHex);
    auto list = project->NewPortList();
    list->AddPorts({Port(1, "A1"), Port(2, "1")});
    auto b = project->GetBoard().GetDevices()[1];
    project->SetDeviceReferenceName(b, "U5");
    Port(1, "A1")->Rename("CLK");
    project->RefreshSignalNamesOfDevice(b.get());
    EXPECT_EQ(MemberTexts(0), (std::vector<std::string>{"U5.CLK", "Dev2.C0"}));
    EXPECT_EQ(list->GetSignals().front()->GetName(), "U5.CLK");
}

}  // namespace
