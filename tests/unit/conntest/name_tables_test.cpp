/*
 * Tests the texts, tables and net list that hold names and numbers of a connection test. The first
 * tests replace a reference name in pin list text, then in tables and nets, and follow an alias
 * through adding, renaming and dropping. The rest edit a CNetsManager and check its lookups by
 * number against a plain search of the array, first with a list of chosen edits, then with random
 * runs. Numbers may repeat, so the rule under test is that a lookup gives the first net in array
 * order.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "base/archive.h"

#include "conntest/name_tables.h"
#include "conntest/net.h"
#include "conntest/pin_list_text.h"

namespace {

// A token changes when its part before the first dot equals the old name, case ignored. Tokens are
// joined again with single blanks, so the double blank and the tab of the first case vanish.
// IC12.C stays because the whole part must match, and a bare IC1 stays because it has no dot.
TEST(ReferenceNameReplacement, RewritesTokensOfTheOldReferenceOnly) {
    struct Case {
        const char* name;
        const char* text;
        // When set, ',' and ';' come out as tokens of their own with a blank on both sides:
        // "IC1.1;IC2.2" gives "U5.1 ; IC2.2".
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
    // Two entries hold the name, in different case, so the replacement must not stop at the first
    // match.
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

    // A device without an entry goes by its own name, so that is what comes back while the new
    // entry is added.
    EXPECT_EQ(table.SetReferenceName("Dev3", "FPGA"), "Dev3") << "no entry: the default name";
    ASSERT_EQ(table.GetCount(), 2);
    EXPECT_EQ(table.GetAt(1)->GetReferenceName(), "FPGA");
    EXPECT_EQ(table.GetAt(1)->GetDeviceName(), "Dev3");

    EXPECT_EQ(table.SetReferenceName("dev3", "SOC"), "FPGA") << "device name without case";
    EXPECT_EQ(table.GetAt(1)->GetReferenceName(), "SOC");

    // Setting the device's own name, case ignored, removes the entry instead of storing it, so
    // Dev3 moves up to index 0.
    EXPECT_EQ(table.SetReferenceName("Dev2", "DEV2"), "CPU") << "back to the default name";
    ASSERT_EQ(table.GetCount(), 1);
    EXPECT_EQ(table.GetAt(0)->GetDeviceName(), "Dev3");
}

TEST(NetsManager, AddFindMoveAndRemoveByNumber) {
    CNetsManager nets;
    EXPECT_EQ(nets.GetAt(0), nullptr);
    EXPECT_EQ(nets.GetMaxNumber(), -1);
    // The argument is the index to insert after, with -1 for the end. The array grows as a, then a
    // b, then a b c, then a d b c.
    auto a = nets.AddNet(-1);
    auto b = nets.AddNet(0);  // after the last: appended
    auto c = nets.AddNet(-1);
    auto d = nets.AddNet(0);  // lands at 1
    // Numbers may repeat: a and d both take 3, and SetNumber accepts it.
    for (const auto& [net, number] : {std::pair{a, 3}, {b, -1}, {c, 7}, {d, 3}})
        EXPECT_TRUE(nets.SetNumber(*net, number));
    EXPECT_EQ(nets.GetNets(), (std::vector<CNetsManager::NetPtr>{a, d, b, c}));
    EXPECT_EQ(nets.GetMaxNumber(), 7);
    EXPECT_EQ(nets.FindByNumber(3), a) << "the first of two";
    EXPECT_EQ(nets.IndexOfNumber(9), -1);
    EXPECT_EQ(nets.GetAt(-1), nullptr);
    // The moves take a net number, not an index, and act on the first net that has it.
    EXPECT_FALSE(nets.MoveUp(3)) << "already first";
    EXPECT_FALSE(nets.MoveDown(7)) << "already last";
    // This swaps a and d, so d is now the first net numbered 3 and the removal below takes d, not
    // a.
    EXPECT_TRUE(nets.MoveDown(3));
    EXPECT_EQ(nets.GetNets(), (std::vector<CNetsManager::NetPtr>{d, a, b, c}));
    EXPECT_TRUE(nets.RemoveNet(3));
    EXPECT_EQ(nets.GetNets(), (std::vector<CNetsManager::NetPtr>{a, b, c}));
    EXPECT_FALSE(nets.RemoveSignalList(d->m_output.m_signals.get())) << "left with its net";
    EXPECT_TRUE(nets.RemoveSignalList(a->m_output.m_signals.get()));
}

// Every lookup by number as a search of the nets in array order gives it.
void ExpectLookupsAsSearched(const CNetsManager& nets, int lowest, int highest) {
    for (int number = lowest; number <= highest; ++number) {
        int first = -1;
        for (int i = 0; i < nets.GetCount() && first < 0; ++i)
            if (nets.GetAt(i)->GetNumber() == number)
                first = i;
        // A failed ASSERT leaves this helper but not its caller. For a number no net has, first
        // stays -1 and GetAt(-1) is null, so FindByNumber must give null too.
        ASSERT_EQ(nets.IndexOfNumber(number), first) << "number " << number;
        ASSERT_EQ(nets.FindByNumber(number), nets.GetAt(first)) << "number " << number;
    }
}

// Nets numbered 1, 2, 2, 3, 1 (two pairs of repeats), each edit on them, then the lookups.
TEST(NetsManager, LookupsByNumberFollowEveryEdit) {
    using Edit = std::function<void(CNetsManager&)>;
    // SetNumber picks its net by object, which lets an edit reach the second net of a pair that no
    // lookup by number would return.
    const auto at = [](CNetsManager& nets, int i) -> const CNet& { return *nets.GetAt(i); };
    const std::pair<const char*, Edit> edits[] = {
        {"append", [](CNetsManager& n) { n.AddNet(-1, 2); }},
        {"append a new number", [](CNetsManager& n) { n.AddNet(-1, 9); }},
        {"insert before the first of its number", [](CNetsManager& n) { n.AddNet(0, 3); }},
        {"insert at the front's side", [](CNetsManager& n) { n.AddNet(0, 1); }},
        {"insert with the default number", [](CNetsManager& n) { n.AddNet(2); }},
        {"renumber the first of a pair", [&](CNetsManager& n) { n.SetNumber(at(n, 1), 3); }},
        {"renumber the second of a pair", [&](CNetsManager& n) { n.SetNumber(at(n, 2), 7); }},
        {"renumber onto an earlier number", [&](CNetsManager& n) { n.SetNumber(at(n, 3), 1); }},
        {"renumber the last of its number", [&](CNetsManager& n) { n.SetNumber(at(n, 3), 8); }},
        {"renumber to itself", [&](CNetsManager& n) { n.SetNumber(at(n, 0), 1); }},
        {"move a first net down past another number", [](CNetsManager& n) { n.MoveDown(1); }},
        {"move a second net up past its first", [](CNetsManager& n) { n.MoveAt(2, -1); }},
        {"move up to the front", [](CNetsManager& n) { n.MoveUp(2); }},
        {"move the last net up", [](CNetsManager& n) { n.MoveAt(4, -1); }},
        {"move within a pair", [](CNetsManager& n) { n.MoveAt(1, 1); }},
        {"remove the first of a pair", [](CNetsManager& n) { n.RemoveNet(2); }},
        {"remove the only net of a number", [](CNetsManager& n) { n.RemoveNet(3); }},
        {"remove the front", [](CNetsManager& n) { n.RemoveAt(0); }},
        {"remove the last", [](CNetsManager& n) { n.RemoveAt(4); }},
        {"remove all", [](CNetsManager& n) { n.RemoveAll(); }},
        {"store and load", [](CNetsManager& n) {
             Archive out;
             n.Serialize(out);
             // Emptied before loading, so that the nets looked up afterwards can come only from
             // the stored bytes.
             n.RemoveAll();
             Archive in(out.Bytes());
             n.Serialize(in);
         }},
    };
    for (const auto& [name, edit] : edits) {
        SCOPED_TRACE(name);
        CNetsManager nets;
        for (int number : {1, 2, 2, 3, 1}) nets.AddNet(-1, number);
        edit(nets);
        // The range goes past the numbers in use at both ends, so absent numbers are checked as
        // well.
        ExpectLookupsAsSearched(nets, -1, 10);
        // The next edit of the same kind finds the index as true as the first did.
        edit(nets);
        ExpectLookupsAsSearched(nets, -1, 10);
    }
}

// Long random runs of every edit over a few numbers, so that repeats are the rule.
TEST(NetsManager, LookupsByNumberStayTrueOverRandomEdits) {
    // A fixed seed repeats the same run, so a reported run and step can be reached again.
    std::mt19937 random(5);
    const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    for (int run = 0; run < 20; ++run) {
        CNetsManager nets;
        for (int step = 0; step < 300; ++step) {
            const int count = nets.GetCount();
            // Gives -2 to 5; the check below looks one further on both sides.
            const int number = pick(8) - 2;
            // With no nets the choice is always 0, an add. The other cases would call pick(0), an
            // invalid range, or use a net that is not there.
            switch (pick(count == 0 ? 1 : 7)) {
                // The index runs from -1 to count, so both the append value and one past the last
                // net occur.
                case 0: nets.AddNet(pick(count + 2) - 1, number); break;
                case 1: nets.SetNumber(*nets.GetAt(pick(count)), number); break;
                case 2: nets.MoveAt(pick(count), pick(2) == 0 ? -1 : 1); break;
                case 3: pick(2) == 0 ? nets.MoveUp(number) : nets.MoveDown(number); break;
                case 4: nets.RemoveAt(pick(count)); break;
                case 5: nets.RemoveNet(number); break;
                default: nets.AddNet(-1, number); break;
            }
            // The wrapper ends the test at the first step that breaks a lookup, before later edits
            // blur the cause.
            ASSERT_NO_FATAL_FAILURE(ExpectLookupsAsSearched(nets, -3, 6))
                << "run " << run << ", step " << step;
        }
    }
}

TEST(NetsManager, ANetOfAnotherManagerIsNotRenumbered) {
    CNetsManager nets, other;
    nets.AddNet(-1, 1);
    const auto stranger = other.AddNet(-1, 4);
    // The refusal goes by the object: number 1 exists in nets, yet the stranger keeps its 4.
    EXPECT_FALSE(nets.SetNumber(*stranger, 1));
    EXPECT_EQ(stranger->GetNumber(), 4);
}

}  // namespace
