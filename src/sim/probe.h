#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "sim/firmware.h"
#include "sim/probe_config.h"

// One command or event the probe received, as the trace of a test reads it.
struct TraceRecord {
    // CreditExceeded: a pipelined (kind 1) command came while as many answers of its QuorId
    // were unread as the credit allows (credit - 1); the command is still served.
    enum Event { Command, Mode, ProtocolError, CreditExceeded };
    Event event = Command;
    double timeMs = 0;       // since the probe was made
    int connection = 0;
    int pid = 0;             // of the connected process, 0 when unknown (network)
    std::uint8_t instance = 0;
    std::uint16_t quorId = 0;
    std::uint16_t packetKind = 0;
    std::uint16_t word = 0;  // command word
    std::uint32_t sub = 0;   // 0x5F sub-command, 0x8C sub-code, 0xFE sub-command
    std::uint32_t length = 0;        // command data length
    std::uint32_t answerLength = 0;  // answer piece length, 0 when none
    std::uint16_t status = 0;        // answer status
    int mode = 0, value = 0;         // SetMode calls
};

// A transport fault or an altered answer, applied to the commands it matches.
struct FaultRule {
    enum Action {
        Drop,     // no answer
        Delay,    // answer after delayMs
        Corrupt,  // flip the byte at corruptOffset of the answer piece (-1: the last)
        Status,   // answer status replaced by status
        Hold,     // answer withheld until 0x89 for its QuorId, then the cancel status
        Never,    // answer withheld even after 0x89
        Close,    // the sender's connection closed, no answer
        Interim,  // interimCount status-3 pieces every delayMs before the answer
        Join,     // kept until the QuorId's next answer, then both sent as one packet
        Header,   // answer header fields replaced (a value of -1 keeps the field)
    };
    Action action = Drop;
    int word = -1;          // command word to match, -1 any
    std::int64_t sub = -1;  // sub-command / sub-code to match, -1 any
    int delayMs = 0;
    std::uint16_t status = 0;
    int corruptOffset = -1;
    int interimCount = 1;
    // A command's interim pieces are queued with its answer when it comes, under the probe's
    // lock: at most this many, each up to delayMs apart.
    static constexpr int kMaxInterimCount = 1000;
    int answerInstance = -1, answerQuorId = -1, answerR = -1, answerL = -1;  // Header
    int skip = 0;    // matching commands let through before the rule applies
    int count = 1;   // commands the rule applies to, -1 without end
};

// A simulated probe as its transports see it: commands in, answers out through one answer
// queue. With one in-pipe (the default for USB and HID) any connection's read takes the next
// answer, whoever sent the command. Thread-safe.
class SimProbe {
public:
    SimProbe(ProbeConfig config, std::shared_ptr<IJtagTarget> board);
    ~SimProbe();

    const ProbeConfig& Config() const { return m_config; }

    // Connections of the transports.
    int Attach(int pid);
    void Detach(int connection);
    // False when a fault closes the sender's connection.
    bool Write(int connection, std::span<const std::uint8_t> packet);
    // The next answer packet for this connection (cut to space), empty when none came
    // within waitMs; false when the connection was closed. As a bus cancels the transfers of
    // a process that went away, a read whose reader is gone (readerGone true) takes no answer
    // of another connection: it is looked at before such an answer is given.
    bool Read(int connection, std::size_t space, int waitMs, std::vector<std::uint8_t>& out,
              const std::function<bool()>& readerGone = {});
    // Puts the answer the connection's last Read took back at the head of the queue, for a
    // reader that went away before the answer reached it.
    void Unread(int connection, std::vector<std::uint8_t> packet);
    bool SetMode(int connection, int mode, int value);
    // Ends every wait of the probe (reads and reservations); the connections then fail.
    void Disconnect(int connection);

    // Control.
    // At most kMaxFaultRules rules at once: one more is refused (std::length_error).
    static constexpr std::size_t kMaxFaultRules = 256;
    void AddFault(const FaultRule& rule);
    void ClearFaults();
    // Answers of the QuorId still delayed or withheld go out at once, as they are; returns
    // how many.
    int Release(std::uint16_t quorId);
    // The newest records (at most 100000, so that a long run does not grow without end).
    std::vector<TraceRecord> Trace() const;
    void ClearTrace();
    std::vector<Transfer> Transfers() const;
    int ProgramState() const;
    std::uint32_t TckHz() const;
    // Runs f on the board while no command runs (f gets null without a board).
    void WithBoard(const std::function<void(IJtagTarget*)>& f);
    // Runs f on the firmware while no command runs.
    void WithFirmware(const std::function<void(Firmware&)>& f);
    // Called, while a command runs, when it asks for a reboot: with the time the probe stays
    // away from its bus, -1 when it does not come back.
    void SetRebootHook(std::function<void(int downMs)> hook);
    // Power-up: QuorIds, programs, queued answers and reservations gone.
    void PowerUp();

private:
    struct Pending {
        std::vector<std::uint8_t> packet;
        std::uint16_t quorId = 0;
        int connection = 0;
        std::chrono::steady_clock::time_point ready;
        bool held = false, cancellable = false;
        bool waitsForNext = false;  // a Join answer not yet joined
    };
    struct Connection {
        int id = 0, pid = 0;
        bool closed = false;
        int reservations = 0;
    };

    Connection* Find(int connection);
    void Record(TraceRecord record);
    FaultRule* MatchFault(std::uint16_t word, std::uint32_t sub);
    void Queue(Pending pending);
    void Cancel(std::uint16_t quorId);
    double NowMs() const;
    // With the lock held: the state changed; wakes the waiting reads.
    void Changed();
    // Waits for a change, or until `until`: until spinEnd by looking without the lock, then
    // asleep. A spin given up early on a busy machine moves spinEnd to then (SpinUntil).
    void WaitForChange(std::unique_lock<std::mutex>& lock,
                       std::chrono::steady_clock::time_point until,
                       std::chrono::steady_clock::time_point& spinEnd);

    const ProbeConfig m_config;
    const std::chrono::steady_clock::time_point m_start;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::atomic<std::uint64_t> m_changes{0};  // counts Changed(), so a spin sees one
    Firmware m_firmware;
    std::list<Pending> m_answers;
    std::map<int, Pending> m_lastTaken;  // by reading connection, without the packet
    std::list<Connection> m_connections;
    int m_nextConnection = 1;
    int m_reservedBy = 0;
    std::deque<std::uint64_t> m_readers;  // tickets of the reads waiting, oldest first
    std::uint64_t m_nextTicket = 0;
    std::vector<FaultRule> m_faults;
    std::deque<TraceRecord> m_trace;  // the newest kTraceLimit records
};
