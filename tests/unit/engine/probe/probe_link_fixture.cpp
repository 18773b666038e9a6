/*
 * Builds a probe link over a scripted library, with a temporary program folder and a virtual
 * clock, and takes it down again. SetUp writes the probe's files, scripts the answers and creates
 * the link last. The answers read the fixture's members at each call, so a test may change
 * programState or spdName after SetUp. The program folder and the local probe list outlive a test,
 * so TearDown resets both.
 */
#include "probe_link_fixture.h"

#include "engine/probe/firmware_files.h"
#include "engine/probe/product_table.h"

namespace {

void PutText(std::uint8_t* answer, std::size_t offset, const std::string& text) {
    std::memcpy(answer + offset, text.data(), text.size());
}

}  // namespace

void ProbeLinkTest::SetUp() {
    SetProgramFolderForTesting(dir.Path());
    LocalProbeList().clear();
    dir.Write("KORUMAIN.ECP", EcpFile(0x100, 100));
    dir.Write("korucomn.ECP", EcpFile(0x200, 50));
    std::string spd(64, '\0');
    std::memcpy(&spd[16], "SPDTEXT1", 8);
    std::memcpy(&spd[32], "SPDTEXT2", 8);
    dir.Write("KORUSPD.SPD", spd);
    dir.Write(CSnFirmwareManagers::kFolderMarker, "");
    fake.productIds = {0xD001};
    serials[0] = "SIM0001";

    fake.On(0x8C, 0x11, [this](const FakeQuordll::Call&, std::uint8_t* a) {
        PutU16(a, 2, static_cast<std::uint16_t>(programState));
        // With readyAfter at 2 the first two queries answer 0 and the third answers 1; at the
        // default 0 the first one is already ready.
        PutU16(a, 4, ++readyQueries > readyAfter ? 1 : 0);
        return 0;
    });
    fake.On(0x8C, 0x00, [this](const FakeQuordll::Call& c, std::uint8_t* a) {
        const std::uint16_t inUse = static_cast<std::uint16_t>(1 + otherPrograms.size());
        if (GetU16(c.packet.data(), 4) == 1) {
            PutU16(a, 38, inUse);
            PutU16(a, 40, inUse);
        }
        return 0;
    });
    // The QuorId asked about comes in this command, and the 0x83 answer below depends on it, so
    // walkIndex carries it over.
    fake.On(0x8C, 0x23, [this](const FakeQuordll::Call& c, std::uint8_t* a) {
        walkIndex = GetU16(c.packet.data(), 8);
        PutU16(a, 34, 1);
        return 0;
    });
    fake.On(0x83, [this](const FakeQuordll::Call&, std::uint8_t* a) {
        PutText(a, 2 + 112, runningVersion);
        // The walk asks about QuorIds 1..n: the last one is this link's own (no program).
        const std::size_t i = static_cast<std::size_t>(walkIndex);
        if (walkIndex >= 1 && i <= otherPrograms.size()) PutText(a, 2 + 192, otherPrograms[i - 1]);
        return 0;
    });
    fake.On(0x87, [this](const FakeQuordll::Call&, std::uint8_t* a) {
        PutText(a, 2, spdName);
        // Lower case on purpose against the file's SPDTEXT1; the texts sit at the file's offsets
        // 16 and 32, moved by 2.
        PutText(a, 18, "spdtext1");
        PutText(a, 34, "SPDTEXT2");
        return 0;
    });
    fake.On(0x5F, 0xE4, [this](const FakeQuordll::Call&, std::uint8_t* a) {
        PutText(a, 6, serials[fake.selectedConnection]);
        return 0;
    });
    fake.On(0x50, [this](const FakeQuordll::Call&, std::uint8_t* a) {
        PutU16(a, 4, static_cast<std::uint16_t>(fake.productIds[fake.selectedConnection]));
        return 0;
    });
    link = std::make_unique<CQUORCommunicator>(fake, sync);
    link->Watch().SetClockForTesting(&watchClock);
    link->SetSleepForTesting([this](std::chrono::milliseconds ms) { pauses.push_back(ms.count()); });
}

void ProbeLinkTest::TearDown() {
    // The sleep callback writes to pauses, which is declared after link and would be destroyed
    // before it, so the link has to go here.
    link.reset();
    LocalProbeList().clear();
    SetProgramFolderForTesting({});
}

CQUOR2Open ProbeLinkTest::Parameters(const KVDL2FORMAT& record) {
    AddProbeRecord(LocalProbeList(), record);
    CQUOR2Open params(record);
    ResolveProbeFiles(params, false);
    return params;
}
