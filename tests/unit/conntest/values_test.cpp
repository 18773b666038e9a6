/*
 * Checks how the text of a connection test value becomes a number with two masks, how those become
 * text again, and how the list of data rows keeps its order. Parsing and formatting are static
 * calls that leave their results in the CCTDataValue passed in, so each case sets kind, text or
 * masks and pin count first. ParseDataValue adds the checks that the static parser leaves out.
 */
#include <gtest/gtest.h>

#include "conntest/connection_test.h"
#include "conntest/ct_ids.h"

namespace {

struct ParseCase {
    const char* name;
    const char* text;
    std::int32_t kind;
    std::int32_t pins;
    std::int32_t error;
    std::uint64_t value;
    std::uint64_t dontCare;
    std::uint64_t fullMask;
    bool partial;
};

class ValueText : public testing::TestWithParam<ParseCase> {};

TEST_P(ValueText, ParsesIntoValueAndMasks) {
    const ParseCase& c = GetParam();
    CCTDataValue v(c.kind);
    v.SetText(c.text);
    v.m_pinCount = c.pins;
    EXPECT_EQ(CConnectionTest::ParseValueText(v), c.error);
    EXPECT_EQ(v.m_value, c.value);
    EXPECT_EQ(v.m_dontCareMask, c.dontCare);
    EXPECT_EQ(v.m_fullMask, c.fullMask);
    EXPECT_EQ(v.m_partialDontCare, c.partial);
}

// Binary text fills bits from the left: "1X0" gives value 100b = 4 and don't-care 010b = 2. The
// full mask is 2^pins - 1, all ones for 64 pins and 0 for none. A hex X covers four bits, so "XH"
// on 3 pins gives 15, wider than the full mask 7. On a bad character the digits before it stay,
// shifted one place: "1x" leaves 2, "1GH" leaves 16.
INSTANTIATE_TEST_SUITE_P(
    Cases, ValueText,
    testing::Values(
        ParseCase{"BinaryExpected", "1X0", kValueExpected, 3, 0, 4, 2, 7, true},
        ParseCase{"HexAllDontCare", "XH", kValueExpected, 3, 0, 0, 15, 7, false},
        ParseCase{"LowerCaseHex", "5ah", kValueOutput, 8, 0, 0x5A, 0, 0xFF, false},
        ParseCase{"XOnlyInExpected", "1x", kValueOutput, 2, kIdsNotBinary, 2, 0, 3, false},
        ParseCase{"NotHex", "1GH", kValueOutput, 8, kIdsNotHexadecimal, 16, 0, 0xFF, false},
        ParseCase{"PartialDontCare", "X1", kValueExpected, 2, 0, 1, 2, 3, true},
        ParseCase{"WholeDigitDontCare", "XXXX", kValueExpected, 4, 0, 0, 15, 15, false},
        ParseCase{"SixtyFourPins", "1", kValueOutput, 64, 0, 1, 0, ~std::uint64_t{0}, false},
        ParseCase{"NoPins", "1", kValueOutput, 0, 0, 1, 0, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ValueText, FormatsFromValueMaskAndPinCount) {
    struct Case {
        std::int32_t format;
        std::int32_t pins;
        std::uint64_t value;
        std::uint64_t dontCare;
        const char* text;
    };
    // A hex digit prints as X when the mask touches part of it: 0x0C covers two bits of the low
    // digit. Five pins round up to two hex digits, and 66 pins need zeros beyond the 64-bit value.
    const Case cases[] = {
        {kValueBinary, 8, 0x54, 0x0C, "0101XX00"},
        {kValueHex, 8, 0x50, 0x0C, "5XH"},
        {kValueHex, 5, 0x1F, 0, "1FH"},
        {kValueNotParsed, 3, 5, 0, "101"},
        {kValueBinary, 66, 1, 0,
         "0000000000000000000000000000000000000000000000000000000000000000"
         "01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CCTDataValue v(kValueExpected);
        v.m_format = c.format;
        v.m_pinCount = c.pins;
        v.m_value = c.value;
        v.m_dontCareMask = c.dontCare;
        CConnectionTest::FormatValueText(v);
        EXPECT_EQ(v.GetText(), c.text);
    }
}

TEST(ValueText, ParseDataValueMarksEmptyAndUnderivedValues) {
    CConnectionTest test("t", nullptr);
    CCTDataValue output(kValueOutput), expected(kValueExpected), noPins(kValueOutput);
    test.ParseDataValue(output);
    test.ParseDataValue(expected);
    EXPECT_EQ(output.GetErrorId(), kIdsNoOutputValue);
    EXPECT_EQ(expected.GetErrorId(), kIdsNoExpectedValue);
    noPins.SetText("1");
    // The static parser accepts a pin count of 0; the error comes from ParseDataValue.
    test.ParseDataValue(noPins);
    EXPECT_TRUE(noPins.IsError());
    EXPECT_EQ(noPins.GetErrorId(), kIdsNoPinCount);
}

TEST(DataPatterns, AddInsertsInsideAndAppendsOutside) {
    CCTDataPatternsManager rows;
    EXPECT_EQ(rows.GetMaxNetNumber(), -1);
    auto a = rows.Add(-1);
    auto b = rows.Add(5);
    auto c = rows.Add(1);  // before the last
    auto d = rows.Add(3);  // the count: appended
    EXPECT_EQ(rows.GetRows(), (std::vector<CCTDataPatternsManager::RowPtr>{a, c, b, d}));
    a->m_netNumber = 4;
    c->m_netNumber = 2;
    b->m_netNumber = 4;
    EXPECT_EQ(rows.GetMaxNetNumber(), 4);
    EXPECT_EQ(rows.Find(b.get()), 2);
    // Rows a and b both have number 4 and are not neighbours, so one call has to remove both.
    rows.RemoveByNetNumber(4);
    EXPECT_EQ(rows.GetRows(), (std::vector<CCTDataPatternsManager::RowPtr>{c, d}));
    rows.Remove(c.get());
    EXPECT_EQ(rows.Find(c.get()), -1);
    EXPECT_EQ(rows.GetAt(1), nullptr);
}

}  // namespace
