// Shared areas as a crash or a stray write leaves them: the kept table of QuorId owners with
// a damaged lock or impossible records is mended by the first user of a run, and an area cut
// shorter while in use is refused with its file named, never touched.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/ipc/area_names.h"
#include "base/ipc/ipc_folder.h"
#include "base/ipc/ipc_name.h"
#include "command_buffer.h"
#include "fake_probe.h"
#include "probe_interface/handle.h"
#include "probe_interface/layout.h"
#include "probe_interface/owners_layout.h"
#include "probe_interface/quorid_owners.h"
#include "probe_interface/tamrik.h"
#include "support/recording_messages.h"
#include "support/shm_namespace.h"

using quordll::QuorIdOwners;
using quordll::QuorIdOwnerTable;

namespace {

constexpr std::uint64_t kDevice = 0xD0;
constexpr std::size_t kAreaHeader = 64;  // the shared memory layer's own, in front

std::string FileOf(const char* area)
{
    return IpcObjectPath(IpcName(SharedObjectName(area)));
}

// Writes bytes at offset of an area's layout, as a stray write would.
void Damage(const char* area, std::size_t offset, const void* bytes, std::size_t n)
{
    const int fd = open(FileOf(area).c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, bytes, n, static_cast<off_t>(kAreaHeader + offset)),
              static_cast<ssize_t>(n));
    close(fd);
}

// A process records quorId for instance 3 and ends without giving it back; with marked,
// it ends right before the give-back's send.
void EndWithARecord(std::uint16_t quorId, bool marked = false)
{
    const pid_t child = fork();
    if (child == 0) {
        QuorIdOwners owners;
        owners.Attach();
        const bool written = owners.Record(kDevice, quorId, 3) == 0 &&
                             (!marked || owners.BeginGiveBack(kDevice, quorId) == 0);
        _exit(written ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

enum class TableDamage { kLockWord, kImpossibleRecords, kEarlierBoot, kOtherLayout };

struct TableCase {
    const char* name;
    TableDamage damage;
    bool recordKept;  // the ended owner's record still names its id
};

void PrintTo(const TableCase& c, std::ostream* os) { *os << c.name; }

class DamagedOwnersTableTest : public ::testing::TestWithParam<TableCase> {
protected:
    static void SetUpTestSuite() { UseTestNamespace(); }
    void TearDown() override { std::remove(FileOf("Quordll_Quor_QuorIdOwners").c_str()); }
};

}  // namespace

TEST_P(DamagedOwnersTableTest, FirstUserOfARunMendsItAndNewcomersAreServed)
{
    const TableCase& c = GetParam();
    EndWithARecord(7);
    switch (c.damage) {
    case TableDamage::kLockWord: {
        const std::vector<std::uint8_t> garbage(sizeof(RobustMutexStorage), 0xA7);
        Damage("Quordll_Quor_QuorIdOwners", offsetof(QuorIdOwnerTable, mutex), garbage.data(),
               garbage.size());
        break;
    }
    case TableDamage::kImpossibleRecords:
        // Every instance id held back for ever, and records no step writes.
        for (std::uint32_t i = 1; i <= quordll::kMaxInstances; ++i) {
            QuorIdOwnerTable::Record record = {};
            record.pid = i % 2 == 0 ? 1 : 0x7FFFFFFF;
            record.quorId = i % 3 == 0 ? 0x12345678 : QuorIdOwnerTable::kNoOwnedId;
            record.instanceId = i;
            record.device = kDevice;
            record.answerDueUntil = ~std::uint64_t {0};
            Damage("Quordll_Quor_QuorIdOwners",
                   offsetof(QuorIdOwnerTable, records) + sizeof record * (i + 1), &record,
                   sizeof record);
        }
        break;
    case TableDamage::kEarlierBoot: {
        const std::vector<char> boot(QuorIdOwnerTable::kBootIdSize, '0');
        Damage("Quordll_Quor_QuorIdOwners", offsetof(QuorIdOwnerTable, bootId), boot.data(),
               boot.size());
        QuorIdOwnerTable::Record record = {};
        // An ended owner's answer due in an hour, by a clock that began again since.
        record.pid = (1u << 22) - 3;
        record.quorId = QuorIdOwnerTable::kNoOwnedId;
        record.instanceId = 1;
        record.device = kDevice;
        record.answerDueUntil = static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(
                (std::chrono::steady_clock::now() + std::chrono::hours(1)).time_since_epoch())
                .count());
        Damage("Quordll_Quor_QuorIdOwners", offsetof(QuorIdOwnerTable, records) + sizeof record * 9,
               &record, sizeof record);
        break;
    }
    case TableDamage::kOtherLayout: {
        const std::uint32_t layout = QuorIdOwnerTable::kLayoutVersion + 1;
        Damage("Quordll_Quor_QuorIdOwners", offsetof(QuorIdOwnerTable, layout), &layout,
               sizeof layout);
        break;
    }
    }
    RecordingMessageService messages;
    QuorIdOwners owners;
    owners.Attach();
    std::vector<int> heldBack;
    ASSERT_TRUE(owners.HeldBack(&heldBack));
    // At most the instance id of the ended owner's last command waits for its answer.
    for (const int instance : heldBack) {
        EXPECT_EQ(instance, 3);
    }
    EXPECT_EQ(owners.Record(kDevice, 9, 4), 0);
    const std::vector<std::uint16_t> abandoned = owners.TakeAbandoned(kDevice);
    EXPECT_EQ(abandoned, c.recordKept ? std::vector<std::uint16_t> {7}
                                      : std::vector<std::uint16_t> {});
    owners.Settle(kDevice, abandoned, {});
    EXPECT_EQ(owners.BeginGiveBack(kDevice, 9), 0);
    owners.EndGiveBack(kDevice, 9, true);
    EXPECT_TRUE(messages.Texts().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Tables, DamagedOwnersTableTest,
    ::testing::Values(TableCase {"LockWord", TableDamage::kLockWord, true},
                      TableCase {"ImpossibleRecords", TableDamage::kImpossibleRecords, true},
                      TableCase {"EarlierBoot", TableDamage::kEarlierBoot, true},
                      TableCase {"OtherLayout", TableDamage::kOtherLayout, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The first user of a run keeps the give-back mark of a giver that ended before it settled:
// the id may or may not have gone back, so the probe is asked, not the id forgotten.
TEST(KeptOwnersTableTest, GiveBackMarkOfAnEndedGiverAsksTheProbe)
{
    UseTestNamespace();
    EndWithARecord(7, true);
    QuorIdOwners owners;
    owners.Attach();
    EXPECT_TRUE(owners.TakeAbandoned(kDevice).empty()) << "it may have gone back";
    std::vector<std::uint16_t> named;
    ASSERT_TRUE(owners.BeginReconcile(kDevice, false, &named));
    owners.EndReconcile(kDevice, true);
    EXPECT_FALSE(owners.BeginReconcile(kDevice, false, &named)) << "settled by the look";
    owners.Detach();
    std::remove(FileOf("Quordll_Quor_QuorIdOwners").c_str());
}

namespace {

// A process's users of every shared area: a handle connected to the probe that serves a
// bridge, and a second handle of the process that is its client.
struct AreaUsers {
    static constexpr const char* kBridge = "cut bridge";

    FakeProbe probe;
    quordll::QuorHandle server;
    quordll::QuorHandle client;

    bool Start()
    {
        int id = 0;
        return server.Init(true) == 0 && server.Open(-1) == 0 && server.Sel(12) == 0 &&
               server.Handshk().SelConnectNo(0, server.InstanceId()) &&
               server.AcreQuorId(&id) == 0 && server.Brdg().OpenServer(kBridge) == 0 &&
               client.Init(false) == 0 && client.Open(14) == 0 &&
               client.Brdg().SetNameForClient(kBridge) == 0;
    }
    static int Command(quordll::QuorHandle& handle)
    {
        ::Command command(0x50, 0xBEEF);
        return handle.Type1(command.Words(), 4, 16);
    }
};

struct CutCase {
    const char* name;
    std::string area;  // before SharedObjectName
    off_t cutTo;       // bytes the file keeps: less than a page, or none
    // What must then fail with 0xFFFF.
    int (*use)(AreaUsers& users);
    // A newcomer's try to use the area: true when it was refused.
    bool (*newcomerRefused)();
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

// The pool's own operations, then a command.
int UsePool(AreaUsers& users)
{
    quordll::QuorTamrik& pool = users.server.Tamrik();
    std::vector<std::uint8_t> packet(quordll::kPacketSize, 1);
    const bool refused = pool.PostPacket(5, packet.data()) == quordll::kFailure &&
                         pool.TakePacket(5, packet.data()) == quordll::kFailure &&
                         pool.DropsFor(5).count == 0;
    return refused ? AreaUsers::Command(users.server) : 0;
}

bool HandleRefused()
{
    quordll::QuorHandle newcomer;
    return newcomer.Init(false) != 0 || newcomer.Open(-1) != 0;
}

bool BridgeClientRefused()
{
    quordll::QuorHandle newcomer;
    return newcomer.Init(false) == 0 && newcomer.Open(14) == 0 &&
           newcomer.Brdg().SetNameForClient(AreaUsers::kBridge) != 0;
}

// Uses every area, cuts one, then uses it again, looks for a newcomer's refusal and ends its
// users: 0 when all went as it should.
int UseCutArea(const CutCase& c)
{
    RecordingMessageService messages;
    const std::string file = FileOf(c.area.c_str());
    {
        AreaUsers users;
        if (!users.Start() || AreaUsers::Command(users.client) != 0) {
            return 2;
        }
        // Cut while a thread uses the area again and again, and the handles' own threads
        // wait (the bridge server's for a request).
        std::atomic<bool> refused {false};
        std::thread busy([&] {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!refused && std::chrono::steady_clock::now() < until) {
                refused = c.use(users) == quordll::kFailure;
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const bool cut = truncate(file.c_str(), c.cutTo) == 0;
        busy.join();
        if (!cut) {
            return 3;
        }
        if (!refused || c.use(users) != quordll::kFailure) {
            return 4;
        }
        // The handles' own threads (the bridge server's, the receivers') come by the area too.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (!c.newcomerRefused()) {
            return 5;
        }
    }
    int cut = 0;
    int refused = 0;
    for (const auto& text : messages.Texts()) {
        if (text.find(file) != std::string::npos) {
            cut += text.find("while in use") != std::string::npos;
            refused += text.find("bytes long") != std::string::npos;
        }
    }
    return cut == 1 && refused == 1 ? 0 : 6;
}

class CutAreaTest : public ::testing::TestWithParam<CutCase> {
protected:
    static void SetUpTestSuite() { UseTestNamespace(); }
};

}  // namespace

// An area's file cut below its second page, or to nothing, while this process uses it: what
// uses it fails with 0xFFFF from then on, the file is named once, a newcomer is refused with
// the file named, and nobody ends with SIGBUS.
TEST_P(CutAreaTest, CutWhileInUseIsRefusedAndNamed)
{
    const CutCase& c = GetParam();
    const pid_t child = fork();
    if (child == 0) {
        _exit(UseCutArea(c));
    }
    int status = 0;
    waitpid(child, &status, 0);
    std::remove(FileOf(c.area.c_str()).c_str());
    ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2 start, 3 cut, 4 use, 5 newcomer, 6 messages";
}

INSTANTIATE_TEST_SUITE_P(
    Areas, CutAreaTest,
    ::testing::Values(
        CutCase {"Pool", area_names::kPool, 100, UsePool, HandleRefused},
        CutCase {"Control", area_names::kControl, 100,
                 [](AreaUsers& u) { return u.server.Close(); }, HandleRefused},
        CutCase {"Monitor", area_names::kMonitor, 0,
                 [](AreaUsers& u) { return AreaUsers::Command(u.server); }, HandleRefused},
        CutCase {"Handshake", area_names::kHandshake, 0,
                 [](AreaUsers& u) { return AreaUsers::Command(u.server); }, HandleRefused},
        CutCase {"ReceiveSettings", area_names::kReceiveSettings, 0,
                 [](AreaUsers& u) { return AreaUsers::Command(u.server); }, HandleRefused},
        CutCase {"Bridge", std::string(area_names::kBridgePrefix) + AreaUsers::kBridge, 100,
                 [](AreaUsers& u) { return AreaUsers::Command(u.client); }, BridgeClientRefused}),
    [](const auto& info) { return std::string(info.param.name); });
