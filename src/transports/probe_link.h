#pragma once

#include <atomic>
#include <bitset>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "transports/message_socket.h"
#include "transports/reservation_queue.h"
#include "transports/wait_fit.h"

namespace probebus {

struct ProbeInfo {
    std::uint32_t productId = 0;
    std::uint16_t outPipeSize = 0;
    bool sharedReservation = false;
    std::string serial;
};

// A transport's connection to one simulated probe (the bus messages of bus.h). Write may run
// on one thread while another waits in Read; requests with a reply take turns.
//
// A child forked without exec must not use its parent's connections: the links of the parent
// are let go of in the child (their descriptors closed, the connections left to the parent)
// and ForkGeneration() counts up, so that a stand-in makes its objects anew.
class ProbeLink {
public:
    // A read reply that comes this long after its 'R' went out is not delivered unless its
    // answer names an instance this link wrote commands for: its reader was stopped or sat
    // idle between commands meanwhile, and with one in-pipe it may carry another process's
    // answer whose owner gave up. It must stay well below the 10 s for which the probe
    // library holds an ended owner's instance id back: past that a newcomer may have the same
    // instance id and QuorId and would take the stale answer as its own.
    static constexpr int kStaleReplyMs = 5000;

    ProbeLink();
    ~ProbeLink();
    ProbeLink(const ProbeLink&) = delete;
    ProbeLink& operator=(const ProbeLink&) = delete;

    // False also when the probe's lock file cannot be opened or made: Problem() says why.
    bool OpenUnix(const std::filesystem::path& path);
    // Why the last OpenUnix failed at the probe's lock file; empty when it did not.
    std::string Problem();
    bool OpenTcp(std::uint32_t address, std::uint16_t port);
    void Close();
    bool IsOpen() const;

    bool Info(ProbeInfo& info);
    bool Write(const std::uint8_t* packet, std::size_t length);
    // One answer packet into buf (at most *length bytes); *length = 0 when none came within
    // waitMs (at once within a millisecond of the last Write). A probe that is late to reply
    // (stopped, or on a busy machine) is not waited for beyond a short margin: the read reports
    // that nothing came and the next read takes the reply instead of asking again, since it may
    // carry an answer somebody waits for. A reply taken more than kStaleReplyMs after its
    // request went out, also one that another request collected, is dropped unless it answers
    // an instance this link wrote for: the read reports that nothing came, and the next one
    // asks again. False when the connection is broken, and
    // once for every kReplyTimeoutMs the probe does not reply; the connection then stays, for
    // the probe to come back.
    bool Read(std::uint8_t* buf, std::uint16_t* length, int waitMs);
    // False when the probe refused the mode or the connection is broken. The device
    // reservation (modes 6 and 8, reservation_layout.h) is taken on this host, without a
    // message: exclusive between the links of every process, handed over in the order it was
    // asked for (ReservationQueue, in the probe's lock file), counted per link; none at all
    // on a probe whose info says its reservation is shared.
    bool SetMode(int mode, int value);
    // The process that holds the probe's exclusive reservation, 0 when none does.
    pid_t ReservationHolder();
    // In a forked child, for the links the parent made (no lock is taken: the parent's
    // threads are not there to release them).
    void ForgetAfterFork();

private:
    long Request(const std::uint8_t* head, std::size_t headLength, std::uint8_t op,
                 std::uint8_t* reply, std::size_t replySpace, int timeoutMs,
                 std::int64_t spinUs = WaitFit::kMinSpinUs);

    // The owed read reply, received now; its answer packet is kept for the next Read. False
    // when it did not come within timeoutMs or the connection is out of step.
    bool CollectOwedRead(int timeoutMs);
    // Under both locks: a new connection owes nothing and wrote nothing.
    void ForgetOwedRead();
    // Under m_requestLock: the owed read reply into reply; its length, or -1 (out of step).
    long ReceiveOwedRead(std::uint8_t* reply, std::size_t space);
    // Under m_requestLock: the answer packet of a read reply is taken past kStaleReplyMs and
    // names no instance this link wrote for.
    bool IsStale(const std::uint8_t* packet, std::size_t length);

    bool Reserve(int timeoutMs);
    void Unreserve();
    void DropReservation();

    mutable std::mutex m_sendLock;
    std::mutex m_requestLock;
    MessageSocket m_socket;
    std::mutex m_reservationLock;  // held while waiting for the reservation
    ReservationQueue m_reservation;  // beside the probe's socket; closed with the link
    std::string m_problem;           // why the last OpenUnix could not open the lock file
    int m_reservations = 0;
    bool m_sharedReservation = false;  // the probe says its reservation excludes nobody
    // How long answers take, by the length of the command they answer: a read polls for
    // about as long as the answer to the last command written is still expected to take.
    WaitFit m_answerTimes;
    std::atomic<std::int64_t> m_lastWriteUs{0};  // steady clock
    std::atomic<std::size_t> m_lastWriteLength{0};
    // Under m_requestLock: a read request whose reply has not come yet, since when it was last
    // told as not replied (steady clock), and the answer packet of an owed reply that another
    // request collected; when the last read request went out (no other goes out while a
    // collected packet waits).
    bool m_readOwed = false;
    std::int64_t m_owedSinceUs = 0;
    std::vector<std::uint8_t> m_collected;
    std::int64_t m_readSentUs = 0;
    // Under m_sendLock: the instance ids (byte 2 of a framed packet) of the commands written
    // since the connection was made.
    static constexpr std::size_t kInstanceAt = 2;
    std::bitset<256> m_wroteFor;
};

// Counts the forks this process came from; a transport's objects made under another count
// belong to an ancestor.
unsigned ForkGeneration();

// For a stand-in library being unloaded: frees the list of live links when no link is left
// (a later link makes a new one).
void ReleaseLinkList();

}  // namespace probebus
