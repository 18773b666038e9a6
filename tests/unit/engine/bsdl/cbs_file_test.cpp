/*
 * Pins down the byte layout of a serialized CBSDL record and how CCBSDLFile treats good, damaged
 * and oversized files. One small description exists twice, as an object and as hand-built bytes,
 * and the two must change together. The record tests compare them in memory through Archive, while
 * the file tests go through a temporary directory. Damaged input is made by cutting the hand-built
 * bytes short, or by replacing the seven closing flags of an empty record with a forged tail.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/archive.h"
#include "base/files.h"
#include "engine/bsdl/cbs_file.h"
#include "support/temp_dir.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds expected file bytes by hand, independently of Archive.
struct ByteBuilder {
    Bytes b;
    ByteBuilder& U8(std::uint8_t v) {
        b.push_back(v);
        return *this;
    }
    // Emits the low byte first whatever the host's byte order; U32 builds on this, so 0x12345679
    // becomes 79 56 34 12.
    ByteBuilder& U16(std::uint16_t v) { return U8(v & 0xFF).U8(v >> 8); }
    ByteBuilder& U32(std::uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
    ByteBuilder& I32(std::int32_t v) { return U32(static_cast<std::uint32_t>(v)); }
    // Copies the bit pattern and emits its low half first: 1e6 is 0x412E848000000000 and becomes
    // 00 00 00 00 80 84 2E 41.
    ByteBuilder& F64(double v) {
        std::uint64_t u;
        std::memcpy(&u, &v, 8);
        return U32(u & 0xFFFFFFFF).U32(u >> 32);
    }
    // The marker FF FE FF announces 16-bit characters, and the length byte counts characters, not
    // bytes: "A" becomes FF FE FF 01 41 00.
    ByteBuilder& Str(const std::string& ascii) {  // short strings only
        U8(0xFF).U16(0xFFFE).U8(static_cast<std::uint8_t>(ascii.size()));
        for (char c : ascii) U16(static_cast<std::uint8_t>(c));
        return *this;
    }
    // Has no marker, only the length and the characters: "A" becomes 01 41, and an empty string is
    // a single 0 byte.
    ByteBuilder& Str8(const std::string& ascii) {  // the 8-bit form of old files
        U8(static_cast<std::uint8_t>(ascii.size()));
        for (char c : ascii) U8(static_cast<std::uint8_t>(c));
        return *this;
    }
};

// Fills five tables with one row each and leaves the register and private name tables absent, so
// both kinds of present flag occur in the record.
CBSDL SmallDescription() {
    CBSDL d;
    d.bsdlFileName = "a.bsd";
    d.cbsFileName = "a_0.cbs";
    d.entityName = "A";
    d.packageName = "P";
    d.idcode = 0x12345679;
    d.idcodeMask = 0x0FFFFFFF;
    d.instructionLength = 4;
    d.boundaryLength = 2;
    d.capturePresent = true;
    d.captureValue = 0x1;
    d.captureMask = 0x3;
    d.boundaryFillBit = 1;
    d.tckFrequency = 1e6;
    d.AllocateInstructionTable().push_back({"BYPASS", {0xF}, "BYPASS", "1"});
    d.AllocateBoundaryRegister().push_back({0, "BC_1", "A", kCellInput, kSafeX, kNoCell, 0, 0});
    d.AllocatePortCellmapTable().push_back({"A", "1", kNoCell, 0, kNoCell, kNoCell, 0, 0, 0});
    d.AllocatePortInfoTable().push_back({"A", kDirIn, "A"});
    d.AllocatePinMap().push_back({"A", "1"});
    // Separate from d.packageName; it is written after the pins, as the last string of the record.
    d.pinMap->packageName = "P";
    return d;
}

// Builds the complete record through to the pin map's package name. The flag changes only the
// string form; the numbers are the same in both.
ByteBuilder SmallDescriptionHead(bool wide) {
    ByteBuilder e;
    auto str = [&](const std::string& s) -> ByteBuilder& { return wide ? e.Str(s) : e.Str8(s); };
    e.I32(1);
    str("a.bsd");
    str("a_0.cbs");
    str("A");
    str("P");
    e.U32(0x12345679).U32(0x0FFFFFFF);
    str("");
    e.I32(4).I32(2).U8(1).U32(0x1).U32(0x3).I32(1).F64(1e6);
    str("");
    str("");
    e.I32(0);         // no register table
    // A present table is a 32-bit flag of 1 followed by a 16-bit row count; an absent one is the 0
    // flag alone, with no count.
    e.I32(1).U16(1);  // instruction table
    str("BYPASS");
    str("BYPASS");
    // The opcode list inside a row has a 32-bit count, unlike the 16-bit row count of a table.
    e.I32(1).U32(0xF);
    str("1");
    e.I32(1).U16(1).I32(0);  // boundary register
    str("BC_1");
    str("A");
    e.I32(kCellInput).I32(kSafeX).I32(kNoCell).I32(0).I32(0);
    e.I32(0);         // no private names
    e.I32(1).U16(1);  // port cell maps
    str("A");
    str("1");
    e.I32(-1).I32(0).I32(-1).I32(-1).I32(0).I32(0).I32(0);
    e.I32(1).U16(1);  // port infos
    str("A");
    e.I32(kDirIn);
    str("A");
    e.I32(1).U16(1);  // pin map
    str("A");
    str("1");
    str("P");
    return e;
}

// Serialize both saves and loads, so it runs on a copy and not on the const argument. A
// default-constructed Archive saves; one built from bytes loads.
Bytes Serialized(const CBSDL& d) {
    Archive ar;
    CBSDL copy = d;
    copy.Serialize(ar);
    return ar.Bytes();
}

// Catches a layout change that a round trip would miss, because there writer and reader could
// change together.
TEST(CbsRecord, WritesTheGoldenBytes) {
    EXPECT_EQ(Serialized(SmallDescription()), SmallDescriptionHead(true).b);
}

TEST(CbsRecord, ReadsStringsOfTheOldEightBitForm) {
    Archive ar(SmallDescriptionHead(false).b);
    CBSDL d;
    d.Serialize(ar);
    // Leftover bytes would mean that some string length was misread.
    EXPECT_TRUE(ar.AtEnd());
    EXPECT_EQ(d, SmallDescription());
}

TEST(CbsRecord, TablesAbsentStayAbsent) {
    CBSDL d;
    d.entityName = "NOTABLES";
    const Bytes bytes = Serialized(d);
    // Seven present flags of 0 close the record.
    ASSERT_GE(bytes.size(), 28u);
    EXPECT_EQ(Bytes(bytes.end() - 28, bytes.end()), Bytes(28, 0));
    Archive ar(bytes);
    CBSDL back;
    back.Serialize(ar);
    EXPECT_EQ(back, d);
    EXPECT_FALSE(back.boundaryRegister.has_value());
}

TEST(CbsRecord, LargeTableUsesTheEscapedCount) {
    CBSDL d;
    // 70000 does not fit in 16 bits, so the count is written as FF FF followed by 32 bits:
    // 0x00011170, or 70 11 01 00.
    d.AllocatePrivateInstructionNameTable().assign(70000, "X");
    const Bytes bytes = Serialized(d);
    Archive ar(bytes);
    CBSDL back;
    back.Serialize(ar);
    EXPECT_EQ(back, d);
    // The names table follows the three absent flags after the fixed fields; find its count.
    const Bytes escaped{0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00};
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), escaped.begin(), escaped.end()), bytes.end());
}

class CbsFile : public testing::Test {
protected:
    TempDir dir;
    CCBSDLFile file;
};

TEST_F(CbsFile, RoundTripsByteForByte) {
    const auto path = dir / "a_0.cbs";
    ASSERT_TRUE(file.Write(SmallDescription(), path));
    CBSDL back;
    ASSERT_TRUE(file.Read(back, path));
    EXPECT_EQ(back, SmallDescription());
    const auto again = dir / "again.cbs";
    ASSERT_TRUE(file.Write(back, again));
    Bytes first, second;
    std::error_code ec;
    ASSERT_TRUE(ReadFileBytes(path, first, ec));
    ASSERT_TRUE(ReadFileBytes(again, second, ec));
    EXPECT_EQ(first, second);
}

TEST_F(CbsFile, MissingFileIsCantOpen) {
    CBSDL d;
    EXPECT_FALSE(file.Read(d, dir / "none.cbs"));
    EXPECT_EQ(file.GetErrorId(), 2008);
    EXPECT_NE(file.GetErrorMessage().find("none.cbs Can't open the file."), std::string::npos);
}

// Tries each proper prefix, from the empty file to one byte short. A reader that filled the target
// as it went would fail the checks on entityName and instructions.
TEST_F(CbsFile, EveryTruncationIsCantReadAndLeavesTargetUnchanged) {
    const Bytes full = SmallDescriptionHead(true).b;
    for (std::size_t n = 0; n < full.size(); ++n) {
        SCOPED_TRACE(n);
        const auto path = dir.Write("cut.cbs", std::string(full.begin(), full.begin() + n));
        CBSDL target;
        target.entityName = "UNTOUCHED";
        EXPECT_FALSE(file.Read(target, path));
        EXPECT_EQ(file.GetErrorId(), 2024);
        EXPECT_EQ(target.entityName, "UNTOUCHED");
        EXPECT_FALSE(target.instructions.has_value());
    }
}

TEST_F(CbsFile, HugeCountsAreRejectedWithoutAllocating) {
    // Fixed fields of an empty description, then an instruction table whose escaped count
    // claims 0x7FFFFFFF elements.
    Bytes claim;
    {
        CBSDL d;
        Archive ar;
        d.Serialize(ar);  // header with absent tables
        claim = ar.Bytes();
    }
    claim.resize(claim.size() - 28);  // drop the seven flags
    ByteBuilder tail;
    // No register table, then an instruction table whose count has no rows behind it.
    tail.I32(0).I32(1).U16(0xFFFF).U32(0x7FFFFFFF);
    claim.insert(claim.end(), tail.b.begin(), tail.b.end());
    CBSDL target;
    EXPECT_FALSE(file.Read(target, dir.Write("huge.cbs", std::string(claim.begin(), claim.end()))));
    EXPECT_EQ(file.GetErrorId(), 2024);

    // An instruction claiming more opcodes than bytes left.
    claim.resize(claim.size() - 6);
    ByteBuilder op;
    // One row whose opcode count, at four bytes each, would need 1 GiB, while the file ends right
    // after it.
    op.U16(1).Str("BYPASS").Str("").I32(0x10000000);
    claim.insert(claim.end(), op.b.begin(), op.b.end());
    EXPECT_FALSE(file.Read(target, dir.Write("ops.cbs", std::string(claim.begin(), claim.end()))));
    EXPECT_EQ(file.GetErrorId(), 2024);
}

TEST_F(CbsFile, FailedWriteKeepsTheOldFile) {
    const auto path = dir / "keep.cbs";
    ASSERT_TRUE(file.Write(SmallDescription(), path));
    // The hook stays in force until it is cleared, so the first Write has to come before it.
    SetWriteFaultHookForTesting([](const std::filesystem::path&) {
        return std::make_error_code(std::errc::no_space_on_device);
    });
    CBSDL other;
    other.entityName = "OTHER";
    // EXPECT and not ASSERT, so that the hook is cleared below even if this check fails.
    EXPECT_FALSE(file.Write(other, path));
    SetWriteFaultHookForTesting(nullptr);
    EXPECT_EQ(file.GetErrorId(), 2025);
    CBSDL back;
    ASSERT_TRUE(file.Read(back, path));
    EXPECT_EQ(back, SmallDescription());
}

TEST_F(CbsFile, AFileOverTheLimitIsRefusedWithItsLimit) {
    const auto path = dir.Write("big.cbs", "");
    // Extends the empty file to one byte over 64 MiB without building that content in memory.
    std::filesystem::resize_file(path, 64 * 1024 * 1024 + 1);
    CBSDL target;
    EXPECT_FALSE(file.Read(target, path));
    EXPECT_EQ(file.GetErrorMessage(), FileTooLargeMessage(path, 64 * 1024 * 1024));
}

// A count within the file's bytes whose elements would take many times those bytes in memory
// (three million empty private instruction names in 3 MB) is an error, not 100 MB of strings.
TEST_F(CbsFile, ACountIsBoundedByWhatItsBytesCanHoldInMemory) {
    Bytes claim;
    {
        CBSDL d;
        Archive ar;
        d.Serialize(ar);
        claim = ar.Bytes();
    }
    claim.resize(claim.size() - 28);  // drop the seven flags
    constexpr std::uint32_t kNames = 3'000'000;
    ByteBuilder tail;
    // Register, instruction and boundary tables are absent; the fourth flag opens the private
    // names with an escaped count.
    tail.I32(0).I32(0).I32(0).I32(1).U16(0xFFFF).U32(kNames);
    claim.insert(claim.end(), tail.b.begin(), tail.b.end());
    claim.insert(claim.end(), kNames, 0);  // empty names
    // Closes the record with absent port cell maps, port infos and pin map, so it is complete and
    // the refusal cannot come from truncation.
    ByteBuilder rest;
    rest.I32(0).I32(0).I32(0);
    claim.insert(claim.end(), rest.b.begin(), rest.b.end());
    CBSDL target;
    EXPECT_FALSE(
        file.Read(target, dir.Write("names.cbs", std::string(claim.begin(), claim.end()))));
    EXPECT_EQ(file.GetErrorId(), 2024);
    EXPECT_FALSE(target.privateInstructions.has_value());
}

}  // namespace
