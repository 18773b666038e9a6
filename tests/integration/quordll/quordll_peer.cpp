// A second process on the simulated probe, for the cross-process tests. It links libquordll.so
// only.
//   quordll_peer echo SUB COUNT [wait]  COUNT short commands SUB; exit 0 when every answer was
//                                its own; with wait, prints "ready" once connected and begins
//                                when a line comes on its standard input
//   quordll_peer hang SUB        sends SUB (which the test holds), printing "sending" first
//   quordll_peer leave SUB       sends SUB once and ends with the probe still open
//   quordll_peer hold 0          acquires a QuorId, prints "ready" and waits to be killed
//   quordll_peer keep SUB        sends SUB (which the test holds) and keeps reading the probe
//                                until a line comes on its standard input, then cancels it;
//                                exit 0 when it ends with the cancel status
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "peer_client.h"

int main(int argc, char** argv)
{
    if (argc < 3) {
        return 2;
    }
    const auto sub = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 0));
    if (ConnectFirstProbe() != 0) {
        return 3;
    }
    if (std::strcmp(argv[1], "hang") == 0) {
        ShortCommand command(sub);
        std::printf("sending\n");
        std::fflush(stdout);
        QUOR_Type1(command.words, 22, 22);
        return 0;
    }
    if (std::strcmp(argv[1], "hold") == 0) {
        std::printf("ready\n");
        std::fflush(stdout);
        char line[8];
        return std::fgets(line, sizeof line, stdin) == nullptr ? 6 : 0;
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
