/*
 * Checks that the texts naming a group's members ("Dev1.B0" for port B0 of the device named Dev1)
 * stay right while devices and ports are renamed, moved or removed. The fixture puts three devices
 * on the board, so their default names run from Dev0 to Dev2. A test then makes groups through the
 * project or by hand, changes names, and reads back the texts, port indexes and recorded messages.
 * Hand-written groups need RefreshSignals before their texts and indexes are resolved; the last
 * tests follow the same names into connection tests and name files.
 */
#include <gtest/gtest.h>

#include "base/string_table.h"
#include "conntest/connection_test.h"
#include "pin_status/port_list.h"
#include "project/project.h"
#include "project/string_ids.h"
#include "project_fakes.h"
#include "support/recording_messages.h"
#include "support/temp_dir.h"

namespace {

class ProjectGroupsTest : public ::testing::Test, public ProjectFixture {
protected:
    void SetUp() override {
        AddDeviceWith(kChipA);
        AddDeviceWith(kChipB);
        AddDeviceWith(kChipC);
    }

    // The cast is unchecked, so entry i must really be a group; an index past the end throws from
    // at().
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
        // Index 0 is only a placeholder for every member. RefreshSignals has to replace it, as
        // with "Dev2.c1", which ends at index 10.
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
    // B1 has index 7 because the index counts through the ports of all devices in chain order, not
    // within its own device.
    EXPECT_EQ(members, (std::vector<std::pair<std::string, int>>{{"Dev0.TDO", 0}, {"U1.B1", 7}}));
}

TEST_F(ProjectGroupsTest, ResolveFindsMembersByPinOrPortNameInAnyCase) {
    AddGroupWithTexts("g", {"dev0.tdo", "DEV1.a3", "Dev2.c1"});
    project->RefreshSignals();
    // "DEV1.a3" is given by pin name and comes back as "Dev1.B2", so resolving also rewrites each
    // text to the device's own spelling and the port name.
    EXPECT_EQ(MemberTexts(0), (std::vector<std::string>{"Dev0.TDO", "Dev1.B2", "Dev2.C1"}));
    EXPECT_EQ(Group(0).GetFormat(), kGroupBinary);
    EXPECT_EQ(Group(0).GetPins().back().GetPortIndex(), 10);
    EXPECT_TRUE(messages.Texts().empty());
}

TEST_F(ProjectGroupsTest, ResolveDropsEachGroupOfARemovedDeviceWithOneMessage) {
    auto b = project->GetBoard().GetDevices()[1];
    // A set name such as U1 cannot match the default name of a device that remains, so the texts
    // of "gone" have no port left.
    project->SetDeviceReferenceName(b, "U1");
    AddGroupWithTexts("first", {"Dev0.TDO"});
    AddGroupWithTexts("gone", {"U1.B0", "U1.B1"});
    // "nodot" has no dot to part a device from a port, so this group fails for its text and not
    // for the removed device, yet gets the same message.
    AddGroupWithTexts("last", {"Dev2.C0", "nodot"});
    AddGroupWithTexts("kept", {"Dev0.TDI"});
    project->RemoveDevice(b);
    project->RebuildAllPortsList();
    project->RefreshSignals();
    // "gone" lost two members but gives one message, and the messages come in the order of the
    // groups.
    EXPECT_EQ(messages.Texts(),
              (std::vector<std::string>{FormatString(kIdsDeletedDevicePort, "gone"),
                                        FormatString(kIdsDeletedDevicePort, "last")}));
    // The groups that stay close up: "kept" moves from entry 3 to entry 1.
    ASSERT_EQ(project->GetSignals().size(), 2u);
    EXPECT_EQ(Group(0).GetName(), "first");
    EXPECT_EQ(MemberTexts(1), std::vector<std::string>{"Dev0.TDI"});
}

TEST_F(ProjectGroupsTest, ResolveKeepsEntriesThatAreNotGroups) {
    // No device is called Dev9, so this entry would be dropped if it were resolved like a group
    // member. Group(0) must not be used here, as entry 0 is a pin.
    auto pin = std::make_shared<CPin>("Dev9.X", 3);
    project->GetSignals().push_back(pin);
    AddGroupWithTexts("g", {"Dev0.TDO"});
    project->RefreshSignals();
    ASSERT_EQ(project->GetSignals().size(), 2u);
    EXPECT_EQ(project->GetSignals()[0], pin);
    EXPECT_TRUE(messages.Texts().empty());
}

TEST_F(ProjectGroupsTest, MovingExchangesDefaultNamesInMemberTexts) {
    project->AddGroup("g", {Port(1, "A1"), Port(2, "1"), Port(0, "1")}, kGroupHex);
    // Device 1 and device 2 change places, so both default names change at once. Replacing one
    // name after the other would turn "Dev1.B0" into "Dev2.B0" and then back again; the exchange
    // has to be a single step.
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
        {0, "Dev2", false, "Dev0"},                         // the default name of device 2
        {0, "U7", true, "U7"},      {0, "u7", true, "u7"},  // its own name in other case
        {1, "U7", false, "Dev1"},   {0, "", true, "Dev0"},  // back to the default name
        {1, "U7", true, "U7"},
    };
    // The name u7 of device 0 blocks "U7" for device 1, since the comparison ignores case. Once
    // the empty name has put device 0 back to Dev0, the same request succeeds.
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.name) + " for device " + std::to_string(step.device));
        // Cleared in each round, so that the check below sees only what this one call did: neither
        // an accepted nor a refused name marks the project.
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
    // Both halves of the text are rebuilt, the device name and the port name: "Dev1.B0" becomes
    // "U5.CLK". The port list's signal follows in the same call, while the member of device 2
    // keeps its text.
    project->RefreshSignalNamesOfDevice(b.get());
    EXPECT_EQ(MemberTexts(0), (std::vector<std::string>{"U5.CLK", "Dev2.C0"}));
    EXPECT_EQ(list->GetSignals().front()->GetName(), "U5.CLK");
}

TEST_F(ProjectGroupsTest, PropagateReferenceNameTwiceFollowsTheLastName) {
    auto test = project->NewConnectionTest();
    auto group = test->GetGroupDefinitions().Add();
    group->SetName("bus");
    // "dev2" in lower case must be found as well, and is replaced by the new name as it was set.
    group->SetMembers("Dev2.C0 Dev1.B0 dev2.C1");
    auto c = project->GetBoard().GetDevices()[2];

    project->SetDeviceReferenceName(c, "U7");
    project->PropagateReferenceName(c.get());
    EXPECT_EQ(group->GetMembers(), "U7.C0 Dev1.B0 U7.C1");

    // The members now say U7 and no longer Dev2, so the second run has to look for the name
    // written by the first. A search for the default name alone would leave "U7.C0" behind.
    project->SetDeviceReferenceName(c, "U8");
    project->PropagateReferenceName(c.get());
    EXPECT_EQ(group->GetMembers(), "U8.C0 Dev1.B0 U8.C1");
    const auto& names = test->GetDeviceNames().GetEntries();
    // The second name updates the entry made by the first instead of adding another; the default
    // name Dev2 stays in it to tell which device is meant.
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0]->GetReferenceName(), "U8");
    EXPECT_EQ(names[0]->GetDeviceName(), "Dev2");
}

TEST_F(ProjectGroupsTest, PortAliasFileRenamesAndTheNamesFollow) {
    TempDir dir;
    auto b = project->GetBoard().GetDevices()[1];
    project->AddGroup("g", {Port(1, "A1")}, kGroupHex);
    project->ClearModified();
    // The blanks around the comma are not part of the pin or the name: A1 becomes "CLK", not "
    // CLK".
    const auto good = dir.Write("good.txt", "[PortName]\r\nA1 , CLK\r\n");
    EXPECT_TRUE(project->LoadPortAliasFile(b, good, true, nullptr));
    EXPECT_EQ(Port(1, "A1")->GetPortName(), "CLK");
    EXPECT_TRUE(b->IsPortNameFileUsed());
    EXPECT_EQ(b->GetPortNameFile(), good.string());
    EXPECT_TRUE(project->IsModified());
    EXPECT_EQ(MemberTexts(0), std::vector<std::string>{"Dev1.CLK"});

    std::string error;
    // With an error string passed in, the failure is told there and no message is shown.
    EXPECT_FALSE(project->LoadPortAliasFile(b, dir / "absent.txt", true, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(messages.Texts().empty());

    // The line for A2 is valid and the one for ZZ names no pin of the device. One bad line fails
    // the whole file: B9 is not kept, and the earlier CLK is lost too.
    const auto bad = dir.Write("bad.txt", "[PortName]\r\nA2 , B9\r\nZZ , X\r\n");
    EXPECT_FALSE(project->LoadPortAliasFile(b, bad, true, nullptr));
    EXPECT_EQ(Port(1, "A1")->GetPortName(), "B0");  // every BSDL name is back
    EXPECT_EQ(Port(1, "A2")->GetPortName(), "B1");
    EXPECT_EQ(messages.Texts().size(), 1u);  // the device's own message
}

// A port renamed by another test's port name file, read while that test loads, is renamed in
// this test's pin lists too, as a rename in the project view renames it.
TEST_F(ProjectGroupsTest, AnotherTestsPortNameFileRenamesThePortInThisTest) {
    TempDir dir;
    const auto shown = project->NewConnectionTest();
    auto net = shown->GetNets().AddNet(-1, 1);
    net->m_output.SetText("Dev1.B0");
    net->m_input.SetText("Dev2.C0");
    // The net texts are set by hand, so Rebuild has to resolve them before IsError means anything.
    shown->Rebuild();
    ASSERT_FALSE(net->m_output.IsError());
    // The net list names "b.pn" without a folder, so the file has to lie beside other.kxn. It must
    // exist before AddConnectionTest reads the list.
    dir.Write("b.pn", "[PortName]\r\nA1 , CLK\r\n");
    const auto other =
        dir.Write("other.kxn", "[PortNameFile]\r\nDev1, b.pn\r\n[Net]\r\n1, Dev1.CLK, Dev2.C1\r\n");
    dir.Write("other.kxv", "[NetValue]\r\n1, 1, 1\r\n");
    ASSERT_TRUE(project->AddConnectionTest(other.string()));
    ASSERT_EQ(Port(1, "A1")->GetPortName(), "CLK");
    EXPECT_EQ(net->m_output.GetText(), "Dev1.CLK");
    EXPECT_FALSE(net->m_output.IsError());
    const auto& loaded = *project->GetConnectionTests().back();
    EXPECT_EQ(loaded.GetNets().GetAt(0)->m_output.GetText(), "Dev1.CLK");
    // The net says Dev1.CLK, a name that exists only through the port name file, so loading has to
    // apply that file before it resolves the nets.
    EXPECT_FALSE(loaded.GetNets().GetAt(0)->m_output.IsError());
    EXPECT_TRUE(messages.Texts().empty());
}

}  // namespace
