// A taker of a reservation queue in a process of its own, for tests that end or stop it at a
// step of the queue's protocol (KELMORA_STEP_AT). Arguments: the queue file, then actions:
//   take MS    claims, waiting at most MS ms; prints "served" or "refused"
//   give       gives the reservation back
//   wait       prints "waiting", then reads a line
//   hold       prints "holding" and ends without giving anything back (the file stays mapped)
// Ends with status 0 after the last action, 2 when the file cannot be opened.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "transports/reservation_queue.h"

int main(int argc, char** argv)
{
    if (argc < 2) {
        return 2;
    }
    static probebus::ReservationQueue queue;
    if (!queue.Open(argv[1])) {
        std::cout << queue.Problem() << std::endl;
        return 2;
    }
    for (int i = 2; i < argc; ++i) {
        const std::string action = argv[i];
        if (action == "take" && i + 1 < argc) {
            std::cout << (queue.Take(std::atoi(argv[++i])) ? "served" : "refused") << std::endl;
        } else if (action == "give") {
            queue.Give();
        } else if (action == "wait") {
            std::cout << "waiting" << std::endl;
            std::string line;
            std::getline(std::cin, line);
        } else if (action == "hold") {
            std::cout << "holding" << std::endl;
            _exit(0);
        }
    }
    return 0;
}
