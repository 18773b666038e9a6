/*
 * Checks how a line is cut into tokens by three settings: delimiters, which become tokens
 * themselves, blanks, which only separate, and a quote character that keeps a stretch whole. The
 * settings and the source go in first, then Tokenize fills the table that the getters read.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/string_token_table.h"

namespace {

struct TokenizeCase {
    const char* name;
    const char* line;
    // Each token is paired with its kind: 1 when it starts with the quote character, else 0.
    std::vector<std::pair<std::string, int>> tokens;
    // False when a quote is still open at the end of the line. The tokens found so far are there
    // all the same.
    bool result;
};

class Tokenize : public testing::TestWithParam<TokenizeCase> {};

TEST_P(Tokenize, SplitsTheLine) {
    CStringTokenTable t;
    t.m_delimiters = "():=;,&";
    t.m_blanks = " \t";
    t.m_quote = '"';
    t.SetSource(GetParam().line);
    EXPECT_EQ(t.Tokenize(), GetParam().result);
    std::vector<std::pair<std::string, int>> got;
    for (const CStringToken& tok : t.Tokens()) got.emplace_back(std::string(tok.text), tok.kind);
    EXPECT_EQ(got, GetParam().tokens);
}

// In the doubled quote case the second quote of \"ab\" is followed at once by another, which joins
// the token and ends it. Then cd is plain, and the last quote opens a token that never closes, so
// the result is false. A lone quote at the end of the line also gives false but adds no token.
INSTANTIATE_TEST_SUITE_P(
    Cases, Tokenize,
    testing::Values(
        TokenizeCase{"DelimitersAreTokensBlanksVanish",
                     "port (TDI: in bit;",
                     {{"port", 0}, {"(", 0}, {"TDI", 0}, {":", 0}, {"in", 0}, {"bit", 0}, {";", 0}},
                     true},
        TokenizeCase{"NineTokens",
                     "attribute (A: of X Y;",
                     {{"attribute", 0},
                      {"(", 0},
                      {"A", 0},
                      {":", 0},
                      {"of", 0},
                      {"X", 0},
                      {"Y", 0},
                      {";", 0}},
                     true},
        TokenizeCase{
            "TwoDelimitersNoEmptyToken", "a:=b", {{"a", 0}, {":", 0}, {"=", 0}, {"b", 0}}, true},
        TokenizeCase{"BlanksOnly", " \t  \t", {}, true}, TokenizeCase{"Empty", "", {}, true},
        TokenizeCase{"QuotedStringIsOneToken",
                     "x \"a (b), c;\" & y",
                     {{"x", 0}, {"\"a (b), c;\"", 1}, {"&", 0}, {"y", 0}},
                     true},
        TokenizeCase{"UnclosedQuoteRunsToLineEnd", "a \"b c", {{"a", 0}, {"\"b c", 1}}, false},
        TokenizeCase{"DoubledQuoteEndsAfterSecondQuote",
                     "\"ab\"\"cd \"e",
                     {{"\"ab\"\"", 1}, {"cd", 0}, {"\"e", 1}},
                     false},
        TokenizeCase{"QuoteAsLastCharacterGivesNoToken", "abc \"", {{"abc", 0}}, false},
        TokenizeCase{"TabsSeparate",
                     "\t12\t(BC_1,\tPA0",
                     {{"12", 0}, {"(", 0}, {"BC_1", 0}, {",", 0}, {"PA0", 0}},
                     true}),
    [](const auto& info) { return std::string(info.param.name); });

// The line a,b gives three tokens, at 0 to 2, because the comma counts. Reading outside that range
// returns an empty text and leaves the current index at 2, while GetFirstToken moves it to 0.
TEST(TokenGetters, OutOfRangeGivesEmptyAndKeepsCurrentIndex) {
    CStringTokenTable t;
    t.m_delimiters = ",";
    t.SetSource("a,b");
    ASSERT_TRUE(t.Tokenize());
    ASSERT_EQ(t.Count(), 3u);
    EXPECT_EQ(t.GetToken(2), "b");
    EXPECT_EQ(t.CurrentIndex(), 2);
    EXPECT_EQ(t.GetToken(3), "");
    EXPECT_EQ(t.GetToken(-1), "");
    EXPECT_EQ(t.GetTokenAt(7).text, "");
    EXPECT_EQ(t.CurrentIndex(), 2);
    EXPECT_EQ(t.GetFirstToken().text, "a");
    EXPECT_EQ(t.CurrentIndex(), 0);
    // With no tokens at all, GetFirstToken still has to return something with an empty text.
    t.SetSource("");
    t.Tokenize();
    EXPECT_EQ(t.GetFirstToken().text, "");
}

TEST(TokenGetters, DelimiterSetMayChangeBetweenLines) {
    CStringTokenTable t;
    t.m_delimiters = "(),";
    t.m_blanks = " ";
    t.SetSource("R[4](X)");
    t.Tokenize();
    EXPECT_EQ(t.Count(), 4u);  // R[4] ( X )
    t.m_delimiters = "(),[]";
    // The source is still set, so only the delimiters change: R[4](X) is now cut into R [ 4 ] ( X
    // ), seven tokens where there were four.
    t.Tokenize();
    EXPECT_EQ(t.Count(), 7u);
}

TEST(MergeCharSet, AddsMissingNonZeroCharacters) {
    std::string set = "ab";
    // The explicit length of 4 carries the zero byte into the view, where a plain literal would
    // stop at it. The b is already in the set and the zero is skipped, so c and d are added.
    CStringTokenTable::MergeCharSet(set, std::string_view("bc\0d", 4));
    EXPECT_EQ(set, "abcd");
}

}  // namespace
