/*
 * Checks the list of probe records, the look-ups on it, the selection dialog and the resolving of
 * a product's files. A ScriptedEnumerator takes the place of the real enumeration: CLocalProbeInfo
 * calls it on Refresh, and the dialog builds its rows from what that leaves. Records are keyed by
 * connection number, so the tests keep it distinct from row positions. Both fixtures restore the
 * process-wide state they touch, the local list in one and the program folder in the other.
 */
#include "engine/probe/probe_list.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/files.h"
#include "engine/probe/product_table.h"
#include "engine/probe/select_probe_presenter.h"
#include "probe_record.h"
#include "support/temp_dir.h"

namespace {

// Fills the process-wide list with fixed records.
class ScriptedEnumerator : public IProbeEnumerator {
public:
    // The records are added whatever result says, so a test of a failed run with nothing found has
    // to empty records as well.
    int EnumerateProbes(ProbeList& list) override {
        for (const auto& r : records) AddProbeRecord(list, r);
        return result;
    }
    std::vector<KVDL2FORMAT> records;
    int result = 0;
};

class ProbeListTest : public ::testing::Test {
protected:
    void SetUp() override { LocalProbeList().clear(); }
    void TearDown() override { LocalProbeList().clear(); }
    // Must stay declared before probes, which is constructed from a reference to it.
    ScriptedEnumerator enumerator;
    CLocalProbeInfo probes{enumerator};
};

TEST_F(ProbeListTest, RecordIsTwentyThreeWordsWithTheSerialAtTheEnd) {
    // 23 words of 4 bytes make 92. The serial starts at word 20, byte 80, which leaves 12 bytes:
    // 11 characters and the terminator.
    static_assert(sizeof(KVDL2FORMAT) == 92);
    const KVDL2FORMAT r = ProbeRecord(1, "SIM0001", 0xD001);
    EXPECT_EQ(r.Serial(), "SIM0001");
    EXPECT_EQ(std::memcmp(&r.words[20], "SIM0001", 7), 0);
}

// The connection number in word 1 decides whether a record is replaced or appended. Word 15 is the
// busy mark: once it is set, C for connection 0 is dropped, while D for connection 1 still gets
// its own entry.
TEST_F(ProbeListTest, AddOverwritesSameConnectionUnlessBusy) {
    ProbeList list;
    AddProbeRecord(list, ProbeRecord(0, "A", 0xD001));
    AddProbeRecord(list, ProbeRecord(0, "B", 0xD001));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].Serial(), "B");
    list[0].words[15] = 1;
    AddProbeRecord(list, ProbeRecord(0, "C", 0xD001));
    EXPECT_EQ(list[0].Serial(), "B") << "a busy record stays";
    AddProbeRecord(list, ProbeRecord(1, "D", 0xD001));
    EXPECT_EQ(list.size(), 2u);
}

// Word 5 of the timing is stored times 1000, so 3 becomes 3000, while word 6 is taken as it is.
// The results tell the failures apart: 8 for a connection number that is not listed, 10 for
// releasing connection 0, which is listed but was never marked busy.
TEST_F(ProbeListTest, TimingAndRelease) {
    ProbeList list = {ProbeRecord(0, "A", 0xD001), ProbeRecord(1, "B", kBridgeProductId, 1)};
    list[1].words[7] = 1;
    KVDL2FORMAT timing = ProbeRecord(1, "", 0);
    timing.words[5] = 3;
    timing.words[6] = 7;
    EXPECT_EQ(SetRecordTiming(list, timing), 0);
    EXPECT_EQ(list[1].words[5], 3000u);
    EXPECT_EQ(list[1].words[6], 7u);
    EXPECT_EQ(SetRecordTiming(list, ProbeRecord(4, "", 0)), 8);
    EXPECT_EQ(ReleaseRecord(list, 1), 0);
    EXPECT_EQ(list[1].words[7], 0u);
    EXPECT_EQ(list[1].words[15], 0u);
    EXPECT_EQ(ReleaseRecord(list, 0), 10);
    EXPECT_EQ(ReleaseRecord(list, 9), 8);
}

// GetRecord takes a connection number and falls back to the first record, so a caller can't tell
// an unknown number from its result. FindBySerial does report a miss, with -1, and compares case.
TEST_F(ProbeListTest, LookUpByConnectionNumberAndSerial) {
    enumerator.records = {ProbeRecord(0, "SIM0001", 0xD001), ProbeRecord(1, "SIM0002", 0xD001)};
    ASSERT_TRUE(probes.Refresh());
    EXPECT_EQ(probes.GetCount(), 2);
    EXPECT_EQ(probes.GetRecord(1).Serial(), "SIM0002");
    EXPECT_EQ(probes.GetRecord(5).Serial(), "SIM0001") << "an unknown number gives the first";
    EXPECT_EQ(probes.FindBySerial("SIM0002"), 1);
    EXPECT_EQ(probes.FindBySerial("sim0002"), -1);
    EXPECT_EQ(probes.FindBySerial("X"), -1);
}

// With no records there is no first one to fall back to, so GetRecord throws instead.
TEST_F(ProbeListTest, EmptyListHasNoRecord) {
    enumerator.result = -1;
    EXPECT_FALSE(probes.Refresh());
    EXPECT_EQ(probes.GetCount(), 0);
    EXPECT_THROW(probes.GetRecord(0), std::out_of_range);
}

TEST_F(ProbeListTest, ProductClasses) {
    EXPECT_TRUE(IsHalyardProbe(0xD001));
    EXPECT_TRUE(IsHalyardProbe(0xE7FF));
    EXPECT_FALSE(IsHalyardProbe(0xC001));
    EXPECT_TRUE(IsSupportedProduct(kBridgeProductId));
    EXPECT_TRUE(IsSupportedProduct(0x5000));
    EXPECT_FALSE(IsSupportedProduct(0xA000));
    EXPECT_FALSE(IsSupportedProduct(0xF000));
    EXPECT_FALSE(IsSupportedProduct(7));
}

TEST_F(ProbeListTest, SelectionDialogConnectsTheClickedRow) {
    // Connection 1 sits in row 0, so the final check fails if the dialog returns the row instead
    // of the connection number.
    enumerator.records = {ProbeRecord(1, "SIM0002", 0xD001)};
    probes.Refresh();
    SelectProbePresenter dialog(probes);
    dialog.Init();
    ASSERT_EQ(dialog.Rows().size(), 1u);
    EXPECT_EQ(dialog.RowText(0), "SIM0002");
    EXPECT_EQ(SelectProbePresenter::ColumnTitle(), "Serial Number");
    // 208 is (433 - 17) / 2.
    EXPECT_EQ(SelectProbePresenter::ColumnWidth(433, 17), 208);
    EXPECT_FALSE(dialog.ConnectEnabled());
    dialog.OnClickProbeList(0);
    EXPECT_TRUE(dialog.ConnectEnabled());
    // Row -1 stands for a click outside the rows and takes the selection away, which disables
    // Connect again.
    dialog.OnClickProbeList(-1);
    EXPECT_FALSE(dialog.ConnectEnabled());
    dialog.OnClickProbeList(0);
    ASSERT_TRUE(dialog.OnConnect(0));
    EXPECT_EQ(dialog.ChosenConnection(), 1);
}

TEST_F(ProbeListTest, ConnectWithoutASelectedRowAfterRefreshDoesNothing) {
    enumerator.records = {ProbeRecord(0, "A", 0xD001)};
    probes.Refresh();
    SelectProbePresenter dialog(probes);
    dialog.Init();
    dialog.OnClickProbeList(0);
    // Connection 0 comes back unchanged and must not appear twice, hence two rows and not three.
    enumerator.records = {ProbeRecord(0, "A", 0xD001), ProbeRecord(1, "B", 0xD001)};
    ASSERT_TRUE(dialog.OnRefresh());
    EXPECT_EQ(dialog.Rows().size(), 2u);
    EXPECT_TRUE(dialog.ConnectEnabled()) << "Connect keeps its state";
    // Connect is still enabled although no row is selected after the refresh, so OnConnect itself
    // has to refuse row -1 and leave the chosen connection at -1.
    EXPECT_FALSE(dialog.OnConnect(-1));
    EXPECT_EQ(dialog.ChosenConnection(), -1);
    enumerator.result = -1;
    enumerator.records.clear();
    EXPECT_FALSE(dialog.OnRefresh());
    EXPECT_EQ(dialog.Rows().size(), 2u) << "the rows stay when the refresh fails";
}

TEST(CProbe, ResetGivesUnknownAndZeroHertz) {
    CProbe probe;
    // Gives Reset a serial to overwrite; without it the test could pass on the initial value.
    probe.SetSerial("SIM0001");
    probe.Reset();
    EXPECT_EQ(probe.GetSerial(), "Unknown");
    EXPECT_EQ(probe.GetClockText(), "0 Hz");
}

// Points the program folder at an empty temporary folder. Resolving builds paths even for files
// that don't exist, so most tests here write none.
class ProductFiles : public ::testing::Test {
protected:
    void SetUp() override { SetProgramFolderForTesting(dir.Path()); }
    void TearDown() override { SetProgramFolderForTesting({}); }
    std::string Beside(const std::string& name) const { return (dir / name).string(); }
    TempDir dir;
};

TEST_F(ProductFiles, ResolvesTheProbesFilesBesideTheProgram) {
    CQUOR2Open params(ProbeRecord(0, "SIM0001", 0xD001));
    ASSERT_EQ(ResolveProbeFiles(params, false), 1);
    EXPECT_EQ(params.kindName, "USB");
    EXPECT_EQ(params.productName, "Halyard Probe JTAG Probe");
    EXPECT_EQ(params.mainProgramPath, Beside("KORUMAIN.ECP"));
    EXPECT_EQ(params.commonProgramPath, Beside("korucomn.ECP"));
    EXPECT_EQ(params.secondProgramPath, Beside("KORUSUB.ECP"));
    EXPECT_EQ(params.spdPath, Beside("KORUSPD.SPD"));
    ASSERT_EQ(params.fpgaList.size(), 2u);
    EXPECT_EQ(params.fpgaList[1].code, 0x0102);
    EXPECT_EQ(params.fpgaList[1].path, Beside("KORUFPG2.SPD"));

    // The atom option swaps the SPD file and the FPGA list together: one entry with code 0x0201 in
    // place of the two above.
    CQUOR2Open atom(ProbeRecord(0, "SIM0001", 0xD001));
    ResolveProbeFiles(atom, true);
    EXPECT_EQ(atom.spdPath, Beside("KORUATOM.SPD"));
    ASSERT_EQ(atom.fpgaList.size(), 1u);
    EXPECT_EQ(atom.fpgaList[0].code, 0x0201);
}

// The product 0xE001 has no SPD file. Its path must stay empty, and become neither the bare folder
// nor the atom file.
TEST_F(ProductFiles, EmptySpdNameStaysEmptyWithTheAtomOption) {
    CQUOR2Open params(ProbeRecord(0, "X", 0xE001));
    ASSERT_EQ(ResolveProbeFiles(params, true), 1);
    EXPECT_TRUE(params.spdPath.empty());
    EXPECT_EQ(params.fpgaList.size(), 1u) << "the FPGA list is still built";
}

// Word 0 is the kind: 12 gives USB, 13 gives LAN and 3 gives no name. The kind name is set even
// when the product look-up then fails, so for 0xD555 it is filled while the result is 0 and the
// paths are empty.
TEST_F(ProductFiles, NetworkKindUsesTheUsbRowUnknownProductOrKindChangesNothing) {
    KVDL2FORMAT lan = ProbeRecord(0, "X", 0xD001);
    lan.words[0] = 13;
    CQUOR2Open network(lan);
    EXPECT_EQ(ResolveProbeFiles(network, false), 1);
    EXPECT_EQ(network.kindName, "LAN");

    CQUOR2Open unknown(ProbeRecord(0, "X", 0xD555));
    EXPECT_EQ(ResolveProbeFiles(unknown, false), 0);
    EXPECT_EQ(unknown.kindName, "USB");
    EXPECT_TRUE(unknown.mainProgramPath.empty());

    KVDL2FORMAT odd = ProbeRecord(0, "X", 0xD001);
    odd.words[0] = 3;
    CQUOR2Open oddKind(odd);
    EXPECT_EQ(ResolveProbeFiles(oddKind, false), 0);
    EXPECT_TRUE(oddKind.kindName.empty());
}

TEST_F(ProductFiles, ProductFamilyC400FollowsTheCompanionLibrary) {
    ScriptedEnumerator enumerator;
    CLocalProbeInfo probes(enumerator);
    CQUOR2Open params(ProbeRecord(0, "X", 0xC403));
    probes.AdjustProductType(params);
    EXPECT_EQ(params.record.ProductId(), 0xC6F3u);
    // The file appears between two calls in one process, so the second result of 0xC700 also shows
    // that its presence is looked up anew and not remembered.
    dir.Write(kCompanionLibraryFile, "");
    CQUOR2Open again(ProbeRecord(0, "X", 0xC403));
    AdjustProductType(again);
    EXPECT_EQ(again.record.ProductId(), 0xC700u);
    CQUOR2Open other(ProbeRecord(0, "X", 0xD001));
    AdjustProductType(other);
    EXPECT_EQ(other.record.ProductId(), 0xD001u);
}

TEST_F(ProductFiles, FilesAreFoundWhateverTheCaseOfTheirNames) {
    dir.Write("KORUCOMN.ecp", "x");
    // The path returned carries the name as it is on disk, which matters on a file system that
    // tells case apart. A missing file gives the name as asked for.
    EXPECT_EQ(FindFileNoCase(dir.Path(), "korucomn.ECP"), dir / "KORUCOMN.ecp");
    EXPECT_EQ(FindFileNoCase(dir.Path(), "absent.ecp"), dir / "absent.ecp");
}

}  // namespace
