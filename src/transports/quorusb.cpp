#include "transports/bus.h"
#include "transports/bus_port.h"
#include "transports/guard.h"
#include "transports/quortransport.h"

using probebus::Guarded;

namespace {
// The one USB port of the process; a forked child makes its own (the parent's is left alone).
probebus::BusPort& Usb() {
    static probebus::BusPort* port = new probebus::BusPort(probebus::kUsb);
    static unsigned generation = probebus::ForkGeneration();
    if (generation != probebus::ForkGeneration()) {
        generation = probebus::ForkGeneration();
        port = new probebus::BusPort(probebus::kUsb);
    }
    return *port;
}
}  // namespace

KELMORA_API int QUORUSB_InitEnter(void) { return 1; }
KELMORA_API int QUORUSB_InitExit(void) { return 1; }
KELMORA_API int QUORUSB_Open(void) { return Guarded(0, [] { return Usb().Open(); }); }
KELMORA_API int QUORUSB_Close(void) { return Guarded(0, [] { return Usb().Close(); }); }
KELMORA_API int QUORUSB_SetTimeOutMs(int ms) { return Usb().SetTimeOutMs(ms); }
KELMORA_API int QUORUSB_SndToEcp(int len, const uint8_t* packet) {
    return Guarded(0, [&] { return Usb().Send(len, packet); });
}
KELMORA_API int QUORUSB_RcvFromEcp(uint16_t* len, uint8_t* buf) {
    return Guarded(0, [&] { return Usb().Receive(len, buf); });
}
KELMORA_API int QUORUSB_GetConnectNo(void) { return Usb().GetConnectNo(); }
KELMORA_API uint32_t QUORUSB_GetProductId(int n) {
    return Guarded(0u, [&] { return Usb().GetProductId(n); });
}
KELMORA_API int QUORUSB_SelConnectNo(int n) {
    return Guarded(0, [&] { return Usb().SelConnectNo(n); });
}
KELMORA_API int QUORUSB_SetMode(int mode, int value) {
    return Guarded(0, [&] { return Usb().SetMode(mode, value); });
}
KELMORA_API int QUORUSB_GetOutPipeMaxPacketSize(void) { return Usb().GetOutPipeMaxPacketSize(); }
KELMORA_API int QUORUSB_EnablePipe(void) { return 1; }
KELMORA_API int QUORUSB_RelAccessPrivilege(void) { return 1; }
KELMORA_API int QUORUSB_SetPipeInOut(int, int) { return 1; }
