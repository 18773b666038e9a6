/*
 * Forwards the C calls for USB probes to one port shared by the whole process, so a device
 * selected or a time-out set by one caller holds for the others too. The port comes into being
 * with the first call that needs it. A few calls answer 1 without touching it.
 */
#include "transports/bus.h"
#include "transports/bus_port.h"
#include "transports/guard.h"
#include "transports/process_object.h"
#include "transports/quortransport.h"

using probebus::BusPort;
using probebus::Guarded;

namespace {
// The one USB port of the process.
probebus::ProcessObject<BusPort> g_usb;

BusPort& Usb() {
    // The parent's port is not read, so nothing of its selection is carried into a forked child,
    // which has to select and open a device again.
    return g_usb.Get([](BusPort*) { return new BusPort(probebus::kUsb); });
}

__attribute__((destructor)) void Unload() {
    // This goes before the list: the list is freed only when no link is left, so a port that can
    // go, with any link it holds, has to go first.
    g_usb.Release([](BusPort& port) { return port.IsOpen(); });
    probebus::ReleaseLinkList();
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
KELMORA_API int QUORUSB_GetHolderPid(void) { return Guarded(0, [] { return Usb().HolderPid(); }); }
KELMORA_API int QUORUSB_GetProblem(char* text, int space) {
    return Guarded(0, [&] { return Usb().Problem(text, space); });
}
KELMORA_API int QUORUSB_EnablePipe(void) { return 1; }
// Gives no reservation back: that takes SetMode(6, 0), once for each nested claim.
KELMORA_API int QUORUSB_RelAccessPrivilege(void) { return 1; }
KELMORA_API int QUORUSB_SetPipeInOut(int, int) { return 1; }
