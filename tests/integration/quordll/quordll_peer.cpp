// A second process on the simulated probe, for the cross-process tests. It links libquordll.so
// only.
//   quordll_peer echo SUB COUNT [wait]  COUNT short commands SUB; exit 0 when every answer was
//                                its own; with wait, prints "ready" once connected and begins
//                                when a line comes on its standard input
//   quordll_peer hang SUB [SHOW] sends SUB (which the test holds), printing "sending" first
//                                ("sending ID" with SHOW 1)
//   quordll_peer leave SUB       sends SUB once and ends with the probe still open
//   quordll_peer hold SHOW       acquires a QuorId, prints "ready" ("ready ID" with SHOW 1) and
//                                waits for a line or to be killed; ends without giving it back
//   quordll_peer quorid 0        acquires a QuorId and prints "id N"; then each line "del"
//                                gives it back (QUOR_DelQuorId) and prints "del 0x%x" with
//                                the result; ends at the end of its input
//   quordll_peer keep SUB        sends SUB (which the test holds) and keeps reading the probe
//                                until a line comes on its standard input, then cancels it;
//                                exit 0 when it ends with the cancel status
//   quordll_peer expire SUB MS   with an answer time-out of MS, sends SUB (whose answer the
//                                test keeps back); prints "failed 0x%x" with the result and
//                                ends, still connected, when a line comes; exit 0 when the
//                                result was the receive error
//   quordll_peer once SUB MS     prints "ready" once connected; when a line comes, sends SUB with
//                                an answer time-out of MS (0: none) and prints "RESULT MS_TAKEN
//                                HOLDER PROGRAM" (hex result; the holder the last error answer names);
//                                the next line cancels the command, or ends the peer after it
//   quordll_peer lockpool 0      takes the packet pool's lock, prints "locked" and gives it
//                                back when a line comes (it does not open the probe); prints
//                                "held PID" when another process kept it past the bound
//   quordll_peer lockctrl 0      the same with the library's control mutex
//   quordll_peer lockowners 0    the same with the table of QuorId owners
//   quordll_peer open 0          opens the probe's transport and prints "0x%x MS HOLDER PROGRAM"
//                                as once does
//   quordll_peer connect 0       connects as every mode does (open, select, acquire a QuorId)
//                                and prints "0x%x MS HOLDER PROGRAM" as once does
//   quordll_peer closeother SUB  connects two handles, the default and an extra one; the extra
//                                one gives its QuorId back and closes; then the default one
//                                sends SUB and gives its QuorId back; prints "ids A B", then
//                                "command 0x%x del 0x%x" with the results; then the extra one
//                                connects, gives its id back, closes and connects again, the
//                                default one closes, and the extra one sends SUB under id C
//                                and gives it back: "after C 0x%x del 0x%x"
//   quordll_peer work N COUNT MS BOUND [wait]
//                                up to COUNT commands whose sub-commands name worker N and
//                                the command, with an answer time-out of MS; a command the
//                                probe does not know is answered with status 0x8000 and its
//                                sub-command. Prints "id ID" whenever its QuorId changed, and
//                                "ok ANSWERED FAILED LONGEST_MS HOLDER" at the end (HOLDER: the
//                                process last named by a command that another one held off, 0
//                                for none); exit 5 when an answer was another command's or a
//                                cancel it never sent ended a command, 7 when a command took
//                                longer than BOUND ms. A lost probe is opened again (also at
//                                the start, for a while). With wait it begins as echo does.
//                                With until it prints "ready" once connected and runs commands
//                                until a line comes (COUNT is not used); the line "pause" holds
//                                it between two commands (it prints "paused"), "resume" lets
//                                it go on. With single it connects only once: a refused
//                                connect, first or again, prints "refused 0x%x HOLDER" and ends
//                                with exit 3. With renew it connects only once too, and a
//                                command that timed out leaves its QuorId to be exchanged by
//                                the next one.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "base/ipc/process_name.h"
#include "peer_client.h"
#include "probe_interface/quorid_owners.h"
#include "probe_interface/tamrik.h"

namespace {

int Expire(std::uint32_t sub, int timeOutMs)
{
    QUOR_SetAnsTimeOutMs(timeOutMs);
    ShortCommand command(sub);
    const int result = QUOR_Type1(command.words, 22, 22);
    std::printf("failed 0x%x\n", result);
    std::fflush(stdout);
    char line[8];
    std::fgets(line, sizeof line, stdin);
    return result == 0x8C01 ? 0 : 4;
}

long MsSince(std::chrono::steady_clock::time_point start)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - start)
                                 .count());
}

// After QUOR_HELD: the holder's pid from the last error answer, and its program name.
int Holder(char* program, int size)
{
    std::uint8_t last[16] = {};
    RCVANS_GetLastErrorAns(sizeof last, last);
    std::uint32_t pid = 0;
    std::memcpy(&pid, last + 2, 4);
    if (program != nullptr && size > 0) {
        std::snprintf(program, static_cast<std::size_t>(size), "%s", ProgramName(pid).c_str());
    }
    return static_cast<int>(pid);
}

bool NextLine()
{
    char line[8];
    return std::fgets(line, sizeof line, stdin) != nullptr;
}

int Once(std::uint32_t sub, int timeOutMs)
{
    std::printf("ready\n");
    std::fflush(stdout);
    NextLine();
    QUOR_SetAnsTimeOutMs(timeOutMs);
    std::thread cancel([] {
        NextLine();
        QUOR_Cancel();
    });
    ShortCommand command(sub);
    const auto start = std::chrono::steady_clock::now();
    const int result = QUOR_Type1(command.words, 22, 22);
    const long ms = MsSince(start);
    char program[32] = {};
    const int holder = Holder(program, sizeof program);
    std::printf("0x%x %ld %d %s\n", result, ms, result == QUOR_HELD ? holder : 0,
                program[0] != '\0' ? program : "-");
    std::fflush(stdout);
    cancel.join();
    return 0;
}

int LockOwners()
{
    quordll::QuorIdOwners owners;
    owners.Attach();
    const bool locked = owners.WithTableLocked([] {
        std::printf("locked\n");
        std::fflush(stdout);
        NextLine();
    });
    return locked ? 0 : 3;
}

int LockPool()
{
    quordll::QuorTamrik pool;
    if (pool.Attach() != 0) {
        return 3;
    }
    if (!pool.Lock()) {
        std::printf("held %d\n", static_cast<int>(pool.Holder()));
        std::fflush(stdout);
        return 3;
    }
    std::printf("locked\n");
    std::fflush(stdout);
    NextLine();
    pool.Unlock();
    return 0;
}

// Opens the probe again after it went away; false when it could not be within tries.
bool Reconnect(int tries, int timeOutMs)
{
    QUOR_Close();
    for (int n = 0; n < tries; ++n) {
        const int connected = ConnectFirstProbe();
        if (connected == 0) {
            QUOR_SetAnsTimeOutMs(timeOutMs);
            return true;
        }
        std::printf("connect %d: 0x%x\n", n, connected);
        std::fflush(stdout);
        if (tries == 1) {
            std::printf("refused 0x%x %d\n", connected,
                        connected == QUOR_HELD ? Holder(nullptr, 0) : 0);
            std::fflush(stdout);
            return false;
        }
        QUOR_Close();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// How a worker runs: how often it tries to open the probe again, whether a time-out leaves
// its QuorId to be exchanged instead, and whether it runs until a line comes instead of for a
// count (and waits while paused).
struct WorkMode {
    int reconnectTries = 100;
    bool renew = false;
    const std::atomic<bool>* until = nullptr;
    // How often "pause" and "resume" came: a resume ends the pause of the same count.
    const std::atomic<int>* pauses = nullptr;
    const std::atomic<int>* resumes = nullptr;
};

void Say(const char* format, int value)
{
    std::printf(format, value);
    std::fflush(stdout);
}

// Holds the worker between two commands while paused.
void WaitWhilePaused(const WorkMode& mode)
{
    if (mode.pauses == nullptr) {
        return;
    }
    const int pause = mode.pauses->load();
    if (mode.resumes->load() >= pause) {
        return;
    }
    std::printf("paused\n");
    std::fflush(stdout);
    while (mode.resumes->load() < pause && !mode.until->load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

int Work(std::uint32_t worker, int count, int timeOutMs, long boundMs, WorkMode mode)
{
    constexpr int kAnswered = 0x8000;  // the probe's answer to a sub-command it does not know
    QUOR_SetAnsTimeOutMs(timeOutMs);
    int answered = 0;
    int failed = 0;
    long longest = 0;
    int holder = 0;
    int shownId = -1;
    for (int i = 0; mode.until != nullptr ? !mode.until->load() : i < count; ++i) {
        if (const int id = QUOR_GetCurrentQuorId(); id != shownId) {
            shownId = id;
            Say("id %d\n", id);
        }
        WaitWhilePaused(mode);
        const std::uint32_t sub = 0x40000000u | (worker & 0x3FF) << 20 | (i & 0xFFFFF);
        ShortCommand command(sub);
        const auto start = std::chrono::steady_clock::now();
        const int result = QUOR_Type1(command.words, 22, 22);
        const long ms = MsSince(start);
        longest = ms > longest ? ms : longest;
        if (ms > boundMs) {
            std::fprintf(stderr, "worker %u command %d: %ld ms, result 0x%x\n", worker, i, ms,
                         result);
            return 7;
        }
        // An answer repeats the sub-command; a command without one keeps it as it was sent.
        if (command.AnsweredSub() != sub) {
            std::fprintf(stderr, "worker %u command %d: result 0x%x, answer for 0x%x\n", worker,
                         i, result, command.AnsweredSub());
            return 5;
        }
        if (result == QUOR_CANCELLED) {
            std::fprintf(stderr, "worker %u command %d: ended by a cancel it never sent\n", worker,
                         i);
            return 5;
        }
        if (result == kAnswered || result == 0) {
            ++answered;
            continue;
        }
        ++failed;
        if (result == QUOR_HELD) {
            holder = Holder(nullptr, 0);
        }
        if (result == 0x8C01 && mode.renew) {
            continue;  // the next command exchanges the QuorId
        }
        if (result == 0x8C00 || result == 0x8C01 || result == 0xFFFF) {
            // The probe may have gone (restarted): open it again.
            std::printf("reconnecting after command %d: 0x%x\n", i, result);
            std::fflush(stdout);
            if (!Reconnect(mode.reconnectTries, timeOutMs)) {
                return 3;
            }
        }
    }
    std::printf("ok %d %d %ld %d\n", answered, failed, longest, holder);
    std::fflush(stdout);
    QUOR_DelQuorId();
    QUOR_Close();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        return 2;
    }
    const auto sub = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 0));
    if (std::strcmp(argv[1], "lockpool") == 0) {
        return LockPool();
    }
    if (std::strcmp(argv[1], "lockowners") == 0) {
        return LockOwners();
    }
    if (std::strcmp(argv[1], "closeother") == 0) {
        QuorHandleRef extra = QUOR_CreateHandle();
        if (extra == nullptr || ConnectFirstProbe() != 0 || QUOR_SelectHandle(extra) != extra ||
            ConnectFirstProbe() != 0) {
            return 3;
        }
        const int extraId = QUOR_GetCurrentQuorId();
        QUOR_SelectDefaultHandle();
        std::printf("ids %d %d\n", QUOR_GetCurrentQuorId(), extraId);
        std::fflush(stdout);
        QUOR_SelectHandle(extra);
        if (QUOR_DelQuorId() != 0 || QUOR_Close() != 0) {
            return 4;
        }
        QUOR_SelectDefaultHandle();
        ShortCommand command(sub);
        const int result = QUOR_Type1(command.words, 22, 22);
        std::printf("command 0x%x del 0x%x\n", result, QUOR_DelQuorId());
        // Closed under the default handle again by the extra one, which then opens it anew:
        // the default one's close must leave the device to the extra one.
        QUOR_SelectHandle(extra);
        if (ConnectFirstProbe() != 0 || QUOR_DelQuorId() != 0 || QUOR_Close() != 0 ||
            ConnectFirstProbe() != 0) {
            return 5;
        }
        QUOR_SelectDefaultHandle();
        QUOR_Close();
        QUOR_SelectHandle(extra);
        ShortCommand after(sub);
        const int third = QUOR_GetCurrentQuorId();
        const int sent = QUOR_Type1(after.words, 22, 22);
        std::printf("after %d 0x%x del 0x%x\n", third, sent, QUOR_DelQuorId());
        std::fflush(stdout);
        return 0;
    }
    if (std::strcmp(argv[1], "lockctrl") == 0) {
        if (QUOR_GetQuorCtrlMutex() != 0) {
            return 3;
        }
        std::printf("locked\n");
        std::fflush(stdout);
        NextLine();
        return QUOR_ReleaseQuorCtrlMutex();
    }
    if (std::strcmp(argv[1], "open") == 0 || std::strcmp(argv[1], "connect") == 0) {
        const auto start = std::chrono::steady_clock::now();
        const int result =
            std::strcmp(argv[1], "open") == 0 ? QUOR_Open(-1) : ConnectFirstProbe();
        const long ms = MsSince(start);
        char program[32] = {};
        const int holder = result == QUOR_HELD ? Holder(program, sizeof program) : 0;
        std::printf("0x%x %ld %d %s\n", result, ms, holder, program[0] != '\0' ? program : "-");
        std::fflush(stdout);
        return 0;
    }
    // A worker may start while the probe is away (restarted): it waits for it a while.
    const bool single =
        argc > 6 && (std::strcmp(argv[6], "single") == 0 || std::strcmp(argv[6], "renew") == 0);
    const int tries = std::strcmp(argv[1], "work") == 0 && !single ? 100 : 1;
    int connected = ConnectFirstProbe();
    for (int n = 1; n < tries && connected != 0; ++n) {
        QUOR_Close();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        connected = ConnectFirstProbe();
    }
    if (connected != 0) {
        if (single) {
            std::printf("refused 0x%x %d\n", connected,
                        connected == QUOR_HELD ? Holder(nullptr, 0) : 0);
            std::fflush(stdout);
        }
        return 3;
    }
    if (std::strcmp(argv[1], "hang") == 0) {
        ShortCommand command(sub);
        if (argc > 3 && std::strcmp(argv[3], "1") == 0) {
            std::printf("sending %d\n", QUOR_GetCurrentQuorId());
        } else {
            std::printf("sending\n");
        }
        std::fflush(stdout);
        QUOR_Type1(command.words, 22, 22);
        return 0;
    }
    if (std::strcmp(argv[1], "hold") == 0) {
        if (sub == 1) {
            std::printf("ready %d\n", QUOR_GetCurrentQuorId());
        } else {
            std::printf("ready\n");
        }
        std::fflush(stdout);
        char line[8];
        return std::fgets(line, sizeof line, stdin) == nullptr ? 6 : 0;
    }
    if (std::strcmp(argv[1], "quorid") == 0) {
        std::printf("id %d\n", QUOR_GetCurrentQuorId());
        std::fflush(stdout);
        for (char line[8]; std::fgets(line, sizeof line, stdin) != nullptr;) {
            std::printf("del 0x%x\n", QUOR_DelQuorId());
            std::fflush(stdout);
        }
        return 0;
    }
    if (std::strcmp(argv[1], "keep") == 0) {
        std::thread cancel([] {
            char line[8];
            std::fgets(line, sizeof line, stdin);
            QUOR_Cancel();
        });
        ShortCommand command(sub);
        std::printf("ready\n");
        std::fflush(stdout);
        const int result = QUOR_Type1(command.words, 22, 22);
        cancel.join();
        return result == 0xFFFD ? 0 : 4;
    }
    if (std::strcmp(argv[1], "once") == 0 && argc > 3) {
        return Once(sub, std::atoi(argv[3]));
    }
    if (std::strcmp(argv[1], "expire") == 0 && argc > 3) {
        return Expire(sub, std::atoi(argv[3]));
    }
    if (std::strcmp(argv[1], "work") == 0 && argc > 5) {
        const std::string how = argc > 6 ? argv[6] : "";
        WorkMode mode;
        std::atomic<bool> stop {false};
        std::atomic<int> pauses {0};
        std::atomic<int> resumes {0};
        std::thread stopper;
        if (how == "wait" || how == "until") {
            std::printf("ready\n");
            std::fflush(stdout);
        }
        if (how == "wait") {
            NextLine();
        } else if (how == "until") {
            mode.until = &stop;
            mode.pauses = &pauses;
            mode.resumes = &resumes;
            stopper = std::thread([&stop, &pauses, &resumes] {
                char line[16];
                while (std::fgets(line, sizeof line, stdin) != nullptr) {
                    if (std::strcmp(line, "pause\n") == 0) {
                        ++pauses;
                    } else if (std::strcmp(line, "resume\n") == 0) {
                        ++resumes;
                    } else {
                        break;
                    }
                }
                stop = true;
            });
        } else if (how == "single" || how == "renew") {
            mode.reconnectTries = 1;
            mode.renew = how == "renew";
        }
        const int status =
            Work(sub, std::atoi(argv[3]), std::atoi(argv[4]), std::atol(argv[5]), mode);
        if (stopper.joinable()) {
            if (status != 0) {
                std::fflush(stdout);
                std::_Exit(status);  // the stopper still waits for its line
            }
            stopper.join();
        }
        return status;
    }
    if (std::strcmp(argv[1], "leave") == 0) {
        ShortCommand command(sub);
        return QUOR_Type1(command.words, 22, 22) == 0 ? 0 : 4;
    }
    const int count = argc > 3 ? std::atoi(argv[3]) : 1;
    if (argc > 4 && std::strcmp(argv[4], "wait") == 0) {
        std::printf("ready\n");
        std::fflush(stdout);
        char line[8];
        if (std::fgets(line, sizeof line, stdin) == nullptr) {
            return 6;
        }
    }
    for (int i = 0; i < count; ++i) {
        ShortCommand command(sub);
        const int result = QUOR_Type1(command.words, 22, 22);
        if (result != 0) {
            std::fprintf(stderr, "command %d: result 0x%x\n", i, result);
            return 4;
        }
        if (command.AnsweredSub() != sub) {
            std::fprintf(stderr, "command %d: answer for 0x%x\n", i, command.AnsweredSub());
            return 5;
        }
    }
    QUOR_DelQuorId();
    QUOR_Close();
    return 0;
}
