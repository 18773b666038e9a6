/*
 * Pins down the bytes Archive uses for strings, counts and integers. Most writing tests compare
 * the output with expected bytes and read it back through a second Archive; others feed in
 * handmade bytes, well formed or broken. Lengths and counts are tried around the values where the
 * prefix changes to a wider form. Input that claims more than it holds must throw ArchiveError,
 * while undecodable text is replaced.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/archive.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// b must hold at least n bytes, as the iterator range is not checked.
Bytes Head(const Bytes& b, std::size_t n) { return Bytes(b.begin(), b.begin() + n); }

struct StringCase {
    const char* name;
    std::size_t length;
    Bytes header;  // bytes before the UTF-16 code units
};

class ArchiveStringForm : public testing::TestWithParam<StringCase> {};

TEST_P(ArchiveStringForm, WritesFrameworkHeaderAndRoundTrips) {
    const auto& c = GetParam();
    const std::string text(c.length, 'a');
    Archive out;
    out.WriteString(text);
    // An assertion that stops the case, since the lines below index into these bytes. Each 'a'
    // takes one UTF-16 unit, hence two bytes.
    ASSERT_EQ(out.Bytes().size(), c.header.size() + 2 * c.length);
    EXPECT_EQ(Head(out.Bytes(), c.header.size()), c.header);
    if (c.length > 0) {
        EXPECT_EQ(out.Bytes()[c.header.size()], 'a');
        EXPECT_EQ(out.Bytes()[c.header.size() + 1], 0);
    }
    Archive in(out.Bytes());
    EXPECT_EQ(in.ReadString(), text);
    EXPECT_TRUE(in.AtEnd());
}

// After FF FE FF comes the length in units: one byte up to 254, then FF as an escape to 16 bits,
// then FF FF as an escape to 32 bits. Length 255 gives FF, FF 00. Length 65534 already takes the
// 32-bit form, FE FF 00 00, although it would fit in 16 bits.
INSTANTIATE_TEST_SUITE_P(
    Lengths, ArchiveStringForm,
    testing::Values(StringCase{"empty", 0, {0xFF, 0xFE, 0xFF, 0x00}},
                    StringCase{"len254", 254, {0xFF, 0xFE, 0xFF, 0xFE}},
                    StringCase{"len255", 255, {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0x00}},
                    StringCase{"len65534", 65534,
                               {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
                    StringCase{"len65535", 65535,
                               {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ArchiveString, NonAsciiIsUtf16LittleEndian) {
    Archive out;
    out.WriteString("\xE3\x81\x82");  // U+3042
    // The length byte is 1 because it counts UTF-16 units, not the three UTF-8 bytes passed in.
    EXPECT_EQ(out.Bytes(), (Bytes{0xFF, 0xFE, 0xFF, 0x01, 0x42, 0x30}));
}

// Short strings around the eight-unit steps of the ASCII narrowing, with a non-ASCII unit at
// each place: U+00E9 has a zero high byte, U+0141 an ASCII low byte. Each is read into a
// string that held other text, both last in the archive and followed by more bytes.
TEST(ArchiveString, ReadsShortStringsWithNonAsciiAtEveryPlace) {
    for (const char* wide : {"\xC3\xA9", "\xC5\x81"}) {
        for (std::size_t length = 0; length <= 20; ++length) {
            // place == length replaces nothing, which gives a pure ASCII string of each length as
            // well.
            for (std::size_t place = 0; place <= length; ++place) {
                std::string text(length, 'k');
                if (place < length)
                    text.replace(place, 1, wide);
                for (const bool followed : {false, true}) {
                    SCOPED_TRACE(text + (followed ? " followed" : " last"));
                    Archive out;
                    out.WriteString(text);
                    // The eight FF bytes behind the string must stay unread: a read that took too
                    // much would change the text or the remaining count.
                    if (followed)
                        out.WriteQword(~0ull);
                    Archive in(out.Bytes());
                    std::string target = "earlier contents";
                    in.Serialize(target);
                    EXPECT_EQ(target, text);
                    EXPECT_EQ(in.Remaining(), followed ? 8u : 0u);
                }
            }
        }
    }
}

TEST(ArchiveString, FailedReadLeavesTheStringAsItWas) {
    // Claims three units, six bytes, but only four bytes follow.
    Archive in(Bytes{0xFF, 0xFE, 0xFF, 0x03, 'a', 0, 'b', 0});
    std::string target = "kept";
    EXPECT_THROW(in.Serialize(target), ArchiveError);
    EXPECT_EQ(target, "kept");
}

TEST(ArchiveString, ReadsEightBitForms) {
    // "AB" as an 8-bit string, short form, then a 300-byte one with the 16-bit length.
    Bytes bytes{0x02, 'A', 'B', 0xFF, 0x2C, 0x01};
    // 2C 01 is 0x012C, low byte first: 300, the number of bytes added here.
    bytes.insert(bytes.end(), 300, 'x');
    Archive in(bytes);
    EXPECT_EQ(in.ReadString(), "AB");
    EXPECT_EQ(in.ReadString(), std::string(300, 'x'));
}

TEST(ArchiveString, ReadsCodePage932) {
    // Shift_JIS for U+3042 U+3044 ("あい") then half-width katakana U+FF71.
    Archive in(Bytes{0x05, 0x82, 0xA0, 0x82, 0xA2, 0xB1});
    // The prefix 5 counts bytes, not characters: two double-byte characters and one single-byte
    // one.
    EXPECT_EQ(in.ReadString(kCodePage932), "\xE3\x81\x82\xE3\x81\x84\xEF\xBD\xB1");
}

TEST(ArchiveString, BadCodePage932BytesBecomeReplacement) {
    // 0x82 opens a double-byte character but 0x20 cannot finish one, so only the first byte is
    // replaced and the space is kept.
    Archive in(Bytes{0x02, 0x82, 0x20});
    EXPECT_EQ(in.ReadString(kCodePage932), "\xEF\xBF\xBD ");
}

struct CountCase {
    const char* name;
    std::size_t count;
    Bytes bytes;
};

class ArchiveCountForm : public testing::TestWithParam<CountCase> {};

TEST_P(ArchiveCountForm, WritesAndReads) {
    const auto& c = GetParam();
    Archive out;
    out.WriteCount(c.count);
    EXPECT_EQ(out.Bytes(), c.bytes);
    Bytes withElements = c.bytes;
    // ReadCount(1) expects room for that many one-byte elements; the padding supplies it, so the
    // claim is accepted.
    withElements.resize(withElements.size() + c.count);
    Archive in(withElements);
    EXPECT_EQ(in.ReadCount(1), c.count);
}

// Unlike string lengths, 65534 still fits the 16-bit form here; only FF FF is the escape. 70000 is
// 0x00011170, written 70 11 01 00 after it.
INSTANTIATE_TEST_SUITE_P(Counts, ArchiveCountForm,
                         testing::Values(CountCase{"c65534", 65534, {0xFE, 0xFF}},
                                         CountCase{"c65535", 65535, {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}},
                                         CountCase{"c70000", 70000, {0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ArchiveErrors, TruncatedAndHugeClaimsFailWithoutAllocating) {
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const Case cases[] = {
        {"empty", {}},
        {"marker only", {0xFF, 0xFE}},
        {"short utf16", {0xFF, 0xFE, 0xFF, 0x03, 'a', 0}},
        {"4 GB utf16", {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF}},
        {"64-bit length", {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                           0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
        {"4 GB 8-bit", {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Archive in(c.bytes);
        EXPECT_THROW(in.ReadString(), ArchiveError);
    }
    // The escape is followed by a claim of 0xFFFFFFFF four-byte elements, with three bytes left.
    Archive count(Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3});
    EXPECT_THROW(count.ReadCount(4), ArchiveError);
    Archive word(Bytes{0x01});
    EXPECT_THROW(word.ReadWord(), ArchiveError);
}

TEST(ArchiveIntCount, NegativeIsNoneAndClaimsBeyondTheBytesLeftFail) {
    // The count is a signed 32-bit number: four FF bytes are -1, which reads as no elements.
    Archive negative(Bytes{0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(negative.ReadIntCount(4), 0u);
    // Two elements of four bytes use exactly the eight bytes left, so the bound is inclusive.
    // Below, three would need twelve and must fail.
    Archive fits(Bytes{2, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(fits.ReadIntCount(4), 2u);
    Archive huge(Bytes{0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3, 4});
    EXPECT_THROW(huge.ReadIntCount(4), ArchiveError);
    Archive oneShort(Bytes{3, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_THROW(oneShort.ReadIntCount(4), ArchiveError);
}

TEST(ArchiveIntegers, LittleEndianRoundTrip) {
    Archive out;
    out.WriteByte(0x12);
    out.WriteWord(0x3456);
    out.WriteDword(0x789ABCDE);
    out.WriteQword(0x0102030405060708ull);
    out.WriteBool(true);
    out.WriteDouble(1.5);
    // One byte, a word and a dword make seven bytes, each number low byte first. The qword, bool
    // and double are checked only by reading them back.
    EXPECT_EQ(Head(out.Bytes(), 7), (Bytes{0x12, 0x56, 0x34, 0xDE, 0xBC, 0x9A, 0x78}));
    Archive in(out.Bytes());
    EXPECT_EQ(in.ReadByte(), 0x12);
    EXPECT_EQ(in.ReadWord(), 0x3456);
    EXPECT_EQ(in.ReadDword(), 0x789ABCDEu);
    EXPECT_EQ(in.ReadQword(), 0x0102030405060708ull);
    EXPECT_TRUE(in.ReadBool());
    EXPECT_EQ(in.ReadDouble(), 1.5);
    EXPECT_TRUE(in.AtEnd());
}

}  // namespace
