/*
 * Stands in for the probe's USB library inside the test process: the loader hooks give out plain
 * functions that forward to the live FakeProbe. A packet that is sent gets recorded and answered
 * by the test's script or, failing that, by built-in answers; the answer frames queue up until a
 * receiving thread takes them. One mutex guards this state, and a condition variable wakes the
 * receivers. The remaining helpers give a test its own namespace of shared areas and put the table
 * of owners into a chosen state.
 */
#include "fake_probe.h"

#include <algorithm>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/ipc/ipc_folder.h"
#include "base/ipc/ipc_name.h"
#include "probe_interface/layout.h"
#include "probe_interface/quorid_owners.h"

using quordll::Get16;
using quordll::Put16;

namespace {

// The library's functions carry no context argument, so they find the probe here. There is one
// slot, so one FakeProbe at a time, and it must outlive the calls.
FakeProbe* g_probe = nullptr;
// Only its address matters, as a library handle that is not null.
int g_usbToken;

int InitOk() { return 1; }
int SetTimeOutMs(int) { return 1; }
int SndToEcp(int len, const std::uint8_t* packet) { return g_probe->Send(len, packet); }
int RcvFromEcp(std::uint16_t* len, std::uint8_t* buf) { return g_probe->Receive(len, buf); }
int GetConnectNo() { return 0; }
// With devices at 2, n = 0 and 1 give 0xD001 and 0xD002, and n = 2 gives 0.
std::uint32_t GetProductId(int n) { return n < g_probe->devices ? 0xD001u + n : 0; }
int SetModeFn(int mode, int value) { return g_probe->SetMode(mode, value); }
int TwoInts(int, int) { return 1; }
int PipeSize() { return 64; }
int OneInt(int) { return 1; }

}  // namespace

void UseTestNamespace()
{
    // The pid keeps test processes that run side by side apart; forked children inherit the value
    // and so share their parent's areas.
    setenv("KELMORA_QUORDLL_NAMESPACE", ("unit" + std::to_string(getpid())).c_str(), 1);
}

OwnersTableHolder::OwnersTableHolder()
{
    int fds[2];
    if (pipe(fds) != 0) {
        return;
    }
    m_pid = fork();
    if (m_pid == 0) {
        quordll::QuorIdOwners owners;
        owners.Attach();
        owners.WithTableLocked([&] {
            // Written from inside the lock, so the constructor's read returns only once the lock
            // is held.
            char c = 1;
            (void)!write(fds[1], &c, 1);
            // Never leaves the callback, which keeps the lock taken until the destructor's
            // SIGKILL.
            pause();
        });
        _exit(0);
    }
    char c = 0;
    m_holding = m_pid > 0 && read(fds[0], &c, 1) == 1;
    close(fds[0]);
    close(fds[1]);
}

OwnersTableHolder::~OwnersTableHolder()
{
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
}

// Resets the records in place; the table's lock, layout and boot id stay as they are.
void ForgetAllQuorIdRecords()
{
    quordll::SharedArea area;
    if (area.Map("Quordll_Quor_QuorIdOwners", sizeof(quordll::QuorIdOwnerTable), 0, nullptr,
                 quordll::SharedArea::Lifetime::kKept)) {
        auto* table = reinterpret_cast<quordll::QuorIdOwnerTable*>(area.Base());
        std::fill(std::begin(table->records), std::end(table->records),
                  quordll::QuorIdOwnerTable::Record {});
    }
}

OwnTestAreas::OwnTestAreas(const std::string& name)
{
    if (const char* ns = std::getenv("KELMORA_QUORDLL_NAMESPACE")) {
        m_previous = ns;
    }
    setenv("KELMORA_QUORDLL_NAMESPACE", (name + std::to_string(getpid())).c_str(), 1);
}

OwnTestAreas::~OwnTestAreas()
{
    // Unlinked before the namespace is put back, while the environment still names this object's
    // own areas.
    for (const char* area : {"Quordll_Quor_SharedInfo", "Quordll_Quor_QuorIdOwners",
                             "Quordll_Rcvans_SharedInfo", "Quordll_Tamrik_SharedInfo",
                             "Quordll_Handshk_SharedInfo", "Quordll_Peep_SharedInfo"}) {
        UnlinkObject(IpcName(SharedObjectName(area)));
    }
    setenv("KELMORA_QUORDLL_NAMESPACE", m_previous.c_str(), 1);
}

FakeProbe::FakeProbe()
{
    g_probe = this;
    // Set after g_probe, so that a function handed out by the loader already has a probe behind
    // it; the destructor goes the other way round.
    quordll::SetLibraryLoaderForTesting(this);
}

FakeProbe::~FakeProbe()
{
    quordll::SetLibraryLoaderForTesting(nullptr);
    g_probe = nullptr;
}

void* FakeProbe::Open(const char* fileName)
{
    return std::strcmp(fileName, "libquorusb.so") == 0 ? &g_usbToken : nullptr;
}

// A name not listed resolves to InitOk, so no lookup fails.
void* FakeProbe::Symbol(void*, const char* name)
{
    const std::string n = name;
    if (n == "QUORUSB_SndToEcp") return reinterpret_cast<void*>(&SndToEcp);
    if (n == "QUORUSB_RcvFromEcp") return reinterpret_cast<void*>(&RcvFromEcp);
    if (n == "QUORUSB_SetTimeOutMs" || n == "QUORUSB_SelConnectNo")
        return reinterpret_cast<void*>(n == "QUORUSB_SetTimeOutMs" ? &SetTimeOutMs : &OneInt);
    if (n == "QUORUSB_GetConnectNo") return reinterpret_cast<void*>(&GetConnectNo);
    if (n == "QUORUSB_GetProductId") return reinterpret_cast<void*>(&GetProductId);
    if (n == "QUORUSB_SetMode") return reinterpret_cast<void*>(&SetModeFn);
    if (n == "QUORUSB_SetPipeInOut") return reinterpret_cast<void*>(&TwoInts);
    if (n == "QUORUSB_GetOutPipeMaxPacketSize") return reinterpret_cast<void*>(&PipeSize);
    return reinterpret_cast<void*>(&InitOk);
}

// Builds a 14-byte header and the pieces; each piece after the first is preceded by its own
// length, low byte first. Pieces of 4 and 16 bytes give 4 at offset 12, a count of 4 + 4 + 2 + 16
// = 26 at offset 8, and a frame of 36 bytes.
FakeProbe::Frame FakeProbe::Answer(int instance, std::uint16_t quorId,
                                   const std::vector<std::vector<std::uint8_t>>& pieces)
{
    Frame frame(14, 0);
    frame[2] = static_cast<std::uint8_t>(instance);
    Put16(&frame[10], quorId);
    Put16(&frame[12], static_cast<std::uint16_t>(pieces.empty() ? 0 : pieces[0].size()));
    // The count runs from offset 10, so it starts with the 4 header bytes there.
    int r = 4;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) {
            frame.push_back(static_cast<std::uint8_t>(pieces[i].size()));
            frame.push_back(static_cast<std::uint8_t>(pieces[i].size() >> 8));
            r += 2;
        }
        frame.insert(frame.end(), pieces[i].begin(), pieces[i].end());
        r += static_cast<int>(pieces[i].size());
    }
    Put16(&frame[8], static_cast<std::uint16_t>(r));
    return frame;
}

// The rest of the piece is zero; length must be at least 2 to hold the status.
std::vector<std::uint8_t> FakeProbe::Status(std::uint16_t status, int length)
{
    std::vector<std::uint8_t> piece(static_cast<std::size_t>(length), 0);
    Put16(piece.data(), status);
    return piece;
}

// A null script brings back the built-in answers. Scripts run with m_mutex held, so they must not
// call Queue, Sent or another method that locks it.
void FakeProbe::SetScript(Script script)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_script = std::move(script);
}

// Delivers a frame that no packet asked for.
void FakeProbe::Queue(Frame frame)
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_answers.push_back(std::move(frame));
    }
    m_cv.notify_all();
}

std::vector<FakeProbe::Packet> FakeProbe::Sent()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_sent;
}

std::vector<std::pair<int, int>> FakeProbe::Modes()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_modes;
}

int FakeProbe::SetMode(int mode, int value)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_modes.emplace_back(mode, value);
    return 1;
}

// Called with m_mutex held, since it changes m_hung and m_nextQuorId.
std::vector<FakeProbe::Frame> FakeProbe::DefaultAnswers(const Packet& p)
{
    switch (p.Code()) {
    case 0x8A: {
        auto piece = Status(0, 4);
        Put16(&piece[2], m_nextQuorId++);
        return {Answer(p.instance, p.quorId, {piece})};
    }
    case 0x8C: {
        auto piece = Status(0, 70);
        Put16(&piece[52], static_cast<std::uint16_t>(credit));
        return {Answer(p.instance, p.quorId, {piece})};
    }
    case 0x88:
    case 0x8B:
        return {};
    case 0x77:  // hangs until cancelled
        m_hung = p;
        return {};
    case 0x89:
        if (m_hung) {
            // Copied before the reset destroys it: the cancel is answered under the hung command's
            // instance and id, not its own.
            const Packet hung = *m_hung;
            m_hung.reset();
            return {Answer(hung.instance, hung.quorId, {Status(cancelStatus)})};
        }
        return {};
    default: {
        // Echo: status 0, then the command's parameters.
        std::vector<std::uint8_t> piece = p.data;
        // A 4-byte command is answered with 16 bytes, a 20-byte one with 20; the padding also
        // makes room for the status when there was no data.
        if (piece.size() < 16) {
            piece.resize(16, 0);
        }
        Put16(piece.data(), 0);
        return {Answer(p.instance, p.quorId, {piece})};
    }
    }
}

int FakeProbe::Send(int len, const std::uint8_t* packet)
{
    if (len < 14) {
        return 0;
    }
    Packet p;
    p.instance = packet[2];
    p.kind = Get16(packet + 8);
    p.quorId = Get16(packet + 10);
    p.data.assign(packet + 14, packet + 14 + Get16(packet + 12));
    std::vector<Frame> frames;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // Recorded before sendFails is asked, so Sent() lists failed sends too.
        m_sent.push_back(p);
        if (sendFails && sendFails(p)) {
            return 0;
        }
        std::optional<std::vector<Frame>> scripted;
        if (m_script) {
            scripted = m_script(p);
        }
        // A script's nullopt falls back to the built-in answers, while an empty vector means no
        // answer at all.
        frames = scripted ? *scripted : DefaultAnswers(p);
        for (auto& frame : frames) {
            m_answers.push_back(std::move(frame));
        }
    }
    m_cv.notify_all();
    return 1;
}

// Threads that have called Receive, each once, in the order of their first call.
std::vector<std::thread::id> FakeProbe::Readers()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_readers;
}

int FakeProbe::Receive(std::uint16_t* len, std::uint8_t* buf)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (std::find(m_readers.begin(), m_readers.end(), std::this_thread::get_id()) ==
        m_readers.end()) {
        m_readers.push_back(std::this_thread::get_id());
    }
    // A timeout is no failure: it returns 1 with a length of 0.
    if (!m_cv.wait_for(lock, std::chrono::milliseconds(5), [this] { return !m_answers.empty(); })) {
        *len = 0;
        return 1;
    }
    Frame frame = std::move(m_answers.front());
    m_answers.pop_front();
    // On entry len is the room in buf; a longer frame is cut to it and its rest dropped.
    const std::size_t n = std::min<std::size_t>(*len, frame.size());
    std::memcpy(buf, frame.data(), n);
    *len = static_cast<std::uint16_t>(n);
    return 1;
}
