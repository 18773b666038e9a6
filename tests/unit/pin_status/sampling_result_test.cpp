/*
 * Checks a ring of port status samples through its public calls and through the exact bytes it
 * stores. Fill sizes a ring, resets it to two ports and adds numbered samples, so the byte pair
 * read back at an index tells which sample sits there. Store and Load run the ring through an
 * in-memory Archive, so that records can be compared byte by byte and hand-written or damaged ones
 * fed in. A ring needs slots from ResizeRing before it accepts a sample.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "base/archive.h"
#include "pin_status/sampling_result.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes ToBytes(COnetimeResult sample) {
    return Bytes(sample.begin(), sample.end());
}

std::shared_ptr<CPort> MakePort(int direction, PINVALUE value) {
    auto port = std::make_shared<CPort>();
    port->SetDirection(direction);
    port->SetInputValue(value);
    return port;
}

// Two ports whose status bytes spell a 16-bit sample number, low byte first, so every sample
// of a long run can be told apart.
struct NumberedPorts {
    PortPtrList ports{std::make_shared<CPort>(), std::make_shared<CPort>()};

    // Splits each byte of n the way the ring packs a port: high nibble to the input value, low
    // nibble to the direction. For n = 0x1C40, port 0 gets value 4 and direction 0, port 1 gets
    // value 1 and direction 12.
    void Show(std::uint32_t n) {
        for (std::size_t k = 0; k < 2; ++k) {
            const std::uint32_t byte = (n >> (8 * k)) & 0xFF;
            ports[k]->SetInputValue(static_cast<PINVALUE>(byte >> 4));
            ports[k]->SetDirection(static_cast<int>(byte & 0x0F));
        }
    }
    static Bytes Expected(std::uint32_t n) {
        return {static_cast<std::uint8_t>(n & 0xFF), static_cast<std::uint8_t>((n >> 8) & 0xFF)};
    }
};

// A sized ring holding samples 0 .. count - 1 of NumberedPorts.
void Fill(CSamplingResult& ring, std::uint32_t count) {
    ring.ResizeRing();
    ring.Reset(2);
    // One pair of ports serves every sample, which works only because the ring takes the status
    // bytes when a sample is added and does not look at the ports again.
    NumberedPorts numbered;
    for (std::uint32_t n = 0; n < count; ++n) {
        numbered.Show(n);
        ring.AddOnetimeResult(numbered.ports);
    }
}

Bytes Store(CSamplingResult& ring) {
    Archive out;
    ring.Serialize(out);
    return out.Bytes();
}

void Load(CSamplingResult& ring, const Bytes& bytes) {
    Archive in(bytes);
    ring.Serialize(in);
}

TEST(SamplingResultTest, StatusBytesAreInputValueOverDirection) {
    struct Case {
        const char* name;
        int direction;
        PINVALUE value;
        std::uint8_t byte;
    };
    // The value goes to the high nibble and the direction to the low one: high impedance is 2, so
    // 2 << 4 with direction 0 gives 0x20.
    const Case cases[] = {
        {"high output", 1, kPinHigh, 0x11},
        {"high impedance input", 0, kPinHighZ, 0x20},
        {"low output", 1, kPinLow, 0x01},
        {"direction beyond the nibble", 0x13, kPinHigh, 0x13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSamplingResult ring;
        ring.ResizeRing();
        ring.Reset(3);
        ring.AddOnetimeResult({MakePort(c.direction, c.value)});
        EXPECT_EQ(ToBytes(ring.GetResult(0)), (Bytes{c.byte, 0, 0}))
            << "a shorter list leaves the other bytes 0";
    }
}

TEST(SamplingResultTest, FullRingReplacesItsOldestSample) {
    CSamplingResult ring;
    // kCapacity is 32768, so this adds samples 0 to 32768 and the last one overwrites slot 0. The
    // oldest is then in slot 1, which is also the next to be overwritten.
    Fill(ring, CSamplingResult::kCapacity + 1);
    EXPECT_EQ(ring.GetCount(), CSamplingResult::kCapacity);
    EXPECT_EQ(ring.GetOldest(), 1u);
    EXPECT_EQ(ring.GetNext(), ring.GetOldest());
    EXPECT_EQ(ToBytes(ring.GetResult(0)), NumberedPorts::Expected(1)) << "sample 0 is gone";
    // Indexes count from the oldest sample, not from slot 0: index 32766 is slot 1 + 32766 =
    // 32767.
    EXPECT_EQ(ToBytes(ring.GetResult(CSamplingResult::kCapacity - 2)),
              NumberedPorts::Expected(CSamplingResult::kCapacity - 1))
        << "the last slot, just before the wrap";
    EXPECT_EQ(ToBytes(ring.GetResult(CSamplingResult::kCapacity - 1)),
              NumberedPorts::Expected(CSamplingResult::kCapacity))
        << "the newest sample, in slot 0";
    EXPECT_TRUE(ring.GetResult(CSamplingResult::kCapacity).empty());

    const Bytes bytes = Store(ring);
    // Three 4-byte header numbers, then for each sample a 2-byte length and its two status bytes.
    ASSERT_EQ(bytes.size(), 12u + 4u * CSamplingResult::kCapacity);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 16),
              (Bytes{0x01, 0, 0, 0, 0x00, 0x80, 0, 0, 0x02, 0, 0, 0, 0x02, 0x00, 0x01, 0x00}));
    EXPECT_EQ(Bytes(bytes.end() - 8, bytes.end()),
              (Bytes{0x02, 0x00, 0xFF, 0x7F, 0x02, 0x00, 0x00, 0x80}));
}

TEST(SamplingResultTest, RefusedSamplesAddNothing) {
    CSamplingResult unsized;
    unsized.Reset(1);
    EXPECT_THROW(unsized.AddOnetimeResult({MakePort(0, kPinLow)}), std::invalid_argument);
    EXPECT_EQ(unsized.GetCount(), 0u);

    CSamplingResult ring;
    Fill(ring, 3);
    // Three ports exceed the width of 2 set by Fill; a shorter list would be padded with zeros
    // instead.
    EXPECT_THROW(ring.AddOnetimeResult(PortPtrList(3, MakePort(0, kPinLow))),
                 std::invalid_argument);
    EXPECT_EQ(ring.GetCount(), 3u);
    EXPECT_EQ(ring.GetNext(), 3u);
}

TEST(SamplingResultTest, ResetEmptiesAndTakesTheNewWidth) {
    CSamplingResult ring;
    Fill(ring, 5);
    // Reset drops the samples but keeps the slots, so sampling goes on without another ResizeRing.
    ring.Reset(4);
    EXPECT_EQ(ring.GetCount(), 0u);
    EXPECT_EQ(ring.GetCapacity(), CSamplingResult::kCapacity);
    EXPECT_TRUE(ring.GetResult(0).empty());
    ring.AddOnetimeResult({MakePort(1, kPinHigh)});
    EXPECT_EQ(ToBytes(ring.GetResult(0)), (Bytes{0x11, 0, 0, 0}));
}

// Three samples of two ports, as stored.
const Bytes kSmallRecord = {
    0x01, 0x00, 0x00, 0x00,  // version
    0x03, 0x00, 0x00, 0x00,  // count
    0x02, 0x00, 0x00, 0x00,  // ports per sample
    0x02, 0x00, 0x00, 0x00,  // sample 0
    0x02, 0x00, 0x01, 0x00,  // sample 1
    0x02, 0x00, 0x02, 0x00,  // sample 2
};

// Compares with literal bytes, because a round trip alone would miss a format change made alike in
// writing and reading.
TEST(SamplingResultTest, RecordGoldenBytes) {
    CSamplingResult ring;
    Fill(ring, 3);
    EXPECT_EQ(Store(ring), kSmallRecord);
    EXPECT_EQ(ring.GetCount(), 3u) << "writing leaves the ring as it was";
}

TEST(SamplingResultTest, WrappedRingIsStoredOldestFirst) {
    CSamplingResult ring;
    // The oldest sample ends up in slot 40000 - 32768 = 7232, so storing has to run from there to
    // the last slot and go on from slot 0.
    Fill(ring, 40000);
    const Bytes bytes = Store(ring);
    ASSERT_EQ(bytes.size(), 12u + 4u * CSamplingResult::kCapacity);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 16),
              (Bytes{0x01, 0, 0, 0, 0x00, 0x80, 0, 0, 0x02, 0, 0, 0, 0x02, 0x00, 0x40, 0x1C}))
        << "sample 0 is the 7233rd added (number 7232 = 0x1C40)";
    EXPECT_EQ(Bytes(bytes.end() - 4, bytes.end()), (Bytes{0x02, 0x00, 0x3F, 0x9C}))
        << "the newest, 39999 = 0x9C3F";

    CSamplingResult read;
    Load(read, bytes);
    EXPECT_EQ(read.GetCapacity(), CSamplingResult::kCapacity);
    EXPECT_EQ(read.GetCount(), CSamplingResult::kCapacity);
    // Reading puts the oldest sample in slot 0, and with every slot taken the next position is 0
    // too. The slots are arranged differently from the source ring's, yet the record comes out the
    // same.
    EXPECT_EQ(read.GetOldest(), 0u);
    EXPECT_EQ(read.GetNext(), 0u);
    EXPECT_EQ(ToBytes(read.GetResult(0)), NumberedPorts::Expected(7232));
    EXPECT_EQ(Store(read), bytes);
}

TEST(SamplingResultTest, AnyVersionReadsAsVersionOne) {
    for (std::uint8_t version : {0, 1, 7}) {
        // Converted to int, since a uint8_t would be printed as a character.
        SCOPED_TRACE(int{version});
        Bytes record = kSmallRecord;
        record[0] = version;
        CSamplingResult ring;
        Load(ring, record);
        EXPECT_EQ(ring.GetCount(), 3u);
        EXPECT_EQ(ring.GetCapacity(), 3u) << "exactly as many slots as samples";
        EXPECT_EQ(ToBytes(ring.GetResult(2)), (Bytes{0x02, 0x00}));
    }
}

TEST(SamplingResultTest, SamplesOfUnequalLengthRoundTrip) {
    // The header says two ports per sample, but each sample carries its own length, and that
    // decides how many bytes belong to it.
    const Bytes record = {
        0x01, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x02,
        0x00, 0x00, 0x00, 0x03, 0x00, 0x11, 0x20, 0x01,  // three bytes
        0x00, 0x00,                                      // none
        0x01, 0x00, 0x10,                                // one byte
    };
    CSamplingResult ring;
    Load(ring, record);
    EXPECT_EQ(ToBytes(ring.GetResult(0)), (Bytes{0x11, 0x20, 0x01}));
    EXPECT_TRUE(ring.GetResult(1).empty());
    EXPECT_EQ(ToBytes(ring.GetResult(2)), (Bytes{0x10}));
    EXPECT_EQ(Store(ring), record);
    EXPECT_THROW(ring.AddOnetimeResult({}), std::invalid_argument)
        << "a ring read from a file is not sampled into";

    ring.ResizeRing();
    EXPECT_EQ(ring.GetCount(), 3u);
    // Free slots now follow the three samples, so the next position is 3.
    EXPECT_EQ(ring.GetNext(), 3u);
    EXPECT_EQ(Store(ring), record) << "resizing keeps every sample as it was";
}

TEST(SamplingResultTest, DamagedRecordsThrowAndChangeNothing) {
    struct Case {
        const char* name;
        Bytes record;
    };
    // The count case claims 0xFFFFFFFF samples with no bytes left, the last one a sample of 0xFFFF
    // bytes with four left. Both must end in an archive error that leaves the ring's two samples
    // in place.
    const Case cases[] = {
        {"ends inside a sample", Bytes(kSmallRecord.begin(), kSmallRecord.end() - 1)},
        {"ends inside the header", Bytes(kSmallRecord.begin(), kSmallRecord.begin() + 10)},
        {"count beyond the bytes", {0x01, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0, 0, 0}},
        {"sample length beyond the bytes",
         {0x01, 0, 0, 0, 0x01, 0, 0, 0, 0x02, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSamplingResult ring;
        Fill(ring, 2);
        EXPECT_THROW(Load(ring, c.record), ArchiveError);
        EXPECT_EQ(ring.GetCount(), 2u);
        EXPECT_EQ(ring.GetCapacity(), CSamplingResult::kCapacity);
        EXPECT_EQ(ToBytes(ring.GetResult(1)), NumberedPorts::Expected(1));
    }
}

TEST(SamplingResultTest, ResizeKeepsTheNewestSamples) {
    CSamplingResult empty;
    empty.ResizeRing();
    EXPECT_EQ(empty.GetCapacity(), CSamplingResult::kCapacity);
    EXPECT_EQ(empty.GetCount(), 0u);
    EXPECT_EQ(empty.GetOldest(), 0u);
    EXPECT_EQ(empty.GetNext(), 0u);

    // A ring read from a file holds as many slots as it has samples, here more than a ring.
    CSamplingResult source;
    Fill(source, 40000);
    Bytes record = Store(source);
    CSamplingResult longer;
    Load(longer, record);
    CSamplingResult small;
    Load(small, kSmallRecord);
    struct Case {
        const char* name;
        CSamplingResult& ring;
        std::uint32_t count, next, first;
    };
    // Storing 40000 samples kept the newest 32768, so the first ring is full, starts with number
    // 7232 and has its next position at 0. The second gains slots and goes on at 3.
    const Case cases[] = {
        {"full", longer, CSamplingResult::kCapacity, 0, 7232},
        {"partly filled", small, 3, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.ring.ResizeRing();
        EXPECT_EQ(c.ring.GetCapacity(), CSamplingResult::kCapacity);
        EXPECT_EQ(c.ring.GetCount(), c.count);
        EXPECT_EQ(c.ring.GetOldest(), 0u);
        EXPECT_EQ(c.ring.GetNext(), c.next);
        EXPECT_EQ(ToBytes(c.ring.GetResult(0)), NumberedPorts::Expected(c.first));
    }
}

}  // namespace
