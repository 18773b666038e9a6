#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "probe_interface/library_loader.h"

// An in-process USB probe behind the transport interface, for the unit tests: it parses the
// framed commands quordll sends and queues answers, which any reader takes (one in-pipe).
class FakeProbe : public quordll::LibraryLoader {
public:
    struct Packet {
        int instance = 0;
        int kind = 0;
        std::uint16_t quorId = 0;
        std::vector<std::uint8_t> data;
        std::uint16_t Code() const { return data.size() >= 2 ? data[0] | (data[1] << 8) : 0; }
    };
    using Frame = std::vector<std::uint8_t>;
    // A test's own answers: frames to queue, or nothing to fall back to the default answers.
    using Script = std::function<std::optional<std::vector<Frame>>(const Packet&)>;

    FakeProbe();
    ~FakeProbe() override;

    void* Open(const char* fileName) override;
    void* Symbol(void* module, const char* name) override;
    void Close(void*) override {}

    // An answer frame for (instance, QuorId) with the given pieces.
    static Frame Answer(int instance, std::uint16_t quorId,
                        const std::vector<std::vector<std::uint8_t>>& pieces);
    static std::vector<std::uint8_t> Status(std::uint16_t status, int length = 16);

    void SetScript(Script script);
    void Queue(Frame frame);
    std::vector<Packet> Sent();
    std::vector<std::pair<int, int>> Modes();
    // The threads that read the transport, each once, in the order of their first read.
    std::vector<std::thread::id> Readers();
    // Answers held back by the "hang" command (0x77) until 0x89 cancels them.
    int devices = 2;
    int credit = 4;
    std::uint16_t cancelStatus = 0xFFFD;
    // A send it makes fail (the packet is noted as sent all the same): none when not set.
    std::function<bool(const Packet&)> sendFails;

    // Transport entry points (C functions bound by name).
    int Send(int len, const std::uint8_t* packet);
    int Receive(std::uint16_t* len, std::uint8_t* buf);
    int SetMode(int mode, int value);

private:
    std::vector<Frame> DefaultAnswers(const Packet& packet);

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<Frame> m_answers;
    std::vector<Packet> m_sent;
    std::vector<std::pair<int, int>> m_modes;
    std::vector<std::thread::id> m_readers;
    Script m_script;
    std::uint16_t m_nextQuorId = 1;
    std::optional<Packet> m_hung;
};

// Keeps the library's shared areas of one test program apart from every other program's.
void UseTestNamespace();

// Another process that holds the owners' table locked while this lives.
class OwnersTableHolder {
public:
    OwnersTableHolder();
    ~OwnersTableHolder();
    OwnersTableHolder(const OwnersTableHolder&) = delete;
    OwnersTableHolder& operator=(const OwnersTableHolder&) = delete;
    // 0 when the table could not be taken.
    pid_t Pid() const { return m_holding ? m_pid : 0; }

private:
    pid_t m_pid = -1;
    bool m_holding = false;
};

// A fresh probe for the owners' table: the records of earlier tests' handles, which name
// ids of the probe they used, go.
void ForgetAllQuorIdRecords();

// The library's shared areas of one test of its own, removed at its end: for a test that
// leaves instance ids held back by ended owners, which would shut later tests out of slots.
class OwnTestAreas {
public:
    explicit OwnTestAreas(const std::string& name);
    ~OwnTestAreas();
    OwnTestAreas(const OwnTestAreas&) = delete;
    OwnTestAreas& operator=(const OwnTestAreas&) = delete;

private:
    std::string m_previous;
};
