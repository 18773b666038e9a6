/*
 * Builds a simulated chain from three vendor descriptions and checks detection, connection,
 * sampling and driving across one net. SetUp registers the descriptions, looks up a usable pin on
 * the first and last part and joins the two by a pulled-up net. The test then drives that net from
 * either end and reads it at the other.
 */
#include "stack_fixture.h"

#include "support/paths.h"

namespace {

// Three vendor parts with 5, 4 and 8 instruction bits; the debug TAP in the middle has no
// boundary ports and stays in BYPASS.
class VendorChainOnStack : public EngineOnStack {
protected:
    void SetUp() override {
        const auto dir = VendorBsdlDir();
        // Without the vendor folder the test is skipped, not failed.
        if (!dir)
            GTEST_SKIP() << kNoVendorBsdl;
        const char* files[] = {"STM32L431_433_443_LQFP64.bsdl", "CortexMx.bsd", "XC95108.bsdl"};
        std::vector<ChainPart> parts;
        for (int i = 0; i < 3; ++i) {
            // One file may add several entries, so the count before registering is the index of
            // the first entry this file adds. Its package is used for the board and queued as the
            // answer to the package prompt.
            const std::size_t before = library.Entries().size();
            ASSERT_TRUE(library.Register(*dir / files[i])) << files[i];
            ASSERT_GT(library.Entries().size(), before);
            const CBSDLFileInfo& entry = library.Entries()[before];
            parts.push_back({"U" + std::to_string(i + 1), *dir / files[i], entry.m_package});
            prompts.packages.push_back(entry.m_package);
        }
        auto built = BuildBoard(parts);
        // One net between a bidirectional port of the first part and one of the last.
        first = FirstBidir(0);
        last = FirstBidir(2);
        // An empty name means the description did not load or has no suitable pin, and the net
        // could not be built.
        ASSERT_FALSE(first.empty());
        ASSERT_FALSE(last.empty());
        built->AddNet("LINK", {"U1." + first, "U3." + last}, NetPull::Up);
        Start(built);
    }
    // The first port with a control cell that can drive and read, of the part's description.
    std::string FirstBidir(int part) {
        const CBSDLFileInfo& entry = library.Entries()[EntryIndex(part)];
        CBSDL bsdl;
        if (!library.Manager().LoadCBSDL(entry, bsdl) || !bsdl.portCellmaps)
            return {};
        for (const CPortCellmap& m : *bsdl.portCellmaps)
            if ((m.portType == kPortBidir || m.portType == kPortBidir3) &&
                m.controlCell != kNoCell && m.inputCell != m.outputCell)
                return m.portName;
        return {};
    }
    // Skips one run of equal file names for each earlier part. With entries A, A, B, C, part 1
    // starts at index 2 and part 2 at index 3. Two neighbouring parts from the same file would
    // count as one run.
    std::size_t EntryIndex(int part) const {
        // Entries of one file stand together; the parts were registered in order.
        std::size_t index = 0;
        for (int p = 0; p < part; ++p) {
            const std::string bsdl = library.Entries()[index].m_bsdlFileName;
            while (index < library.Entries().size() &&
                   library.Entries()[index].m_bsdlFileName == bsdl)
                ++index;
        }
        return index;
    }
    std::string first, last;
};

TEST_F(VendorChainOnStack, DetectsVerifiesSamplesAndDrivesThroughANet) {
    CIDeviceTable records;
    ASSERT_TRUE(Detect(records)) << Messages();
    EXPECT_EQ(engine->GetMeasuredTotalIRLength(), 5 + 4 + 8);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_FALSE(records[0].m_bypass);
    EXPECT_TRUE(records[1].m_bypass) << "no boundary ports";
    EXPECT_FALSE(records[1].m_bypassChangeable);
    EXPECT_FALSE(records[2].m_bypass);
    for (const CIDevice& r : records) EXPECT_NE(r.m_idcodeRead, 0u) << r.m_deviceName;

    ASSERT_TRUE(project.Build(*engine, records));
    ASSERT_TRUE(Connect()) << Messages();
    EXPECT_TRUE(engine->IsChainUnchanged());

    const PortPtrList all = project.AllPorts();
    ASSERT_TRUE(engine->ExecuteSAMPLE(all, true)) << Messages();
    EXPECT_EQ(project.Port(2, last)->GetInputValue(), kPinHigh) << "the net's pull-up";

    // Starts with low because the idle net is pulled high, so only a real drive can give that
    // reading. The second low shows that the pin also comes back from high.
    for (const PINVALUE level : {kPinLow, kPinHigh, kPinLow}) {
        SCOPED_TRACE(level);
        Drive(project.Port(0, first), level);
        ASSERT_TRUE(engine->ExecuteEXTEST(all, all)) << Messages();
        EXPECT_EQ(project.Port(2, last)->GetInputValue(), level);
        EXPECT_EQ(project.Port(2, last)->GetDirection(), 0);
        EXPECT_EQ(project.Port(0, first)->GetOutputValue(), level);
    }
    // The first part lets go in the same scan in which the last part starts to drive. The low
    // reading cannot come from the pull-up.
    Drive(project.Port(0, first), kPinHighZ, 0);
    Drive(project.Port(2, last), kPinLow);
    ASSERT_TRUE(engine->ExecuteEXTEST(all, all)) << Messages();
    EXPECT_EQ(project.Port(0, first)->GetInputValue(), kPinLow) << "driven the other way";
}

}  // namespace
