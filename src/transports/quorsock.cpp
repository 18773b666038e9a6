/*
 * Carries packets over the process's single TCP connection to a network probe. Setting the address
 * only stores it; the next open reads it and connects, and sends and receives then use the same
 * link. The object that holds both is made on first use.
 */
#include <atomic>

#include "transports/bus.h"
#include "transports/guard.h"
#include "transports/probe_link.h"
#include "transports/process_object.h"
#include "transports/quortransport.h"

using probebus::Guarded;

namespace {

struct Network {
    std::atomic<std::uint32_t> address{0x7F000001};
    probebus::ProbeLink link;
};

// The one network connection of the process; a forked child keeps its parent's address.
probebus::ProcessObject<Network> g_net;

Network& Net() {
    return g_net.Get([](Network* inherited) {
        auto* network = new Network;
        // Only the address crosses a fork; the link is new, so the child has to open its own
        // connection.
        if (inherited != nullptr) network->address = inherited->address.load();
        return network;
    });
}

__attribute__((destructor)) void Unload() {
    g_net.Release([](Network& network) { return network.link.IsOpen(); });
    probebus::ReleaseLinkList();
}

}  // namespace

KELMORA_API int QUORSOCK_Open(void) {
    return Guarded(0, [] {
        return Net().link.OpenTcp(Net().address.load(), probebus::NetworkPort()) ? 1 : 0;
    });
}
KELMORA_API int QUORSOCK_Close(void) {
    Net().link.Close();
    return 1;
}
KELMORA_API int QUORSOCK_SetIpAddress(int address) {
    Net().address = static_cast<std::uint32_t>(address);
    return 0;
}
KELMORA_API int QUORSOCK_SndToEcp(int len, const uint8_t* packet) {
    // A negative length would turn into a huge size_t in the cast below.
    if (len < 0 || !packet) return 0;
    return Guarded(0, [&] {
        return Net().link.Write(packet, static_cast<std::size_t>(len)) ? 1 : 0;
    });
}
KELMORA_API int QUORSOCK_RcvFromEcp(uint16_t* len, uint8_t* buf) {
    if (!len || !buf) return 0;
    return Guarded(0, [&] { return Net().link.Read(buf, len, probebus::kPollMs) ? 1 : 0; });
}
KELMORA_API int QUORSOCK_RelAccessPrivilege(void) { return 1; }
