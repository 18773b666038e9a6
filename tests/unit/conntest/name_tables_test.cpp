#include <gtest/gtest.h>

#include "conntest/name_tables.h"
#include "conntest/net.h"
#include "conntest/pin_list_text.h"

namespace {

TEST(ReferenceNameReplacement, RewritesTokensOfTheOldReferenceOnly) {
    struct Case {
        const char* name;
        const char* text;
        bool groupMembers;
        const char* expected;
    };
    const Case cases[] = {
        {"pin list", "ic1.A1  IC2.B3\tGRP", false, "U5.A1 IC2.B3 GRP"},
        {"group members keep delimiters", "IC1.1 , IC1.2", true, "U5.1 , U5.2"},
        {"semicolon", "IC1.1;IC2.2", true, "U5.1 ; IC2.2"},
        {"reference is the part before the first dot", "IC1.A.B IC12.C", false, "U5.A.B IC12.C"},
        {"group name alone", "IC1", false, "IC1"},
        {"empty", "", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReplaceReferenceInText(c.text, "IC1", "U5", c.groupMembers), c.expected);
    }
}

TEST(ReferenceNameReplacement, TablesAndNetsRewriteEveryEntry) {
    CGroupInfoTable groups;
    groups.Add()->SetMembers("IC1.1 , IC1.2");
    groups.Add()->SetMembers("ic1.3");
    groups.ReplaceReferenceName("IC1", "U1");
    EXPECT_EQ(groups.GetAt(0)->GetMembers(), "U1.1 , U1.2");
    EXPECT_EQ(groups.GetAt(1)->GetMembers(), "U1.3");

    CPortNameFileInfoTable files;
    files.Add()->SetReferenceName("ic1");
    files.Add()->SetReferenceName("IC2");
    files.Add()->SetReferenceName("IC1");
    files.ReplaceReferenceName("IC1", "U1");
    EXPECT_EQ(files.GetAt(0)->GetReferenceName(), "U1");
    EXPECT_EQ(files.GetAt(1)->GetReferenceName(), "IC2");
    EXPECT_EQ(files.GetAt(2)->GetReferenceName(), "U1");

    CNetsManager nets;
    auto net = nets.AddNet(-1);
    net->m_output.SetText("IC1.A1");
    net->m_input.SetText("IC2.B1  ic1.B2");
    nets.ReplaceReferenceName("IC1", "U1");
    EXPECT_EQ(net->m_output.GetText(), "U1.A1");
    EXPECT_EQ(net->m_input.GetText(), "IC2.B1 U1.B2");
}

TEST(DeviceAliasTable, SetReferenceNameHandsBackTheNameInForceBefore) {
    CDeviceAliasInfoTable table;
    auto cpu = table.Add();
    cpu->SetReferenceName("CPU");
    cpu->SetDeviceName("Dev2");

    EXPECT_EQ(table.SetReferenceName("Dev3", "FPGA"), "Dev3") << "no entry: the default name";
    ASSERT_EQ(table.GetCount(), 2);
    EXPECT_EQ(table.GetAt(1)->GetReferenceName(), "FPGA");
    EXPECT_EQ(table.GetAt(1)->GetDeviceName(), "Dev3");

    EXPECT_EQ(table.SetReferenceName("dev3", "SOC"), "FPGA") << "device name without case";
    EXPECT_EQ(table.GetAt(1)->GetReferenceName(), "SOC");

    EXPECT_EQ(table.SetReferenceName("Dev2", "DEV2"), "CPU") << "back to the default name";
    ASSERT_EQ(table.GetCount(), 1);
    EXPECT_EQ(table.GetAt(0)->GetDeviceName(), "Dev3");
}

TEST(NetsManager, AddFindMoveAndRemoveByNumber) {
    CNetsManager nets;
    EXPECT_EQ(nets.GetAt(0), nullptr);
    EXPECT_EQ(nets.GetMaxNumber(), -1);
    auto a = nets.AddNet(-1);
    auto b = nets.AddNet(0);  // after the last: appended
    auto c = nets.AddNet(-1);
    auto d = nets.AddNet(0);  // lands at 1
    for (const auto& [net, number] : {std::pair{a, 3}, {b, -1}, {c, 7}, {d, 3}})
        EXPECT_TRUE(nets.SetNumber(*net, number));
    EXPECT_EQ(nets.GetNets(), (std::vector<CNetsManager::NetPtr>{a, d, b, c}));
    EXPECT_EQ(nets.GetMaxNumber(), 7);
    EXPECT_EQ(nets.FindByNumber(3), a) << "the first of two";
    EXPECT_EQ(nets.IndexOfNumber(9), -1);
    EXPECT_EQ(nets.GetAt(-1), nullptr);
    EXPECT_FALSE(nets.MoveUp(3)) << "already first";
    EXPECT_FALSE(nets.MoveDown(7)) << "already last";
    EXPECT_TRUE(nets.MoveDown(3));
    EXPECT_EQ(nets.GetNets(), (std::vector<CNetsManager::NetPtr>{d, a, b, c}));
    EXPECT_TRUE(nets.RemoveNet(3));
    EXPECT_EQ(nets.GetNets(), (std::vector<CNetsManager::NetPtr>{a, b, c}));
    EXPECT_FALSE(nets.RemoveSignalList(d->m_output.m_signals.get())) << "left with its net";
    EXPECT_TRUE(nets.RemoveSignalList(a->m_output.m_signals.get()));
}

}  // namespace
