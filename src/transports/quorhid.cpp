/*
 * Puts a C interface over HID probe ports that the caller owns through opaque handles, so one
 * process can hold several at once. Creating a handle makes a port, later calls cast the handle
 * back and pass their arguments on, and closing it deletes the port. Calls that return a result
 * answer a null handle with a failure value, or for the Init, privilege and pipe calls with 0,
 * without reaching a port.
 */
#include "transports/bus.h"
#include "transports/bus_port.h"
#include "transports/guard.h"
#include "transports/quortransport.h"

using probebus::BusPort;
using probebus::Guarded;

namespace {
BusPort* Port(void* h) { return static_cast<BusPort*>(h); }

// Ports whose handles are still open belong to their callers and are not deleted here; the list
// goes only once no link is left.
__attribute__((destructor)) void Unload() { probebus::ReleaseLinkList(); }
}  // namespace

KELMORA_API void* QUORHID_CreateHandle(void) {
    return Guarded<void*>(nullptr, [] { return new BusPort(probebus::kHid); });
}
// Deleting null does nothing, so the handle needs no check. A handle is closed once and not used
// afterwards.
KELMORA_API void QUORHID_CloseHandle(void* h) { delete Port(h); }
KELMORA_API int QUORHID_InitEnter(void* h) { return h ? 1 : 0; }
KELMORA_API int QUORHID_InitExit(void* h) { return h ? 1 : 0; }
KELMORA_API int QUORHID_Open(void* h) {
    return h ? Guarded(0, [&] { return Port(h)->Open(); }) : 0;
}
KELMORA_API int QUORHID_Close(void* h) {
    return h ? Guarded(0, [&] { return Port(h)->Close(); }) : 0;
}
KELMORA_API int QUORHID_SetTimeOutMs(void* h, int ms) { return h ? Port(h)->SetTimeOutMs(ms) : 0; }
KELMORA_API int QUORHID_SndToEcp(void* h, int len, const uint8_t* packet) {
    return h ? Guarded(0, [&] { return Port(h)->Send(len, packet); }) : 0;
}
KELMORA_API int QUORHID_RcvFromEcp(void* h, uint16_t* len, uint8_t* buf) {
    return h ? Guarded(0, [&] { return Port(h)->Receive(len, buf); }) : 0;
}
KELMORA_API int QUORHID_GetConnectNo(void* h) { return h ? Port(h)->GetConnectNo() : 0xFFFF; }
KELMORA_API uint32_t QUORHID_GetProductId(void* h, int n) {
    return h ? Guarded(0u, [&] { return Port(h)->GetProductId(n); }) : 0;
}
KELMORA_API int QUORHID_SelConnectNo(void* h, int n) {
    return h ? Guarded(0, [&] { return Port(h)->SelConnectNo(n); }) : 0;
}
KELMORA_API int QUORHID_SetMode(void* h, int mode, int value) {
    return h ? Guarded(0, [&] { return Port(h)->SetMode(mode, value); }) : 0;
}
// The port is not touched: a reservation claimed with SetMode(8, ms) is given back by SetMode(6,
// 0).
KELMORA_API int QUORHID_RelAccessPrivilege(void* h) { return h ? 1 : 0; }
KELMORA_API int QUORHID_GetHolderPid(void* h) {
    return h ? Guarded(0, [&] { return Port(h)->HolderPid(); }) : 0;
}
KELMORA_API int QUORHID_GetProblem(void* h, char* text, int space) {
    return h ? Guarded(0, [&] { return Port(h)->Problem(text, space); }) : 0;
}
KELMORA_API int QUORHID_EnablePipe(void* h) { return h ? 1 : 0; }
