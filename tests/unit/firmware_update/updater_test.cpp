// The check and update flow against simulated probes in this process, with time that passes
// only when Rivetta sleeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "firmware_update/error_text.h"
#include "unit/firmware_update/updater_fixture.h"

namespace {

// Gives a service the form it has in the probe's command log, so that services and plain command
// words can be counted the same way. Service(36), for example, is 0x5F0024.
constexpr std::uint32_t Service(std::uint32_t code) {
    return 0x5F0000 | code;
}

class FlowTest : public UpdaterTest {
protected:
    // Runs after the members of UpdaterTest are built and before the test body, so each of these
    // tests starts with one fresh probe already selected.
    int probe = link.Add(Probe("SIM0001"));
};

TEST_F(FlowTest, AnUpdateWritesEveryImageAndTheProbeThenMatchesItsFolder) {
    EXPECT_EQ(Need(), 1u);
    std::vector<int> progress;
    // A range other than 0 to 100 shows that progress is scaled into what the caller asked for: it
    // starts at 20, ends at 80 and does not go back in between.
    ASSERT_EQ(rivetta::Update(
                  host, [&](int p) { progress.push_back(p); }, 20, 80, 1, "fw", nullptr),
              1)
        << Error();
    EXPECT_EQ(Need(), 0u);
    EXPECT_EQ(Memory(kBootAddress, 5000), Bytes(std::string(5000, 'b')));
    EXPECT_EQ(Memory(kCommonAddress, 9000), Bytes(CommonImage("V1.00")));
    EXPECT_EQ(Store().Items().at(kSpdId), Bytes(std::string(48, 's')));
    // The status record holds 1 after a completed update and 0 while one is under way or was
    // broken off.
    EXPECT_EQ(Store().Items().at(kStatusKey), std::vector<std::uint8_t>{1});
    EXPECT_EQ(Store().Items().at(kIdentityKey).size(), 144u);
    // Type 1 leaves the type-3 image alone.
    EXPECT_EQ(Memory(kType3Address, 4), std::vector<std::uint8_t>(4, 0xFF));

    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), 20);
    EXPECT_EQ(progress.back(), 80);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));

    // The probe restarted, came back without its program and was given it.
    EXPECT_EQ(Count(Service(239)), 1);
    ASSERT_EQ(link.At(0).Transfers().size(), 1u);
    // 0x1000 is the address in the record that ProgramImage builds, so the program came from the
    // file in the folder.
    EXPECT_EQ(link.At(0).Transfers()[0].blocks[0].first, 0x1000u);
    EXPECT_EQ(link.At(0).ProgramState(), 2);
}

TEST_F(FlowTest, OnlyTheChangedImageIsWrittenTheNextTime) {
    ASSERT_EQ(Update(), 1) << Error();
    Write("KORUCOM.BIN", CommonImage("V1.01"));
    EXPECT_EQ(Need(), 1u);
    // The log keeps growing, so its length is taken here to separate the second update's commands
    // from the first one's. Beyond the first 16 bytes of the image 8984 are left, which go out as
    // 4096, 4096 and 792.
    const auto before = link.Commands(0).size();
    ASSERT_EQ(Update(), 1) << Error();
    const auto all = link.Commands(0);
    const std::vector<std::uint32_t> after(all.begin() + static_cast<long>(before), all.end());
    // 9000 bytes from offset 16 in chunks of 4096, the head, the table's two parts.
    EXPECT_EQ(std::count(after.begin(), after.end(), 0x85u), 3 + 1 + 3);
    EXPECT_EQ(Memory(kCommonAddress, 9000), Bytes(CommonImage("V1.01")));
    EXPECT_EQ(Need(), 0u);
}

// The changed byte also leaves the length at 9000. A longer file would still need an update,
// because the length recorded in the table would no longer match.
TEST_F(FlowTest, AHeaderComparedImageWithTheSameVersionTextsCountsAsEqual) {
    ASSERT_EQ(Update(), 1) << Error();
    std::string body = CommonImage("V1.00");
    body[5000] = 'Z';  // beyond the header: not compared
    Write("KORUCOM.BIN", body);
    EXPECT_EQ(Need(), 0u);
}

TEST_F(FlowTest, TheTypeSelectsTheImagesOfItsFamily) {
    // The type may be given in hexadecimal. Type 3 writes the image that type 1 passes over, and
    // leaves out the storage item that belongs to type 1.
    ASSERT_EQ(rivetta::RunCommand(host, ("UpdateEx,0x3," + std::string("fw")).c_str()), 1)
        << Error();
    EXPECT_EQ(Memory(kType3Address, 100), Bytes(std::string(100, '3')));
    EXPECT_FALSE(Store().Items().count(kSpdId));
}

TEST_F(FlowTest, SingleModeWritesOnlyItsEntryAndKeepsTheOthersTableLengths) {
    ASSERT_EQ(Update(), 1) << Error();
    Write("KORUBOOT.BIN", std::string(6000, 'B'));
    Write("KORUCOM.BIN", CommonImage("V2.00"));
    // The 1 is the id of the common image, not an index. The boot file has changed too, and its
    // entry must keep the 5000 bytes the probe really holds instead of taking 6000 from the
    // folder.
    ASSERT_EQ(rivetta::RunCommand(host, "UpdateOne,1,fw"), 1) << Error();
    EXPECT_EQ(Memory(kCommonAddress, 9000), Bytes(CommonImage("V2.00")));
    EXPECT_EQ(Memory(kBootAddress, 5000), Bytes(std::string(5000, 'b')));
    EXPECT_EQ(Store().TableLength(kBootId), 5000u);
    EXPECT_EQ(Store().TableLength(kCommonId), 9000u);

    // No entry has this id, so the command fails instead of updating nothing and reporting
    // success.
    EXPECT_EQ(rivetta::RunCommand(host, "UpdateOne,0x77,fw"), 0);
    EXPECT_EQ(Error(), "FirmwareTable");
}

TEST_F(FlowTest, ATableWithTheSameRecordsElsewhereNeedsNothingAnotherOneOnlyItsRewrite) {
    ASSERT_EQ(Update(), 1) << Error();
    const auto& config = Store().Config();
    auto table = Memory(config.tableAddress, config.tableSize);
    // The first part's only entry and the second part's first one change places.
    std::vector<std::uint8_t> swapped = table;
    // The first part is start, boot entry, link and end, 64 bytes in all. The second part's start
    // record is thus at 64 and its first entry at 80, while the boot entry is at 16.
    std::copy_n(table.begin() + 16, 16, swapped.begin() + 80);
    std::copy_n(table.begin() + 80, 16, swapped.begin() + 16);
    Store().Write(config.tableAddress, swapped);
    EXPECT_EQ(Need(), 0u);

    // Byte 12 of a record is the low byte of its length, so the entry now at 16 records one byte
    // less than its image has.
    --swapped[16 + 12];  // a length no image has (a file shorter than its entry is refused)
    Store().Write(config.tableAddress, swapped);
    EXPECT_EQ(Need(), 1u);
    const auto before = link.Commands(0).size();
    ASSERT_EQ(Update(), 1) << Error();
    const auto all = link.Commands(0);
    const std::vector<std::uint32_t> after(all.begin() + static_cast<long>(before), all.end());
    EXPECT_EQ(std::count(after.begin(), after.end(), 0x85u), 3);  // the table's two parts
    EXPECT_EQ(std::count(after.begin(), after.end(), Service(36)), 1);
    // The rewrite puts back the original order as well, not just the wrong length.
    EXPECT_EQ(Memory(config.tableAddress, config.tableSize), table);
}

// An image file that cannot be the probe's image (empty, one byte, cut short of the length
// the probe's firmware table records, a memory image beyond its region) is refused naming the
// file, by the check and by the update, before anything is written: the probe stays as it
// was. A fresh probe's table records no length: an empty file is refused there too.
TEST_F(FlowTest, AnImageThatCannotBeRightIsRefusedNamingItBeforeAnythingIsWritten) {
    const std::string boot(5000, 'b'), common = CommonImage("V1.00"), spd(48, 's');
    // The tuple holds copies, so a snapshot stays as it was when the probe changes later. Both
    // image regions are read to their full size, which also catches a write behind the end of an
    // image.
    auto probeState = [&] {
        const auto& config = Store().Config();
        return std::tuple(Memory(kBootAddress, 0x10000), Memory(kCommonAddress, 0x40000),
                          Memory(config.tableAddress, config.tableSize), Store().Items(),
                          Store().InUpdateState());
    };
    // Checks first and updates second, expecting the same file name from both. The snapshots read
    // the probe's store directly and so add nothing to the command log that is examined here.
    auto refused = [&](const char* name) {
        std::uint32_t need = 7;
        EXPECT_EQ(rivetta::CheckUpdate(host, &need, nullptr, 1, "fw"), 0);
        EXPECT_EQ(Error(), name);
        const auto before = probeState();
        const auto sent = link.Commands(0).size();
        EXPECT_EQ(Update(), 0);
        EXPECT_EQ(Error(), name);
        const auto all = link.Commands(0);
        const std::vector<std::uint32_t> after(all.begin() + static_cast<long>(sent), all.end());
        // Equal snapshots alone would not show a write that was later undone, or a restart. The
        // log must therefore hold none of these commands either.
        for (const std::uint32_t write :
             {0x82u, 0x85u, Service(36), Service(430), Service(239), Service(410), Service(434)}) {
            EXPECT_EQ(std::count(after.begin(), after.end(), write), 0) << std::hex << write;
        }
        EXPECT_TRUE(probeState() == before) << "the probe was changed";
    };
    {
        SCOPED_TRACE("fresh probe, empty KORUBOOT.BIN");
        // The fresh probe has no recorded length to compare with, so this refusal rests on the
        // file being empty.
        Write("KORUBOOT.BIN", "");
        refused("KORUBOOT.BIN");
        // The good file has to be back before the full update below, which gives the probe the
        // recorded lengths that the shortened files are measured against.
        Write("KORUBOOT.BIN", boot);
    }
    ASSERT_EQ(Update(), 1) << Error();
    // The region of the boot image is 0x10000 bytes, so 0x10001 is the smallest file that does not
    // fit.
    const struct {
        const char* name;
        const char* damage;
        std::string good, bad;
    } cases[] = {
        {"KORUBOOT.BIN", "empty", boot, ""},
        {"KORUBOOT.BIN", "one byte", boot, "b"},
        {"KORUBOOT.BIN", "half", boot, boot.substr(0, 2500)},
        {"KORUBOOT.BIN", "beyond its region", boot, std::string(0x10001, 'b')},
        {"KORUCOM.BIN", "empty", common, ""},
        {"KORUCOM.BIN", "half", common, common.substr(0, 4500)},
        {"KORUSPD.DAT", "empty", spd, ""},
        {"KORUSPD.DAT", "half", spd, spd.substr(0, 24)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", " + c.damage);
        Write(c.name, c.bad);
        refused(c.name);
        Write(c.name, c.good);
    }
    // With every good file back in place nothing differs, so none of the refusals left a trace in
    // the probe.
    EXPECT_EQ(Need(), 0u);
}

// What the table and a record image's own fields declare tells a damaged file before anything
// is written: a record image whose first 16 bytes no longer hold its address-0 record, records
// that run past the file's end, a storage item beyond the size its entry declares. The error
// text stays the file's name; why is told apart.
TEST_F(UpdaterTest, AFileItsFormatShowsDamagedIsRefusedWithWhyBeforeAnythingIsWritten) {
    constexpr std::uint32_t kRecordsId = 0x00100000, kRecordsAddress = 0x00400000;
    auto config = UpdateConfig();
    // Gives the storage item a declared size. Its entry has no address and a size of 0, so without
    // this there would be no limit for the oversized file to break.
    config.images[2].prepareSize = 4096;
    config.images.push_back({kRecordsId, kRecordsAddress, 0x1000, "RECORDS.BIN", 0});
    link.Add(Probe("SIM0001", config));
    // The file is 28 bytes long: a record for address 0 with 8 bytes of data, then at offset 16
    // one for 0x00410000 with the 4 bytes of DATA. The second head is built with an explicit
    // length because its zero bytes would otherwise end the string.
    std::string records(16, '\0');
    records[4] = 8;
    records += std::string("\x00\x00\x41\x00\x04\x00\x00\x00", 8) + "DATA";
    Write("RECORDS.BIN", records);
    ASSERT_EQ(Update(), 1) << Error();
    // Changes one byte of a copy. Offset 1 makes the first address nonzero, offset 5 turns the
    // first length from 8 into 264, and offset 20 makes the second length 5 where 4 bytes are
    // left.
    auto damaged = [&](std::size_t at, char byte) {
        std::string d = records;
        d[at] = byte;
        return d;
    };
    // Each case has its own reason text, since the error text is just the file name and could not
    // tell the three damaged record files apart. The oversized item is 1 << 20 = 1048576 bytes.
    const struct {
        const char* name;
        std::string good, bad;
        const char* why;
    } cases[] = {
        {"RECORDS.BIN", records, damaged(1, 'x'), "does not start with a record at address 0"},
        {"RECORDS.BIN", records, damaged(5, 1), "record at file offset 0 runs past"},
        {"RECORDS.BIN", records, damaged(20, 5), "record at file offset 16 runs past"},
        {"KORUSPD.DAT", std::string(48, 's'), std::string(1 << 20, 's'),
         "holds 1048576 bytes, more than the 4096 its table entry has room for"},
        {"KORUBOOT.BIN", std::string(5000, 'b'), std::string(2500, 'b'),
         "holds 2500 bytes, the probe's firmware table records 5000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Write(c.name, c.bad);
        std::uint32_t need = 7;
        EXPECT_EQ(rivetta::CheckUpdate(host, &need, nullptr, 1, "fw"), 0);
        EXPECT_EQ(Error(), c.name);
        // Only a part of the reason is compared, so the wording around it may change without
        // breaking the test.
        EXPECT_NE(Why().find(c.why), std::string::npos) << Why();
        const auto sent = link.Commands(0).size();
        const auto items = Store().Items();
        EXPECT_EQ(Update(), 0);
        EXPECT_EQ(Error(), c.name);
        EXPECT_NE(Why().find(c.why), std::string::npos) << Why();
        const auto all = link.Commands(0);
        const std::vector<std::uint32_t> after(all.begin() + static_cast<long>(sent), all.end());
        for (const std::uint32_t write : {0x82u, 0x85u, Service(36), Service(430), Service(239)})
            EXPECT_EQ(std::count(after.begin(), after.end(), write), 0) << std::hex << write;
        EXPECT_TRUE(Store().Items() == items) << "the probe's records were changed";
        Write(c.name, c.good);
    }
    // A missing file gives the system's own message as the reason, still under the file's name.
    std::filesystem::remove(folder / "fw" / "KORUCOM.BIN");
    EXPECT_EQ(Update(), 0);
    EXPECT_EQ(Error(), "KORUCOM.BIN");
    EXPECT_EQ(Why(), "No such file or directory");
    // Sets an error by hand with no operation in between, so nothing has cleared the first one.
    rivetta::SetError("PreProcess");  // a second failure tells neither text nor why
    EXPECT_EQ(Error(), "KORUCOM.BIN");
    EXPECT_EQ(Why(), "No such file or directory");
    Write("KORUCOM.BIN", CommonImage("V1.00"));
    // A new operation starts with both texts cleared, so the reason of the earlier failure is gone
    // after this check succeeds.
    EXPECT_EQ(Need(), 0u);
    EXPECT_EQ(Why(), "");
}

TEST_F(UpdaterTest, AnImageWhoseNameDiffersFromItsRelatedNameAlwaysDiffers) {
    auto config = UpdateConfig();
    // The common image now refers to the boot entry, whose file name is different. That alone
    // makes it count as changed, even right after an update that wrote the very same bytes.
    config.images[1].relatedId = kBootId;
    link.Add(Probe("SIM0001", config));
    ASSERT_EQ(Update(), 1) << Error();
    EXPECT_EQ(Need(), 1u);
}

struct InfoCase {
    const char* name;
    // Runs after a complete update, so whatever it changes is the one difference the check can
    // find.
    std::function<void(UpdaterTest&)> setUp;
    std::uint32_t need, info;
};

class InfoTest : public UpdaterTest, public ::testing::WithParamInterface<InfoCase> {};

TEST_P(InfoTest, InfoBitZeroSaysTheUpdatePassesThroughTheUpdateState) {
    link.Add(Probe("SIM0001"));
    ASSERT_EQ(Update(), 1) << Error();
    GetParam().setUp(*this);
    // Both start at 7, so a check that leaves either word unwritten fails the comparison.
    std::uint32_t need = 7, info = 7;
    ASSERT_EQ(rivetta::CheckUpdate(host, &need, &info, 1, "fw"), 1) << Error();
    EXPECT_EQ(need, GetParam().need);
    EXPECT_EQ(info, GetParam().info);
}

// The last case appends four bytes to the common image. Its header texts still match, so the image
// counts as equal, but the length of 9004 no longer agrees with the 9000 in the table.
const InfoCase kInfoCases[] = {
    {"NothingDiffers", [](UpdaterTest&) {}, 0, 0},
    {"InTheUpdateState", [](UpdaterTest& t) { t.Store().SetUpdateState(true); }, 1, 1},
    {"AnImageDiffers", [](UpdaterTest& t) { t.Write("KORUCOM.BIN", CommonImage("V3.00")); }, 1, 0},
    {"OnlyTheTableDiffers",
     [](UpdaterTest& t) { t.Write("KORUCOM.BIN", CommonImage("V1.00") + "more"); }, 1, 1},
};

INSTANTIATE_TEST_SUITE_P(Checks, InfoTest, ::testing::ValuesIn(kInfoCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Inhibition is no failure for the check, which succeeds and reports that nothing is needed. The
// update is refused with an error.
TEST_F(FlowTest, AProbeThatInhibitsUpdatesNeedsNoneAndRefusesOne) {
    Store().SetInhibited(true);
    EXPECT_EQ(Need(), 0u);
    EXPECT_EQ(Update(), 0);
    EXPECT_EQ(Error(), "Unknown");
}

TEST_F(FlowTest, AnInProcessStatusLeftByAFailedUpdateMakesTheNextCheckNeedOne) {
    ASSERT_EQ(Update(), 1) << Error();
    // The fault covers the whole region of the common image, so what is read back can't match what
    // was sent and the update stops at its verify step.
    Store().CorruptWritesAt(kCommonAddress, 0x40000);
    Write("KORUCOM.BIN", CommonImage("V1.01"));
    EXPECT_EQ(Update(), 0);
    EXPECT_EQ(Error(), "Verify error occurred at KORUCOM.BIN .");
    EXPECT_EQ(Store().Items().at(kStatusKey), std::vector<std::uint8_t>{0});
    Store().ClearFaults();
    // The file has the same contents as before the failed update. The status of 0 and the
    // unfinished table still ask for a new one.
    Write("KORUCOM.BIN", CommonImage("V1.00"));
    EXPECT_EQ(Need(), 1u);
    // The table the update left has its first part only: it differs, it is no failure, with
    // the info word too (no sub-kind 2 entry: bit 0) and through the command.
    std::uint32_t need = 7, info = 7;
    EXPECT_EQ(rivetta::CheckUpdate(host, &need, &info, 1, "fw"), 1) << Error();
    EXPECT_EQ(need, 1u);
    EXPECT_EQ(info, 1u);
    std::uint32_t value = 7;
    EXPECT_EQ(rivetta::RunCommandWithDword(host, "CheckUpdateAndGetInfo,1,fw", &value), 1)
        << Error();
    // Need and info are both 1 and come back packed into one word, as its highest and its lowest
    // bit.
    EXPECT_EQ(value, 0x80000001u);
}

TEST_F(FlowTest, AStorageImageTheProbeCannotReadDiffers) {
    ASSERT_EQ(Update(), 1) << Error();
    // An item that can't be read counts as different, not as an error, so the next update can
    // store it again.
    Store().RemoveItem(kSpdId);
    EXPECT_EQ(Need(), 1u);
}

TEST_F(FlowTest, AnotherProbesIdentityRecordMakesEveryImageDiffer) {
    ASSERT_EQ(Update(), 1) << Error();
    // The record keeps its size of 144 bytes and differs in content only, so a check of the size
    // would not notice it.
    Store().SetItem(kIdentityKey, Bytes(std::string(144, 'x')));
    EXPECT_EQ(Need(), 1u);
    const auto before = link.Commands(0).size();
    ASSERT_EQ(Update(), 1) << Error();
    const auto all = link.Commands(0);
    const std::vector<std::uint32_t> after(all.begin() + static_cast<long>(before), all.end());
    // The files have not changed, yet both memory images are written again. The storage item does
    // not add to this count.
    EXPECT_EQ(std::count(after.begin(), after.end(), Service(36)), 3);  // two images, the table
}

TEST_F(FlowTest, ProbeNamesThatAreNotPlainFileNamesAreRefused) {
    auto config = UpdateConfig();
    config.images[0].name = "../KORUBOOT.BIN";
    // The name must be in the probe's own configuration, so this test needs a second link and host
    // instead of the probe that the fixture added.
    SimLink other(platform);
    other.Add(Probe("SIM0002", config));
    rivetta::Host otherHost{other, platform};
    // This puts a real file at the place the name leads to, beside fw. The refusal is therefore
    // due to the name and not to a missing file.
    Write("../KORUBOOT.BIN", "outside");
    std::uint32_t need = 0;
    EXPECT_EQ(rivetta::CheckUpdate(otherHost, &need, nullptr, 1, "fw"), 0);
    EXPECT_EQ(Error(), "../KORUBOOT.BIN");
}

TEST_F(FlowTest, AnUnboundQuordllFailsEveryCommand) {
    link.unbound = true;
    std::uint32_t need = 5;
    EXPECT_EQ(rivetta::CheckUpdate(host, &need, nullptr, 1, "fw"), 0);
    // A check that fails leaves the caller's word as it was.
    EXPECT_EQ(need, 5u);
    EXPECT_EQ(Error(), "PreProcess");
    EXPECT_TRUE(link.Commands(0).size() == 1);  // only the host's QuorId
}

// ---- reboots ----

struct RebootCase {
    const char* name;
    // Runs once the probe is on the link and before the single update of the test, so it can
    // change both the files and the way the probe reacts to a restart.
    std::function<void(UpdaterTest&, SimLink&)> setUp;
    int result;
    std::uint32_t detail;
    // When this is empty the error text is not checked.
    std::string error;
};

class RebootTest : public UpdaterTest, public ::testing::WithParamInterface<RebootCase> {};

constexpr std::uint32_t kRecordId = 0x00100002, kRecordAddress = 0x00500000;

TEST_P(RebootTest, TheProbeComesBackInTheStateTheRebootWasFor) {
    const RebootCase& c = GetParam();
    link.Add(Probe("SIM0001"));
    c.setUp(*this, link);
    // 9 is not among the expected details, so the successful cases also prove that 0 was written.
    std::uint32_t detail = 9;
    EXPECT_EQ(Update(1, &detail), c.result) << Error();
    EXPECT_EQ(detail, c.detail);
    if (!c.error.empty()) {
        EXPECT_EQ(Error(), c.error);
    }
}

// A record image of sub-kind 2 is written in the probe's update state.
void WithRecordImage(UpdaterTest& t, SimLink& link) {
    link.At(0).Update().AddImage({kRecordId, kRecordAddress, 0x1000, "RECORDS.BIN", 0});
    std::string file(16, '\0');  // first record: address 0, 8 bytes of head
    file[4] = 8;
    std::string second = std::string("\x10\x00\x60\x00\x04\x00\x00\x00", 8) + "DATA";
    t.Write("RECORDS.BIN", file + second);
}

// The detail tells which restart failed: 2 for the one that enters the update state, 1 for the one
// that finishes the update. A probe that stays away without a record image fails at the finishing
// one, as it is never sent into the update state.
const RebootCase kReboots[] = {
    {"RestartAtTheEnd", [](UpdaterTest&, SimLink&) {}, 1, 0, ""},
    {"ThroughTheUpdateStateForARecordImage", WithRecordImage, 1, 0, ""},
    {"UpdateStateNotReached",
     [](UpdaterTest& t, SimLink& l) {
         WithRecordImage(t, l);
         l.At(0).Update().ignoreUpdateStateEntry = true;
     },
     0, 2, "RebootSystem for preparing firmware update"},
    {"UpdateStateNotLeft",
     [](UpdaterTest& t, SimLink& l) {
         WithRecordImage(t, l);
         l.At(0).Update().ignoreUpdateStateExit = true;
     },
     0, 1, "RebootSystem for finishing firmware update"},
    {"ProbeDoesNotComeBack", [](UpdaterTest&, SimLink& l) { l.At(0).Update().staysAway = true; }, 0,
     1, "RebootSystem for finishing firmware update"},
};

INSTANTIATE_TEST_SUITE_P(Modes, RebootTest, ::testing::ValuesIn(kReboots),
                         [](const auto& info) { return std::string(info.param.name); });

// One service 434 and one service 410 cover the way in and out. Service 239, the restart of an
// ordinary update, is not sent on this path.
TEST_F(UpdaterTest, ARecordImageGoesThroughTheUpdateStateAndBack) {
    link.Add(Probe("SIM0001"));
    WithRecordImage(*this, link);
    ASSERT_EQ(Update(), 1) << Error();
    EXPECT_EQ(Count(Service(434)), 1);
    EXPECT_EQ(Count(Service(410)), 1);
    EXPECT_EQ(Count(Service(239)), 0);
    EXPECT_FALSE(Store().InUpdateState());
    EXPECT_EQ(Memory(0x00600010, 4), Bytes("DATA"));
    EXPECT_EQ(Need(), 0u);
}

TEST_F(UpdaterTest, AProbeThatDoesNotComeBackIsGivenUpAfterFiveMinutes) {
    link.Add(Probe("SIM0001"));
    Store().staysAway = true;
    EXPECT_EQ(Update(), 0);
    // The fake clock starts at 0 and moves only by sleeps, so it gives the time waited without the
    // test taking that long. The upper bound leaves ten seconds for the other waits of the update.
    EXPECT_GE(platform.now, std::chrono::milliseconds(300000));
    EXPECT_LT(platform.now, std::chrono::milliseconds(310000));
}

TEST_F(UpdaterTest, AnotherProbeOfTheSameProductIsSkippedForItsIdentity) {
    // The other probe gets the lower index and, being first, is selected at once. Select then
    // moves the session to the probe that is to be updated.
    link.Add(Probe("OTHER01"));
    link.Add(Probe("SIM0001"));
    link.Select(1);
    ASSERT_EQ(Update(), 1) << Error();
    // Asked who it is at every pass over the bus, and each QuorId taken for it given back
    // (the first one is the host's, before it moved to the other probe).
    EXPECT_GE(Count(0x8B, 0), 1);
    // Each QuorId taken from the other probe must be given back, or the difference would grow with
    // every pass over the bus.
    EXPECT_EQ(Count(0x8A, 0), Count(0x8B, 0) + 1);
    EXPECT_EQ(link.At(1).Update().Items().at(kStatusKey), std::vector<std::uint8_t>{1});
}

TEST_F(UpdaterTest, AProductThatArrivesAsAHidDeviceIsWatchedFor) {
    auto config = UpdateConfig();
    // The product id expected after a reboot has to be the one the simulated probe really has, or
    // the probe would not be recognised when it returns.
    config.productIdAfterReboot = 10;
    ProbeConfig probe = Probe("SIM0001", config);
    probe.productId = 10;
    link.Add(probe);
    // Without a record image there would be no passage through the update state, and so no watched
    // restart to count.
    WithRecordImage(*this, link);
    ASSERT_EQ(Update(), 1) << Error();
    // Into the update state and out of it; the final restart is not watched.
    EXPECT_EQ(platform.watchesStarted, 2);
}

TEST_F(UpdaterTest, ANewerProgramInTheProbeIsUsedInsteadOfTheFile) {
    ProbeConfig probe = Probe("SIM0001");
    // The probe's own 2.60 is newer than the 2.50 that ProgramImage writes into the file, so no
    // program is transferred and service 370 is sent once instead.
    probe.romCommonVersion = "2.60";
    link.Add(probe);
    ASSERT_EQ(Update(), 1) << Error();
    EXPECT_TRUE(link.At(0).Transfers().empty());
    EXPECT_EQ(Count(Service(370)), 1);
}

TEST(ErrorTextTest, TheFirstFailureOfAnOperationWins) {
    rivetta::ClearError();
    rivetta::SetError("FirmwareTable");
    rivetta::SetError("Unknown");
    EXPECT_EQ(rivetta::ErrorText(), "FirmwareTable");
    // Clearing is what lets a new text in; without it the long text would be dropped like the
    // second one above.
    rivetta::ClearError();
    // A text beyond the limit is cut to exactly that limit and not rejected.
    rivetta::SetError(std::string(2000, 'e'));
    EXPECT_EQ(rivetta::ErrorText().size(), rivetta::kErrorTextLimit);
}

TEST(ErrorTextTest, GetErrorInformationNeedsRoomForTheTerminator) {
    rivetta::ClearError();
    rivetta::SetError("Parameter");
    char buffer[16];
    std::fill(std::begin(buffer), std::end(buffer), 'x');
    // The text has 9 characters and needs a tenth byte for its terminator. A size of 9 fails and
    // leaves the buffer untouched instead of giving a shortened text.
    EXPECT_EQ(rivetta::RunCommandWithString("GetErrorInformation", buffer, 9), 0);
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_EQ(rivetta::RunCommandWithString("GetErrorInformation", buffer, 12), 1);
    // The whole 12 bytes that were offered are filled, the text and then zeros, while the byte
    // behind them keeps its x.
    EXPECT_EQ(std::string(buffer, 12), std::string("Parameter\0\0\0", 12));
    EXPECT_EQ(buffer[12], 'x');
    // The command name must match exactly; a trailing space makes it an unknown command.
    EXPECT_EQ(rivetta::RunCommandWithString("GetErrorInformation ", buffer, 12), 0);
}

}  // namespace
