// The firmware table, the record files and the image compare, on bytes.
#include <gtest/gtest.h>

#include "firmware_update/bytes.h"
#include "firmware_update/image_records.h"
#include "firmware_update/progress.h"
#include "firmware_update/table.h"
#include "firmware_update/updater.h"

namespace rivetta {
namespace {

// Link records hold absolute addresses, so record i of a test region is named as kBase + 16 * i;
// for example kBase + 80 is record 5.
constexpr std::uint32_t kBase = 0x1000;

// Lays each record out as four 32-bit words in the order id, address, size, length, and leaves the
// rest of the region at 0xFF like erased memory. The count is the region's capacity in records and
// must not be smaller than the list, since the loop writes without a bounds check.
std::vector<std::uint8_t> Region(const std::vector<TableRecord>& records, std::size_t count = 8) {
    std::vector<std::uint8_t> bytes(16 * count, 0xFF);
    for (std::size_t i = 0; i < records.size(); ++i) {
        Put32(&bytes[16 * i], records[i].id);
        Put32(&bytes[16 * i + 4], records[i].address);
        Put32(&bytes[16 * i + 8], records[i].size);
        Put32(&bytes[16 * i + 12], records[i].length);
    }
    return bytes;
}

// A marker is told by its id alone. The other three words are all ones, and they must stay so
// because the built image is compared byte for byte.
constexpr TableRecord kStart{kStartRecord, ~0u, ~0u, ~0u};
constexpr TableRecord kEnd{kEndRecord, ~0u, ~0u, ~0u};

TEST(FirmwareTableTest, TheBuiltImageHasBothPartsJoinedByALink) {
    // The two ids with bit 0x00020000 set land in the first part and the other three in the
    // second, each part keeping the order given here.
    const TableEntry entries[] = {{0x00020001, 0x100, 0x10, 5},
                                  {0x00000002, 0x200, 0x20, 6},
                                  {0x10020003, 0x300, 0x30, 7},
                                  {0x00000004, 0x400, 0x40, 8},
                                  {0x00200005, 0x500, 0x50, 9}};
    const auto image = BuildImage(entries, kBase, 16 * 12);
    ASSERT_TRUE(image);
    // The first part is a start record, two entries, the link and an end record: 5 * 16 = 80
    // bytes. The second part has three entries between its markers, again 80 bytes, so it starts
    // at kBase + 80 and the link gives 80 as its size and length.
    EXPECT_EQ(image->firstPartLength, 48u + 32u);
    EXPECT_EQ(image->length, 16u * 10u);
    const auto expected = Region({kStart,
                                  {0x00020001, 0x100, 0x10, 5},
                                  {0x10020003, 0x300, 0x30, 7},
                                  {kLinkRecord, kBase + 80, 32 + 48, 32 + 48},
                                  kEnd,
                                  kStart,
                                  {0x00000002, 0x200, 0x20, 6},
                                  {0x00000004, 0x400, 0x40, 8},
                                  {0x00200005, 0x500, 0x50, 9},
                                  kEnd},
                                 12);
    EXPECT_EQ(image->bytes, expected);
    EXPECT_TRUE(IsTableValid(image->bytes));
    const auto flat = FlattenTable(image->bytes, kBase);
    ASSERT_TRUE(flat);
    // Following the link must yield the entries alone: the markers and the link itself are not
    // counted.
    EXPECT_EQ(flat->size(), 5u);
}

TEST(FirmwareTableTest, ARegionWithoutRoomForEveryRecordBuildsNothing) {
    const TableEntry entries[] = {{1, 0, 0, 0}, {2, 0, 0, 0}};
    // Both ids go to the second part, yet the first part is still built. That takes start, link,
    // end, start, two entries and end, which is seven records, so six are one too few.
    EXPECT_FALSE(BuildImage(entries, kBase, 16 * 6));
    EXPECT_TRUE(BuildImage(entries, kBase, 16 * 7));
}

struct ValidityCase {
    const char* name;
    std::vector<TableRecord> records;
    bool valid;
};

class TableValidityTest : public ::testing::TestWithParam<ValidityCase> {};

TEST_P(TableValidityTest, AStartRecordThenAnEndRecordBeforeAnyOtherMarker) {
    // A capacity of four records leaves erased records behind the shorter lists. In EmptyBeforeEnd
    // the scan therefore meets an erased record where an end record would have to be.
    EXPECT_EQ(IsTableValid(Region(GetParam().records, 4)), GetParam().valid);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, TableValidityTest,
    ::testing::Values(ValidityCase{"StartAndEnd", {kStart, {1, 2, 3, 4}, kEnd}, true},
                      ValidityCase{"NoStart", {{1, 2, 3, 4}, kEnd}, false},
                      ValidityCase{"EmptyBeforeEnd", {kStart, {1, 2, 3, 4}}, false},
                      ValidityCase{"SecondStart", {kStart, kStart, kEnd}, false},
                      ValidityCase{"Erased", {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FirmwareTableTest, TablesWithTheSameRecordsInAnotherOrderAreEqualOnlyLogically) {
    const auto a = Region({kStart, {1, 0x10, 1, 1}, {2, 0x20, 2, 2}, kEnd});
    const auto b = Region({kStart, {2, 0x20, 2, 2}, {1, 0x10, 1, 1}, kEnd});
    EXPECT_EQ(TablesEqualLogically(a, b, kBase), true);
    EXPECT_NE(a, b);
    // Only the length of id 2 differs from the first table, 3 instead of 2, which shows that the
    // logical compare looks at the fields and not just at the ids.
    const auto c = Region({kStart, {2, 0x20, 2, 3}, {1, 0x10, 1, 1}, kEnd});
    EXPECT_EQ(TablesEqualLogically(a, c, kBase), false);
}

TEST(FirmwareTableTest, ALinkOutsideTheRegionIsAPlainRecord) {
    // The region covers 0x1000 to 0x107F, so 0x9000 can't be followed. The record is kept in the
    // flat list instead of making the whole table fail.
    const auto region = Region({kStart, {kLinkRecord, 0x9000, 32, 32}, kEnd});
    const auto flat = FlattenTable(region, kBase);
    ASSERT_TRUE(flat);
    ASSERT_EQ(flat->size(), 1u);
    EXPECT_EQ((*flat)[0].address, 0x9000u);
}

TEST(FirmwareTableTest, LinkLoopsFailInsteadOfRecursingForEver) {
    // A link to itself, and two parts linking to each other.
    EXPECT_FALSE(FlattenTable(Region({kStart, {kLinkRecord, kBase + 16, 0, 0}, kEnd}), kBase));
    // Record 1 leads to kBase + 48, the second start record, and the link behind that leads back
    // to kBase. No link points to itself here, so a check for that case alone would not end the
    // walk.
    EXPECT_FALSE(FlattenTable(Region({kStart,
                                      {kLinkRecord, kBase + 48, 0, 0},
                                      kEnd,
                                      kStart,
                                      {kLinkRecord, kBase, 0, 0},
                                      kEnd}),
                              kBase));
    // A link to the end of the region runs past the last record.
    EXPECT_FALSE(FlattenTable(Region({kStart, {kLinkRecord, kBase + 128, 0, 0}, kEnd}), kBase));
}

TEST(ImageRecordsTest, RecordsAreTakenWhileTheyLieWhollyInTheFile) {
    // Two records, each an 8-byte head (address, then length) and its data: the first has 3 bytes
    // of data from offset 8, the second 5 bytes from offset 19.
    std::vector<std::uint8_t> file(8 + 3 + 8 + 5, 0);
    Put32(&file[0], 0x100);
    Put32(&file[4], 3);
    Put32(&file[11], 0x200);
    Put32(&file[15], 6);  // one byte more than is left
    const auto records = ParseImageRecords(file);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].address, 0x100u);
    EXPECT_EQ(records[0].dataOffset, 8u);
    // A bounds check that added this length to the data offset in 32 bits would wrap, 19 +
    // 0xFFFFFFFF giving 18, and take the record as lying inside the file.
    Put32(&file[15], 0xFFFFFFFF);
    EXPECT_EQ(ParseImageRecords(file).size(), 1u);
    Put32(&file[15], 5);
    EXPECT_EQ(ParseImageRecords(file).size(), 2u);
    EXPECT_TRUE(ParseImageRecords({}).empty());
}

TEST(ImageCompareTest, SubKindsCompareBytesOrHeaderTexts) {
    std::vector<std::uint8_t> a(64, 'a'), b = a;
    // Offset 40 lies outside both ranges of header A but inside header B, so this one change
    // separates the two header compares.
    b[40] = 'b';
    EXPECT_TRUE(ImagesDiffer(0x000, a, b));   // byte for byte
    EXPECT_FALSE(ImagesDiffer(0x001, a, b));  // header A: offsets 0-3, 11-33
    EXPECT_TRUE(ImagesDiffer(0x003, a, b));   // header B: offsets 0-47
    b[40] = 'a';
    // Offset 12 is in the second range of header A and offset 2, used below, is in its first, so
    // both ranges are shown to count.
    b[12] = 'x';
    EXPECT_TRUE(ImagesDiffer(0x002, a, b));
    b[12] = 'a';
    b[2] = 'x';
    EXPECT_TRUE(ImagesDiffer(0x001, a, b));
    EXPECT_FALSE(
        ImagesDiffer(0x003, std::vector<std::uint8_t>(48, 0), std::vector<std::uint8_t>(48, 0)));
    // A file that is one byte shorter differs although all the bytes the two share are equal.
    EXPECT_TRUE(ImagesDiffer(0x000, a, std::vector<std::uint8_t>(a.begin(), a.end() - 1)));
}

// The fraction is scaled into the range and rounded down: 1 of 3 between 10 and 20 is 10 + 10 / 3
// = 13. The large cases need 64-bit products, as 3000000000 * 100 does not fit in 32 bits.
TEST(ProgressTest, PercentagesWithinTheRangeAndWithoutOverflow) {
    struct {
        std::uint64_t done, total;
        int start, end, percentage;
    } cases[] = {{0, 10, 0, 100, 0},
                 {10, 10, 0, 100, 100},
                 {1, 3, 0, 100, 33},
                 {5, 10, 20, 80, 50},
                 {1, 3, 10, 20, 13},
                 {3000000000, 4000000000, 0, 100, 75},
                 {4000000000, 4000000000, 40, 60, 60}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.done << "/" << c.total);
        EXPECT_EQ(ProgressPercentage(c.done, c.total, c.start, c.end), c.percentage);
    }
}

}  // namespace
}  // namespace rivetta
