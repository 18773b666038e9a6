/*
 * Checks how building turns the rows of a connection test, written as text, into device names,
 * groups, pins and test rows, and what it reports when a text does not fit. A case adds rows,
 * builds, and then compares the lines that CloseErrorList returns or reads the error id left on
 * the row itself. Names depend on one another: device names and groups must be in place before the
 * pin lists that use them can resolve. Later cases go the other way and check that renamed devices
 * and ports are written back into the texts.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "conntest/ct_ids.h"
#include "unit/conntest/ct_test_host.h"

namespace {

class Resolution : public testing::Test {
protected:
    // True when some collected error list line holds the text.
    bool Reported(const std::vector<std::string>& lines, const std::string& text) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }

    TestHost host;
    // The path matters to the cases: "board.kxn" begins the reported lines, and "/proj" is the
    // folder that port name files must lie in.
    CConnectionTest test{"/proj/board.kxn", &host};
};

// All cases are nets of one test, resolved by a single Rebuild, so problems must be judged net by
// net: U1.A0 drives several nets, yet the clean one stays at 0.
TEST_F(Resolution, PinListsResolveOrCarryTheirProblem) {
    struct Case {
        const char* name;
        const char* outputs;
        const char* inputs;
        std::int32_t outputError;
        std::int32_t inputError;
    };
    // "u1.1" is pin 1 of U1, which is port A0, and letter case does not matter, so it repeats
    // "U1.A0". A port in both lists marks both. A group is judged by its members: "INS" holds only
    // the input port IN0 and cannot be driven.
    const Case cases[] = {
        {"clean", "U1.A0", "Dev1.D0", 0, 0},
        {"same token twice", "U1.A0 U1.A0", "Dev1.D0", kIdsRedundantPin, 0},
        {"same port by pin and port name", "U1.A0 u1.1", "Dev1.D0", kIdsRedundantPin, 0},
        {"input-only port driven", "U1.IN0", "Dev1.D0", kIdsInputOnlyInOutputs, 0},
        {"output-only port read", "U1.A1", "Dev1.D1", 0, kIdsOutputOnlyInInputs},
        {"port in both lists", "U1.A1", "u1.a1", kIdsPinInBothLists, kIdsPinInBothLists},
        {"blank lists", "", " \t", kIdsNoOutputPinList, kIdsNoInputPinList},
        {"unknown group", "NOGROUP", "Dev1.D0", kIdsGroupNotDefined, 0},
        {"unknown pin", "U1.ZZ", "Dev9.D0", kIdsPinNotFound, kIdsPinNotFound},
        {"group named twice", "BUS BUS", "U1.IN0", kIdsGroupDefinedTwice, 0},
        {"group with an input-only member driven", "INS", "Dev1.D0", kIdsInputOnlyInOutputs, 0},
    };
    auto bus = test.GetGroupDefinitions().Add();
    bus->SetName("BUS");
    bus->SetMembers("U1.A1 Dev1.D0");
    auto ins = test.GetGroupDefinitions().Add();
    ins->SetName("INS");
    ins->SetMembers("U1.IN0");
    int number = 0;
    for (const Case& c : cases) AddNet(test, ++number, c.outputs, c.inputs);
    test.Rebuild();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const auto net = test.GetNets().GetAt(static_cast<int>(i));
        EXPECT_EQ(net->m_output.GetErrorId(), cases[i].outputError);
        EXPECT_EQ(net->m_output.IsError(), cases[i].outputError != 0);
        EXPECT_EQ(net->m_input.GetErrorId(), cases[i].inputError);
    }
    EXPECT_EQ(test.GetNets().GetAt(0)->m_output.m_pinCount, 1);
}

TEST_F(Resolution, OneTokenIsOnePinAcrossNetsAndPortsAreHeldOnce) {
    AddNet(test, 1, "U1.A0", "Dev1.D0");
    AddNet(test, 2, "U1.A0", "U1.A1");
    AddNet(test, 3, "Dev1.D0", "U1.A1");
    test.Rebuild();
    const auto& nets = test.GetNets().GetNets();
    EXPECT_EQ(nets[0]->m_output.m_signals->front(), nets[1]->m_output.m_signals->front());
    EXPECT_FALSE(nets[2]->m_output.IsError()) << "output of one net, input of another";
    // Order of first use, outputs before inputs: net 1 brings A0 and D0, net 2 adds A1, net 3 adds
    // nothing.
    EXPECT_EQ(test.GetPorts().GetPorts(), (PortPtrList{host.t.a0, host.t.d0, host.t.a1}));
    EXPECT_EQ(test.GetNetPorts(*nets[1]->m_input.m_signals), (PortPtrList{host.t.a1}));
}

TEST_F(Resolution, ProjectGroupNamedInAPinListIsTakenOverWithAGroupRow) {
    host.AddProjectGroup("PG", {0, 1});
    AddNet(test, 1, "PG", "Dev1.D0");
    test.Rebuild();
    const auto net = test.GetNets().GetAt(0);
    EXPECT_FALSE(net->m_output.IsError());
    EXPECT_EQ(net->m_output.m_pinCount, 2);
    ASSERT_NE(test.GetGroupDefinitions().FindByName("pg"), nullptr);
    EXPECT_EQ(test.GetGroupDefinitions().FindByName("PG")->GetMembers(), "U1.A0 U1.A1");
    // The first Rebuild turned the project's group into a row of the test. The second must resolve
    // that row without taking the group over again, or there would be two "PG" rows.
    test.Rebuild();
    EXPECT_EQ(test.GetGroupDefinitions().GetCount(), 1) << "the row resolves the next time";
    EXPECT_FALSE(test.GetNets().GetAt(0)->m_output.IsError());
}

TEST_F(Resolution, GroupRowsThatFailAreReportedAndMakeNoGroup) {
    const std::pair<const char*, const char*> rows[] = {
        {"BUS", "U1.A1 Dev1.D0"}, {"BUS", "U1.A0"}, {"BAD", "U1.A1 NODOT"},
        {"MISS", "U1.ZZ"},        {"", "U1.A0"},    {"NONE", "  "},
    };
    int line = 10;
    for (const auto& [name, members] : rows) {
        auto row = test.GetGroupDefinitions().Add();
        row->SetName(name);
        row->SetMembers(members);
        row->SetLine(++line);
    }
    test.OpenErrorList();
    test.Rebuild();
    const std::vector<std::string> lines = test.CloseErrorList();
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  "board.kxn line#:12 BUS The group is defined twice.\n",
                  "board.kxn line#:13 NODOT Can't specify the group in the member of group.\n",
                  "board.kxn line#:14 U1.ZZ Can't find the pin.\n",
                  "board.kxn line#:15 The group name isn't defined.\n",
                  "board.kxn line#:16 The member of group isn't defined.\n",
              }));
    ASSERT_NE(test.GetPinsAndGroups().FindGroup("BUS"), nullptr);
    EXPECT_EQ(test.GetPinsAndGroups().FindGroup("BAD"), nullptr);
    EXPECT_EQ(host.t.a1->GetNamePriority(), 0) << "named by its port name";
    EXPECT_FALSE(test.IsErrorListOpen());
}

TEST_F(Resolution, GroupOfMoreThanSixtyFourMembersIsKept) {
    auto wide = host.t.board.AddNewDevice("WIDE");
    // Chain index 2 makes the device answer to "Dev2" in the member names below.
    wide->SetChainIndex(2);
    std::string members;
    // 65 is one more than a 64-bit value has bits; the group must still be kept whole.
    for (int i = 0; i < 65; ++i) {
        AddTestPort(wide, std::to_string(i), "P" + std::to_string(i), kPortInOut);
        members += "Dev2.P" + std::to_string(i) + " ";
    }
    auto row = test.GetGroupDefinitions().Add();
    row->SetName("WIDE");
    row->SetMembers(members);
    test.OpenErrorList();
    test.Rebuild();
    EXPECT_TRUE(test.CloseErrorList().empty());
    const auto group = test.GetPinsAndGroups().FindGroup("WIDE");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->GetPins().size(), 65u);
}

// Row 1 names Dev1 "MEM". Row 2 wants the same name for U1 and is refused, so U1 stays "U1". Row 5
// has no name and leaves "MEM" in place.
TEST_F(Resolution, DeviceNameRowsGiveDevicesTheirReferenceNames) {
    const std::pair<const char*, const char*> rows[] = {
        {"MEM", "Dev1"}, {"MEM", "U1"}, {"X", "Dev7"}, {"Y", ""}, {"", "Dev1"}};
    int line = 0;
    for (const auto& [reference, device] : rows) {
        auto entry = test.GetDeviceNames().Add();
        entry->SetReferenceName(reference);
        entry->SetDeviceName(device);
        entry->SetLine(++line);
    }
    AddNet(test, 1, "MEM.D0", "U1.A1");
    test.OpenErrorList();
    // One Build has to apply the device names before it resolves the nets, since "MEM.D0" means
    // nothing until Dev1 has its name.
    test.Build();
    EXPECT_EQ(test.CloseErrorList(),
              (std::vector<std::string>{
                  "board.kxn line#:2 MEM The device reference name is redundant.\n",
                  "board.kxn line#:3 Dev7 Can't find the device.\n",
                  "board.kxn line#:4 The device name isn't defined.\n",
                  "board.kxn line#:5 the device reference name isn't defined\n",
              }));
    EXPECT_EQ(host.t.dev1->GetReferenceName(), "MEM");
    EXPECT_EQ(host.t.u1->GetReferenceName(), "U1");
    EXPECT_FALSE(test.GetNets().GetAt(0)->m_output.IsError());
}

// A file is loaded only when it lies directly in "/proj", the net list's folder. "u1.pn" is joined
// to it and "/proj/dev1.pn" is accepted whole, while the subfolder "/proj/pn", the paths with ".."
// and the drive path are refused.
TEST_F(Resolution, PortNameFilesAreOpenedOnlyInsideTheTestsFolder) {
    const std::pair<const char*, const char*> rows[] = {
        {"U1", "u1.pn"},
        {"U1", "../outside.pn"},
        {"Dev1", "/proj/pn/dev1.pn"},
        {"U1", "C:\\pn\\u1.pn"},
        {"U1", ".."},
        {"NOPE", "a.pn"},
        {"U1", ""},
        {"U1", "/etc/u1.pn"},
        {"U1", "/proj/../u1.pn"},
        {"Dev1", "/proj/dev1.pn"},
    };
    int line = 20;
    for (const auto& [reference, file] : rows) {
        auto entry = test.GetPortNameFiles().Add();
        entry->SetReferenceName(reference);
        entry->SetFileName(file);
        entry->SetLine(++line);
    }
    test.OpenErrorList();
    test.Build();
    const auto lines = test.CloseErrorList();
    ASSERT_EQ(host.loads.size(), 2u);
    EXPECT_EQ(host.loads[0].device, host.t.u1.get());
    EXPECT_EQ(host.loads[0].path, std::filesystem::path("/proj/u1.pn"));
    EXPECT_EQ(host.loads[1].device, host.t.dev1.get());
    EXPECT_EQ(host.loads[1].path, std::filesystem::path("/proj/dev1.pn"));
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  "board.kxn line#:22 ../outside.pn The port name definition file is error.\n",
                  "board.kxn line#:23 /proj/pn/dev1.pn The port name definition file is error.\n",
                  "board.kxn line#:24 C:\\pn\\u1.pn The port name definition file is error.\n",
                  "board.kxn line#:25 .. The port name definition file is error.\n",
                  "board.kxn line#:26 NOPE Can't find the device.\n",
                  "board.kxn line#:27 The port name definition file isn't defined.\n",
                  "board.kxn line#:28 /etc/u1.pn The port name definition file is error.\n",
                  "board.kxn line#:29 /proj/../u1.pn The port name definition file is error.\n",
              }));

    host.loadSucceeds = false;
    test.OpenErrorList();
    test.Build();
    EXPECT_EQ(test.CloseErrorList().front(),
              "board.kxn line#:21 cannot read The port name definition file is error.\n");
}

// Each net gets one row per value row with its number, or a new value row if it has none. Net 1
// has two, net -1 gets a new one, and the value row of net 5 matches no net: three rows shown,
// four value rows kept.
TEST_F(Resolution, RowsFollowNetsAndValueRows) {
    AddNet(test, 1, "U1.A0 U1.A1", "Dev1.D0");
    AddNet(test, -1, "Dev1.D1", "U1.A1");
    for (std::int32_t number : {1, 1, 5}) test.GetDataPatterns().Add(-1)->m_netNumber = number;
    test.GetDataPatterns().GetAt(0)->m_output.SetText("10");
    test.GetDataPatterns().GetAt(0)->m_expected.SetText("X");
    test.OpenErrorList();
    test.Rebuild();
    const auto lines = test.CloseErrorList();
    const CCTTestPatternsManager& rows = test.GetTestPatterns();
    ASSERT_EQ(rows.GetCount(), 3);
    EXPECT_TRUE(rows.GetAt(0)->m_firstOfNet);
    EXPECT_FALSE(rows.GetAt(1)->m_firstOfNet);
    EXPECT_TRUE(rows.GetAt(2)->m_firstOfNet);
    EXPECT_EQ(rows.GetAt(2)->m_netOrdinal, 2);
    EXPECT_EQ(rows.GetAt(2)->GetDataPattern()->m_netNumber, -1) << "a new value row";
    EXPECT_EQ(test.GetDataPatterns().GetCount(), 4) << "the row of net 5 stays, unshown";
    EXPECT_TRUE(rows.IsInFirstNet(1));
    EXPECT_FALSE(rows.IsInLastNet(1));
    EXPECT_TRUE(rows.IsInLastNet(2));
    EXPECT_EQ(rows.FirstRowOfNet(-1), 2);
    EXPECT_EQ(rows.FirstRowOfNet(9), -1);

    const auto& first = *rows.GetAt(0)->GetDataPattern();
    EXPECT_EQ(first.m_output.m_pinCount, 2);
    // "10" for the pins A0 and A1 is read with the left digit highest: binary 10 is 2.
    EXPECT_EQ(first.m_output.m_value, 2u);
    EXPECT_EQ(first.m_expected.m_pinCount, 1);
    EXPECT_EQ(first.m_expected.m_dontCareMask, 1u);
    EXPECT_FALSE(first.m_output.IsError());
    EXPECT_EQ(rows.GetAt(1)->GetDataPattern()->m_output.GetErrorId(), kIdsNoOutputValue);
    // Row 1 has no output value, but that is marked on the row and not listed. The one line here
    // is for net -1, without a line number because none was set.
    EXPECT_EQ(lines, (std::vector<std::string>{"board.kxn The net number isn't defined.\n"}));
}

// The texts themselves are edited: step 2 has to find "MEM", which step 1 wrote, and the spacing
// of "Dev1.D0 , U1.A1" survives.
TEST_F(Resolution, TwoReferenceRenamesInARowFollowEachOther) {
    AddNet(test, 1, "Dev1.D1 U1.A0", "dev1.D0");
    auto group = test.GetGroupDefinitions().Add();
    group->SetName("G");
    group->SetMembers("Dev1.D0 , U1.A1");
    test.GetPortNameFiles().Add()->SetReferenceName("Dev1");
    const auto net = test.GetNets().GetAt(0);
    struct Step {
        const char* reference;
        const char* outputs;
        const char* members;
        const char* alias;
    };
    const Step steps[] = {
        {"MEM", "MEM.D1 U1.A0", "MEM.D0 , U1.A1", "MEM"},
        {"RAM", "RAM.D1 U1.A0", "RAM.D0 , U1.A1", "RAM"},
        {"", "Dev1.D1 U1.A0", "Dev1.D0 , U1.A1", nullptr},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.reference);
        host.t.dev1->SetReferenceName(s.reference);
        // Called after the device has its new name. It also resolves the lists again, so no
        // Rebuild is needed before the error checks below.
        test.PropagateReferenceName(*host.t.dev1);
        EXPECT_EQ(net->m_output.GetText(), s.outputs);
        EXPECT_EQ(group->GetMembers(), s.members);
        EXPECT_EQ(net->m_input.GetText(),
                  std::string(s.members).substr(0, std::string(s.members).find(' ')));
        const std::string reference = *s.reference ? s.reference : "Dev1";
        EXPECT_EQ(test.GetPortNameFiles().GetAt(0)->GetReferenceName(), reference);
        // Row 0 is U1's, made when the test was created.
        EXPECT_EQ(test.GetDeviceNames().GetAt(0)->GetReferenceName(), "U1");
        if (s.alias) {
            ASSERT_EQ(test.GetDeviceNames().GetCount(), 2);
            EXPECT_EQ(test.GetDeviceNames().GetAt(1)->GetReferenceName(), s.alias);
            EXPECT_EQ(test.GetDeviceNames().GetAt(1)->GetDeviceName(), "Dev1");
        } else {
            // An empty reference name puts the texts back to "Dev1" and removes the device's row
            // instead of leaving it blank.
            EXPECT_EQ(test.GetDeviceNames().GetCount(), 1);
        }
        EXPECT_FALSE(net->m_output.IsError()) << "rebuilt against the new name";
        EXPECT_FALSE(net->m_input.IsError());
    }
}

TEST_F(Resolution, RenamedPortsAreWrittenAgainIntoGroupsAndPinLists) {
    auto group = test.GetGroupDefinitions().Add();
    group->SetName("G");
    group->SetMembers("U1.A0   U1.A1");
    AddNet(test, 1, "U1.A0  G", "Dev1.D0");
    // Has to come before the renaming: it ties the texts to their ports, and the refresh calls
    // then write those ports' present names.
    test.Rebuild();
    host.t.a0->Rename("ADDR0");
    test.RefreshGroupMemberTexts();
    test.RefreshNetPinListTexts();
    // The texts are written anew, so three blanks between members become one, unlike the edit in
    // PropagateReferenceName. "G" stays a group name in the pin list and is not expanded.
    EXPECT_EQ(group->GetMembers(), "U1.ADDR0 U1.A1");
    EXPECT_EQ(test.GetNets().GetAt(0)->m_output.GetText(), "U1.ADDR0 G");
    EXPECT_EQ(test.GetNets().GetAt(0)->m_input.GetText(), "Dev1.D0");
}

TEST(ErrorLines, CarryTheLineNumberAndDetailWhenThereAreSome) {
    CConnectionTest test("nets", nullptr);
    EXPECT_EQ(test.FormatNetListError(2049, 12, "U1.ZZ"),
              "nets.kxn line#:12 U1.ZZ Can't find the pin.\n");
    EXPECT_EQ(test.FormatNetListError(2049, 0, ""), "nets.kxn Can't find the pin.\n");
    EXPECT_EQ(test.FormatDataListError(2074, 3, ""),
              "nets.kxv line#:3 The output value isn't defined.\n");
}

}  // namespace
