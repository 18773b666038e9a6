/*
 * Checks the signal lists behind choosing a net's pins: the candidates on offer, the signals of a
 * row's present text, the text written back from a choice, and the labels. The fixture fills a
 * test's group and nets, then rebuilds it against a fake host; the list cases turn the returned
 * signals into plain name and number pairs. The boolean argument picks the output list when true
 * and the input list when false.
 */
#include <gtest/gtest.h>

#include "unit/conntest/ct_doc_fakes.h"
#include "unit/conntest/ct_test_host.h"

namespace {

struct Entry {
    std::string name;
    std::uint32_t word;
    bool operator==(const Entry&) const = default;
};

// GoogleTest finds this by argument type when a comparison fails. The signed cast shows the word
// 0xFFFFFFFF as -1.
void PrintTo(const Entry& e, std::ostream* os) {
    *os << "{'" << e.name << "', " << static_cast<std::int32_t>(e.word) << "}";
}

std::vector<Entry> EntriesOf(const SignalPtrList& signals) {
    std::vector<Entry> entries;
    for (const auto& s : signals) entries.push_back({s->GetName(), s->GetReserved()});
    return entries;
}

// A test with the group DATA (U1.A1) and one net using U1.A0 and Dev1.D1; the project has the
// groups DATA (a second one) and PGRP.
class PinLists : public testing::Test {
protected:
    void SetUp() override {
        host.AddProjectGroup("DATA", {0});
        host.AddProjectGroup("PGRP", {3});
        host.groups.back()->SetReserved(7);
        auto data = test.GetGroupDefinitions().Add();
        data->SetTexts("DATA", "U1.A1");
        AddNet(test, 1, "U1.1 DATA", "U1.IN0");
        AddNet(test, 2, "Dev1.D1", "U1.IN0");
        // Both nets must be in before this: it resolves their lists into A0, A1, IN0 and D1, the
        // ports that count as the test's own.
        test.Rebuild();
    }

    TestHost host;
    CConnectionTest test{"t", &host};
};

TEST_F(PinLists, CandidatesOfferGroupsOnceAndOnlyPortsThatMayDriveOrRead) {
    const Entry data{"DATA", 0}, pgrp{"PGRP", 7};
    // The test's ports in its order, then the project's other ports by direction.
    const auto outputs = EntriesOf(test.GetPinListSignals(true));
    const auto inputs = EntriesOf(test.GetPinListSignals(false));
    ASSERT_GE(outputs.size(), 2u);
    EXPECT_EQ(outputs[0], data) << "the test's group, not the project's of that name";
    EXPECT_EQ(outputs[1], pgrp);
    EXPECT_EQ(std::count(outputs.begin(), outputs.end(), data), 1);
    const auto has = [](const std::vector<Entry>& list, const std::string& name) {
        return std::any_of(list.begin(), list.end(),
                           [&](const Entry& e) { return e.name == name; });
    };
    EXPECT_TRUE(has(outputs, "U1.IN0 (3)")) << "already in the test's ports";
    EXPECT_TRUE(has(inputs, "Dev1.D1 (11)")) << "already in the test's ports";
    EXPECT_EQ(std::count_if(inputs.begin(), inputs.end(),
                            [](const Entry& e) { return e.name == "U1.A0 (1)"; }),
              1);
}

// With no nets or groups of its own, "empty" shows the direction rule alone: IN0 is missing from
// the outputs, A0 and D1 from the inputs, and the groups offered are the project's.
TEST_F(PinLists, CandidatesLeaveOutUnusedPortsOfTheWrongDirection) {
    CConnectionTest empty("e", &host);
    const auto outputs = EntriesOf(empty.GetPinListSignals(true));
    const auto inputs = EntriesOf(empty.GetPinListSignals(false));
    const auto names = [](const std::vector<Entry>& list) {
        std::vector<std::string> n;
        for (const auto& e : list) n.push_back(e.name);
        return n;
    };
    EXPECT_EQ(names(outputs), (std::vector<std::string>{"DATA", "PGRP", "U1.A0 (1)", "U1.A1 (2)",
                                                        "Dev1.D0 (10)", "Dev1.D1 (11)"}));
    EXPECT_EQ(names(inputs), (std::vector<std::string>{"DATA", "PGRP", "U1.A1 (2)", "U1.IN0 (3)",
                                                       "Dev1.D0 (10)"}));
}

// One entry comes back for each token, even an unresolved one. "U1.ZZ" has a dot and gets the word
// 0; "NOGROUP" has none and gets -1.
TEST_F(PinLists, TheCurrentListNamesEachTokensSignal) {
    test.GetNets().GetAt(0)->m_output.SetText("U1.1 DATA U1.ZZ NOGROUP");
    EXPECT_EQ(EntriesOf(test.GetPinListSignalsOfRow(0, true)),
              (std::vector<Entry>{{"U1.A0 (1)", 1},
                                  {"DATA", 0},
                                  {"U1.ZZ", 0},
                                  {"NOGROUP", static_cast<std::uint32_t>(-1)}}));
}

TEST_F(PinLists, TheDialogsChoiceBecomesTheListText) {
    struct Case {
        int mode;
        const char* text;
    };
    // Mode 1 writes the number in brackets, so "U1.A0 (1)" gives "U1.1". Mode 0 cuts only the
    // brackets and leaves the blank before them, hence the two spaces after "U1.A0". Names without
    // brackets pass unchanged.
    const Case cases[] = {{1, "U1.1 Dev1.11 DATA Dev1.D0"}, {0, "U1.A0  Dev1.D1  DATA Dev1.D0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        CCTPinGroupManager chosen;
        for (const char* name : {"U1.A0 (1)", "Dev1.D1 (11)", "DATA", "Dev1.D0"})
            chosen.CreatePin()->SetName(name);
        test.SetPinListFromDialog(0, true, chosen.GetSignals(), c.mode);
        EXPECT_EQ(test.GetNets().GetAt(0)->m_output.GetText(), c.text);
        EXPECT_EQ(test.GetNets().GetAt(0)->m_output.GetErrorId(), 0);
    }
}

// The group DATA is replaced by its member, so A1 appears after A0. Row 5 does not exist and gives
// an empty text.
TEST_F(PinLists, LabelsNameEveryPortOfTheList) {
    EXPECT_EQ(test.GetOutputPinLabels(0), "U1.A0(1) U1.A1(2)");
    EXPECT_EQ(test.GetInputPinLabels(1), "U1.IN0(3)");
    EXPECT_EQ(test.GetOutputPinLabels(5), "");
}

}  // namespace
