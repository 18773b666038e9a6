#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "command_buffer.h"
#include "fake_probe.h"
#include "probe_interface/bridge_objects.h"
#include "probe_interface/handle.h"
#include "probe_interface/wait_bound.h"
#include "support/pid_namespace.h"
#include "support/shm_namespace.h"

using quordll::BridgeObjects;
using quordll::Get16;
using quordll::Put16;
using quordll::QuorHandle;
using quordll::WaitBound;

namespace {

constexpr auto kBound = std::chrono::seconds(5);
constexpr const char* kName = "unit bridge";

// A server of its own making on the bridge's objects: it acknowledges every request and
// answers receives as the test says (an answer length, then the packet bytes), or ends
// instead of answering.
class ScriptedServer {
public:
    ScriptedServer(std::uint16_t answerLength, bool endAtReceive)
        : m_answerLength(answerLength), m_endAtReceive(endAtReceive)
    {
        std::promise<void> running;
        auto started = running.get_future();
        m_thread = std::thread([this, &running] { Serve(running); });
        started.wait();
    }
    ~ScriptedServer()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    void Serve(std::promise<void>& running)
    {
        BridgeObjects objects;
        objects.Open(kName);
        quordll::AreaMutex serverRunning = objects.ServerRunningMutex();
        serverRunning.Lock();
        running.set_value();
        while (!m_stop) {
            if (objects.RequestEvent().Wait(std::chrono::milliseconds(10)) != WaitResult::kOk) {
                continue;
            }
            std::uint8_t* record = objects.Record();
            const std::uint16_t kind = Get16(record + BridgeObjects::kRequestKind);
            objects.AckEvent().Set();
            if (kind != BridgeObjects::kReceive) {
                continue;
            }
            if (m_endAtReceive) {
                break;
            }
            Put16(record + BridgeObjects::kAnswerLength, m_answerLength);
            std::memset(record + BridgeObjects::kAnswer, 0x5A, BridgeObjects::kPacketSpace);
            objects.AnswerReadyEvent(Get16(record + BridgeObjects::kQuorId)).Set();
        }
        serverRunning.Unlock();
        while (!m_stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    std::uint16_t m_answerLength;
    bool m_endAtReceive;
    std::atomic<bool> m_stop {false};
    std::thread m_thread;
};

}  // namespace

class BridgeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { UseTestNamespace(); }

    void SetUp() override { m_probe = std::make_unique<FakeProbe>(); }
    void TearDown() override
    {
        m_clients.clear();
        m_server.reset();
        m_probe.reset();
    }

    // The server handle on the fake probe with QuorId 1, serving kName; a short answer
    // time-out, when given, ends its receives that get no answer.
    void StartServer(int answerTimeOutMs = 0)
    {
        m_server = NewHandle();
        ASSERT_EQ(m_server->Open(-1), 0);
        ASSERT_EQ(m_server->Sel(12), 0);
        ASSERT_TRUE(m_server->Handshk().SelConnectNo(0, m_server->InstanceId()));
        int id = 0;
        ASSERT_EQ(m_server->AcreQuorId(&id), 0);
        ASSERT_EQ(m_server->Brdg().OpenServer(kName), 0);
        if (answerTimeOutMs > 0) {
            m_server->Rcvans().SetAnsTimeOutMs(answerTimeOutMs);
        }
    }
    // A client of kName opened as transport kind 14.
    QuorHandle& NewClient()
    {
        m_clients.push_back(NewHandle());
        QuorHandle& client = *m_clients.back();
        EXPECT_EQ(client.Open(14), 0);
        EXPECT_EQ(client.Brdg().SetNameForClient(kName), 0);
        return client;
    }
    // The probe answers the command neither at once nor when it is cancelled.
    void NeverAnswer(std::uint16_t code)
    {
        m_probe->SetScript(
            [code](const FakeProbe::Packet& p) -> std::optional<std::vector<FakeProbe::Frame>> {
                if (p.Code() == code) {
                    return std::vector<FakeProbe::Frame> {};
                }
                return std::nullopt;
            });
    }
    static std::unique_ptr<QuorHandle> NewHandle()
    {
        auto handle = std::make_unique<QuorHandle>();
        EXPECT_EQ(handle->Init(false), 0);
        return handle;
    }

    std::unique_ptr<FakeProbe> m_probe;
    std::unique_ptr<QuorHandle> m_server;
    std::vector<std::unique_ptr<QuorHandle>> m_clients;
};

TEST_F(BridgeTest, ClientWithoutQuorIdRunsItsCommandsUnderTheServersQuorId)
{
    StartServer();
    QuorHandle& client = NewClient();
    EXPECT_EQ(client.GetCurrentQuorId(), 0xFFFF);
    EXPECT_EQ(client.IsSelfReady(), 1);
    Command command(0x50, 0xBEEF);
    ASSERT_EQ(client.Type1(command.Words(), 4, 16), 0);
    EXPECT_EQ(Get16(command.bytes), 0);
    EXPECT_EQ(Get16(command.bytes + 2), 0xBEEF);
    const auto sent = m_probe->Sent();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().Code(), 0x50);
    EXPECT_EQ(sent.back().instance, m_server->InstanceId());
    EXPECT_EQ(sent.back().quorId, 1);
    EXPECT_EQ(client.Brdg().ChkAliveForClient(), 0);
}

TEST_F(BridgeTest, ClientsWithTheirOwnQuorIdsEachReceiveOnlyTheirOwnAnswers)
{
    StartServer();
    // 150 shares the answer events of QuorId 0 with nobody else here.
    const std::uint16_t ids[] = {5, 150};
    std::vector<std::future<int>> runs;
    for (std::uint16_t id : ids) {
        QuorHandle& client = NewClient();
        client.SelQuorId(id);
        runs.push_back(std::async(std::launch::async, [&client, id] {
            int wrong = 0;
            for (int i = 0; i < 40; ++i) {
                const auto parameter = static_cast<std::uint16_t>(id * 100 + i);
                Command command(0x50, parameter);
                if (client.Type1(command.Words(), 4, 16) != 0 ||
                    Get16(command.bytes + 2) != parameter) {
                    ++wrong;
                }
            }
            return wrong;
        }));
    }
    for (auto& run : runs) {
        ASSERT_EQ(run.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        EXPECT_EQ(run.get(), 0);
    }
    for (const auto& packet : m_probe->Sent()) {
        if (packet.Code() == 0x50) {
            EXPECT_TRUE(packet.quorId == 5 || packet.quorId == 150) << packet.quorId;
        }
    }
}

TEST_F(BridgeTest, WithoutAServerEveryRequestFails)
{
    auto handle = NewHandle();
    ASSERT_EQ(handle->Open(14), 0);
    EXPECT_EQ(handle->Brdg().SetNameForClient(kName), 0xFFFF);
    EXPECT_EQ(handle->Brdg().ChkAliveForClient(), 0xFFFF);
    EXPECT_EQ(handle->Brdg().CloseServer(kName), 0xFFFF);
    Command command(0x50);
    EXPECT_EQ(handle->Type1(command.Words(), 4, 16), 0xFFFF);
}

TEST_F(BridgeTest, OneServerPerNameAndANewOneAfterAClose)
{
    StartServer();
    QuorHandle& client = NewClient();
    auto second = NewHandle();
    EXPECT_EQ(second->Brdg().OpenServer(kName), 0xFFFF);
    EXPECT_EQ(second->Brdg().CloseServer(kName), 0);
    EXPECT_EQ(client.Brdg().ChkAliveForClient(), 0xFFFF);
    EXPECT_EQ(second->Brdg().OpenServer(kName), 0);
    EXPECT_EQ(client.Brdg().ChkAliveForClient(), 0);
}

TEST_F(BridgeTest, GateLeftOpenByAClientThatEndedIsLeftAtTheNextClientsGate)
{
    StartServer();
    QuorHandle& ended = NewClient();
    QuorHandle& next = NewClient();
    // A client thread that enters the gate and ends without leaving it.
    std::thread([&ended] { EXPECT_EQ(ended.Brdg().EnterGate(ended.InstanceId(), 0xFFFF), 0); })
        .join();
    Command bridged(0x50, 1);
    EXPECT_EQ(next.Type1(bridged.Words(), 4, 16), 0);
    // The server's own commands on its QuorId pass: no gate is left entered for the client.
    auto own = std::async(std::launch::async, [this] {
        Command command(0x50, 2);
        return m_server->Type1(command.Words(), 4, 16);
    });
    ASSERT_EQ(own.wait_for(kBound), std::future_status::ready);
    EXPECT_EQ(own.get(), 0);
}

TEST_F(BridgeTest, BogusAnswerLengthInTheRecordIsNotCopiedPastAPacket)
{
    ScriptedServer server(0xFFFF, false);
    QuorHandle& client = NewClient();
    std::vector<std::uint8_t> buffer(BridgeObjects::kPacketSpace + 64, 0);
    std::uint16_t len = 22;
    EXPECT_EQ(client.Brdg().Receive(client.InstanceId(), 0xFFFF, &len, buffer.data()), 0);
    EXPECT_EQ(len, BridgeObjects::kPacketSpace);
    EXPECT_EQ(buffer[BridgeObjects::kPacketSpace - 1], 0x5A);
    EXPECT_EQ(buffer[BridgeObjects::kPacketSpace], 0);
}

TEST_F(BridgeTest, AnswerThatTheServerCouldNotReceiveIsAFailure)
{
    ScriptedServer server(0, false);
    QuorHandle& client = NewClient();
    std::vector<std::uint8_t> buffer(BridgeObjects::kPacketSpace, 0);
    std::uint16_t len = 22;
    EXPECT_EQ(client.Brdg().Receive(client.InstanceId(), 0xFFFF, &len, buffer.data()), 0xFFFF);
}

TEST_F(BridgeTest, ServerThatEndsDuringAReceiveFailsTheWaitingClient)
{
    ScriptedServer server(0, true);
    QuorHandle& client = NewClient();
    std::vector<std::uint8_t> buffer(BridgeObjects::kPacketSpace, 0);
    auto receive = std::async(std::launch::async, [&] {
        std::uint16_t len = 22;
        return client.Brdg().Receive(client.InstanceId(), 0xFFFF, &len, buffer.data());
    });
    ASSERT_EQ(receive.wait_for(kBound), std::future_status::ready);
    EXPECT_EQ(receive.get(), 0xFFFF);
}

TEST_F(BridgeTest, CancelOfAClientEndsItsCommandOnTheServer)
{
    StartServer();
    QuorHandle& client = NewClient();
    auto hung = std::async(std::launch::async, [&client] {
        Command command(0x77);  // the probe holds it until cancelled
        return client.Type1(command.Words(), 2, 16);
    });
    for (int i = 0; i < 200 && m_probe->Sent().back().Code() != 0x77; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(m_probe->Sent().back().Code(), 0x77);
    EXPECT_EQ(client.Cancel(), 0);
    ASSERT_EQ(hung.wait_for(kBound), std::future_status::ready);
    EXPECT_EQ(hung.get(), 0xFFFD);
    const auto sent = m_probe->Sent();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().Code(), 0x89);
    EXPECT_EQ(sent.back().quorId, 1);
}

namespace {

// How a client's transaction on the server's QuorId ends before the client has its answer.
enum class Ending { kWithoutLeaving, kLeaving, kGivingUpItsReceive };

struct EndedCase {
    const char* name;
    Ending ending;
    std::uint16_t code;  // 0x50 is answered at once, 0x77 once it is cancelled
    bool serverNext;     // the server's own commands come next, not another client's
};

void PrintTo(const EndedCase& c, std::ostream* os) { *os << c.name; }

// The client's transaction as its handle makes it, cut short: its gate, its command, and
// then only what ending says.
void EndTransaction(QuorHandle& client, Ending ending, std::uint16_t code)
{
    const int instance = client.InstanceId();
    ASSERT_EQ(client.Brdg().EnterGate(instance, quordll::kNoQuorId), 0);
    Command command(code, 0xA5A5);
    ASSERT_EQ(client.Sender().Send(0, quordll::kNoQuorId, 4, command.bytes), 0);
    if (ending == Ending::kGivingUpItsReceive) {
        const WaitBound::Scope bound(WaitBound::After(std::chrono::milliseconds(200)));
        std::uint16_t len = 16;
        std::vector<std::uint8_t> answer(quordll::kPacketSize);
        EXPECT_NE(client.Brdg().Receive(instance, quordll::kNoQuorId, &len, answer.data()), 0);
    }
    if (ending != Ending::kWithoutLeaving) {
        EXPECT_EQ(client.Brdg().LeaveGate(instance, quordll::kNoQuorId), 0);
    }
}

}  // namespace

class BridgeEndedClientTest : public BridgeTest, public ::testing::WithParamInterface<EndedCase> {
};

// Every command that comes next on the server's QuorId gets its own answer, told by its
// parameter coming back.
TEST_P(BridgeEndedClientTest, NextCommandsGetOnlyTheirOwnAnswers)
{
    StartServer();
    QuorHandle& ended = NewClient();
    QuorHandle& next = GetParam().serverNext ? *m_server : NewClient();
    // On a thread of its own, which ends with it.
    auto ending = std::async(std::launch::async, [&ended] {
        EndTransaction(ended, GetParam().ending, GetParam().code);
    });
    ASSERT_EQ(ending.wait_for(kBound), std::future_status::ready);
    ending.get();
    if (!GetParam().serverNext) {
        // Whatever cancels the ended client's command makes its answer come: here the next
        // client, without a command of its own yet.
        EXPECT_EQ(next.Cancel(), 0);
    }
    auto run = std::async(std::launch::async, [&next] {
        std::string wrong;
        for (std::uint16_t parameter = 1; parameter <= 3; ++parameter) {
            Command command(0x50, parameter);
            const int result = next.Type1(command.Words(), 4, 16);
            if (result != 0 || Get16(command.bytes + 2) != parameter) {
                wrong += " command " + std::to_string(parameter) + ": " +
                         std::to_string(result) + "/" + std::to_string(Get16(command.bytes + 2));
            }
        }
        return wrong;
    });
    ASSERT_EQ(run.wait_for(kBound), std::future_status::ready);
    EXPECT_EQ(run.get(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Endings, BridgeEndedClientTest,
    ::testing::Values(
        EndedCase {"AnsweredWithoutLeaving", Ending::kWithoutLeaving, 0x50, false},
        EndedCase {"HeldWithoutLeaving", Ending::kWithoutLeaving, 0x77, false},
        EndedCase {"AnsweredLeaving", Ending::kLeaving, 0x50, false},
        EndedCase {"HeldLeaving", Ending::kLeaving, 0x77, false},
        EndedCase {"HeldGivingUpItsReceive", Ending::kGivingUpItsReceive, 0x77, false},
        EndedCase {"AnsweredLeavingThenServer", Ending::kLeaving, 0x50, true},
        EndedCase {"HeldLeavingThenServer", Ending::kLeaving, 0x77, true},
        EndedCase {"HeldGivingUpItsReceiveThenServer", Ending::kGivingUpItsReceive, 0x77, true}),
    [](const ::testing::TestParamInfo<EndedCase>& info) { return std::string(info.param.name); });

// A reset awaits no answer: nothing is owed for it, and the next command is served at once.
TEST_F(BridgeTest, ResetOfAClientOwesNoAnswer)
{
    StartServer(200);
    QuorHandle& client = NewClient();
    EXPECT_EQ(client.Reset(), 0);
    Command command(0x50, 7);
    EXPECT_EQ(client.Type1(command.Words(), 4, 16), 0);
    EXPECT_EQ(Get16(command.bytes + 2), 7);
}

// The probe answers neither the command of a client that ended nor its cancel: the next
// client's commands are refused, not sent, until that answer has come, and served again once
// it came.
TEST_F(BridgeTest, AnswerOwedToAnEndedClientThatDoesNotComeRefusesTheNextClientUntilItCame)
{
    StartServer(200);
    NeverAnswer(0x66);
    QuorHandle& ended = NewClient();
    QuorHandle& next = NewClient();
    std::thread([&ended] { EndTransaction(ended, Ending::kLeaving, 0x66); }).join();

    Command refused(0x50, 1);
    EXPECT_EQ(next.Type1(refused.Words(), 4, 16), quordll::kSendFailed);
    for (const auto& packet : m_probe->Sent()) {
        EXPECT_NE(packet.Code(), 0x50) << "a refused command went to the probe";
    }
    // The late answer comes.
    auto late = FakeProbe::Status(0);
    Put16(late.data() + 2, 0xA5A5);
    m_probe->Queue(FakeProbe::Answer(m_server->InstanceId(), 1, {late}));
    Command served(0x50, 2);
    EXPECT_EQ(next.Type1(served.Words(), 4, 16), 0);
    EXPECT_EQ(Get16(served.bytes + 2), 2);
}

// A receive the server gave up on (no answer within the server's answer time-out) reaches the
// client as a failure, never as an answer of zeros.
TEST_F(BridgeTest, ReceiveThatTheServerGaveUpIsAFailureAtTheClient)
{
    StartServer(200);
    NeverAnswer(0x66);
    QuorHandle& client = NewClient();
    Command command(0x66, 0xA5A5);
    EXPECT_EQ(client.Type1(command.Words(), 4, 16), quordll::kFailure);
}

TEST_F(BridgeTest, PostedServerRequestStartsAServerAtTheNextOpen)
{
    auto poster = NewHandle();
    ASSERT_EQ(poster->ReqBrdg(QuorHandle::kServerRequest, QuorHandle::kServerName, kName), 0);
    m_server = NewHandle();
    ASSERT_EQ(m_server->Open(-1), 0);
    ASSERT_EQ(poster->ClrReqBrdg(QuorHandle::kServerRequest, QuorHandle::kServerName, kName), 0);
    QuorHandle& client = NewClient();
    EXPECT_EQ(client.Brdg().ChkAliveForClient(), 0);
}

TEST_F(BridgeTest, ServerWithoutAQuorIdYetIsAskedAgainAtTheNextRequest)
{
    m_server = NewHandle();
    ASSERT_EQ(m_server->Open(-1), 0);
    ASSERT_EQ(m_server->Brdg().OpenServer(kName), 0);
    QuorHandle& client = NewClient();
    Command early(0x50, 1);
    EXPECT_NE(client.Type1(early.Words(), 4, 16), 0);  // the server has no transport yet
    ASSERT_EQ(m_server->Sel(12), 0);
    ASSERT_TRUE(m_server->Handshk().SelConnectNo(0, m_server->InstanceId()));
    int id = 0;
    ASSERT_EQ(m_server->AcreQuorId(&id), 0);
    Command command(0x50, 2);
    EXPECT_EQ(client.Type1(command.Words(), 4, 16), 0);
    EXPECT_EQ(m_probe->Sent().back().quorId, id);
}

// A client killed while the server received its answer, whose pid another process got since,
// is not waited for: the next client is served. Pids are steered in a pid namespace of the
// test's own. The server, with its threads, runs in a process of its own: the clients are
// forked from one without threads, which leaves them no lock held by a thread they lack.
TEST(BridgeIdentityTest, ClientWhosePidWasReusedHoldsUpNoOtherClient)
{
    const std::string ns = std::string(std::getenv("KELMORA_QUORDLL_NAMESPACE")) + ".pidns";
    const NamespaceRun run = RunInPidNamespace(
        [&] {
            setenv("KELMORA_QUORDLL_NAMESPACE", ns.c_str(), 1);
            int held[2];   // a byte once the probe holds the killed client's command
            int ready[2];  // a byte once the server serves
            if (pipe(held) != 0 || pipe(ready) != 0) {
                return 2;
            }
            const pid_t serverProcess = fork();
            if (serverProcess == 0) {
                close(held[0]);
                close(ready[0]);
                FakeProbe probe;
                probe.SetScript(
                    [&](const FakeProbe::Packet& p) -> std::optional<std::vector<FakeProbe::Frame>> {
                        if (p.Code() == 0x77) {
                            (void)!write(held[1], "h", 1);
                        }
                        return std::nullopt;
                    });
                QuorHandle server;
                int id = 0;
                if (server.Init(false) != 0 || server.Open(-1) != 0 || server.Sel(12) != 0 ||
                    !server.Handshk().SelConnectNo(0, server.InstanceId()) ||
                    server.AcreQuorId(&id) != 0 || server.Brdg().OpenServer(kName) != 0) {
                    _exit(2);
                }
                (void)!write(ready[1], "r", 1);
                for (;;) {
                    pause();  // until the namespace ends
                }
            }
            close(held[1]);
            close(ready[1]);
            char byte = 0;
            if (serverProcess < 0 || read(ready[0], &byte, 1) != 1) {
                return 2;
            }
            // The killed client's command reached the probe through the server.
            auto reached = [&] {
                pollfd fd {held[0], POLLIN, 0};
                return poll(&fd, 1, 0) == 1;
            };
            auto client = [] {
                QuorHandle handle;
                if (handle.Init(false) != 0 || handle.Open(14) != 0 ||
                    handle.Brdg().SetNameForClient(kName) != 0) {
                    return 1;
                }
                // Ends while it waits for the answer to a command the probe holds until it
                // is cancelled.
                std::thread([&handle] {
                    Command command(0x77);
                    handle.Type1(command.Words(), 2, 16);
                }).detach();
                for (int i = 0; i < 500 && handle.Rcvans().GetState() == 0; ++i) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                _exit(0);
                return 0;
            };
            // The next client cancels the command on the server's QuorId: the server's receive
            // for the killed client ends, and the answer is the killed client's to take.
            auto next = [&] {
                if (!reached()) {
                    return 3;
                }
                QuorHandle handle;
                if (handle.Init(false) != 0 || handle.Open(14) != 0 ||
                    handle.Brdg().SetNameForClient(kName) != 0) {
                    return 1;
                }
                handle.Cancel();
                Command command(0x50, 0xBEEF);
                return handle.Type1(command.Words(), 4, 16) == 0 &&
                               Get16(command.bytes + 2) == 0xBEEF
                           ? 0
                           : 1;
            };
            return CheckAfterPidReuse(client, next, kBound, reached);
        },
        std::chrono::seconds(30));
    TestShmNamespace::RemoveObjectsOf(ns);
    if (!run.made) {
        GTEST_SKIP() << "no pid namespace can be made here: " << run.why;
    }
    if (run.exitCode == kPidNotReused) {
        GTEST_SKIP() << "the client's pid could not be given to another process";
    }
    EXPECT_EQ(run.exitCode, 0) << "the server waited for a process that got the client's pid";
}
