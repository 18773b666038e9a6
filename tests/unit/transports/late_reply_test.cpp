// A read reply that comes after its read gave up is taken by the link's next read, or
// collected by its next request: delivered when taken soon, dropped when taken more than
// kStaleReplyMs after the read went out (its reader sat idle or was stopped meanwhile, and the
// answer it carries may name an instance somebody else has taken since), unless it answers an
// instance the link wrote commands for.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "transports/bus.h"
#include "transports/probe_link.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A probe socket in a folder of its own, whose side the test plays by hand.
class FakeBusProbe {
public:
    FakeBusProbe() : m_path(m_dir / probebus::SocketName(probebus::kUsb, 0, "LATE1"))
    {
        m_listen = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, m_path.c_str(), sizeof address.sun_path - 1);
        if (bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(m_listen, 1) != 0) {
            ADD_FAILURE() << "no probe socket at " << m_path << ": " << std::strerror(errno);
        }
    }
    ~FakeBusProbe()
    {
        for (const int fd : {m_connection, m_listen}) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }

    const std::filesystem::path& Path() const { return m_path; }
    // The link's connection, once it connected.
    bool Accept()
    {
        m_connection = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        return m_connection >= 0;
    }
    // The operation of the next request the link sent, 0 when none came within waitMs.
    std::uint8_t NextRequest(int waitMs = 0)
    {
        pollfd p {m_connection, POLLIN, 0};
        std::uint8_t request[probebus::kMaxMessage];
        if (poll(&p, 1, waitMs) != 1 || recv(m_connection, request, sizeof request, 0) < 1) {
            return 0;
        }
        return request[0];
    }
    void Reply(std::uint8_t op, const Bytes& body)
    {
        Bytes message {op};
        message.insert(message.end(), body.begin(), body.end());
        ASSERT_EQ(send(m_connection, message.data(), message.size(), 0),
                  static_cast<ssize_t>(message.size()));
    }

private:
    TempDir m_dir;
    std::filesystem::path m_path;
    int m_listen = -1;
    int m_connection = -1;
};

// What one read of the link gave: nullopt when it failed.
std::optional<Bytes> Read(probebus::ProbeLink& link)
{
    Bytes buf(probebus::kMaxPacket);
    std::uint16_t length = static_cast<std::uint16_t>(buf.size());
    if (!link.Read(buf.data(), &length, probebus::kPollMs)) {
        return std::nullopt;
    }
    buf.resize(length);
    return buf;
}

Bytes Packet(std::uint8_t fill) { return Bytes(16, fill); }

struct Case {
    const char* name;
    bool collectedByRequest;  // an Info request collects the owed reply before the read
    bool late;                // the read comes past kStaleReplyMs after the read that gave up
    bool own;                 // the reply answers the instance of a command the link wrote
};

// One link on its fake probe, through a case: a read that gives up before the probe replies,
// the reply, the request that may collect it; then (Finish) the read that takes it, and a
// fresh read to show the link is in step with the probe.
struct LinkRun {
    explicit LinkRun(const Case& c) : c(c) {}
    void Start()
    {
        ASSERT_TRUE(link.OpenUnix(probe.Path()));
        ASSERT_TRUE(probe.Accept());
        const Bytes command = Packet(c.own ? 0xA1 : 0xC3);
        ASSERT_TRUE(link.Write(command.data(), command.size()));
        ASSERT_EQ(probe.NextRequest(1000), probebus::kOpWrite);
        EXPECT_EQ(Read(link), Bytes {}) << "the probe did not reply yet";
        ASSERT_EQ(probe.NextRequest(1000), probebus::kOpRead);
        probe.Reply(probebus::kOpRead, Packet(0xA1));
        if (c.collectedByRequest) {
            probe.Reply(probebus::kOpInfo, {0x01, 0xD0, 0, 0, 0x40, 0, 0, 'L', 'A', 'T', 'E'});
            probebus::ProbeInfo info;
            EXPECT_TRUE(link.Info(info));
            EXPECT_EQ(info.serial, "LATE");
            EXPECT_EQ(probe.NextRequest(), probebus::kOpInfo);
        }
    }
    void Finish()
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Read(link), c.late && !c.own ? Bytes {} : Packet(0xA1));
        EXPECT_EQ(probe.NextRequest(), 0) << "the read asked again instead of taking the reply";
        EXPECT_EQ(Read(link), Bytes {});
        ASSERT_EQ(probe.NextRequest(1000), probebus::kOpRead) << "no fresh read went out";
        probe.Reply(probebus::kOpRead, Packet(0xB2));
        EXPECT_EQ(Read(link), Packet(0xB2));
    }

    Case c;
    FakeBusProbe probe;
    probebus::ProbeLink link;
};

}  // namespace

TEST(LateReplyTest, OwedReplyIsDeliveredWhenTakenSoonAndDroppedOnceStale)
{
    const Case cases[] = {
        {"taken by the next read, soon", false, false, false},
        {"collected by a request, read soon", true, false, false},
        {"taken by the next read, past the bound", false, true, false},
        {"collected by a request, read past the bound", true, true, false},
        {"its own answer, taken by the next read past the bound", false, true, true},
        {"its own answer, collected by a request, read past the bound", true, true, true},
    };
    // The late cases wait out the bound together.
    std::vector<std::unique_ptr<LinkRun>> late;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = std::make_unique<LinkRun>(c);
        run->Start();
        if (c.late) {
            late.push_back(std::move(run));
        } else {
            run->Finish();
        }
    }
    std::this_thread::sleep_for(
        std::chrono::milliseconds(probebus::ProbeLink::kStaleReplyMs + 200));
    for (const auto& run : late) {
        run->Finish();
    }
}
