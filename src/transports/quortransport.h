#pragma once

// The C interface of the three transport stand-ins, libquorusb.so, libquorhid.so and
// libquorsock.so. They reach simulated probes (see bus.h): USB and HID probes through the bus
// folder, network probes by TCP at the address SOCK_SetIpAddress set and the port
// KELMORA_PROBE_PORT names (default 47800).
//
// Results marked "byte" are 1 for success and 0 for failure. A read that finds no answer
// queued within a short poll (20 ms, or the time-out when that is shorter) succeeds with
// *len = 0; it fails only when the device is gone or the connection broken.

#include <stdint.h>

#include "base/export.h"

// The device reservation (SetMode 6 and 8) is described in reservation_layout.h.

// USB: one selected device per process.
KELMORA_API int QUORUSB_InitEnter(void);                         // byte
KELMORA_API int QUORUSB_InitExit(void);                          // byte
KELMORA_API int QUORUSB_Open(void);                              // byte
KELMORA_API int QUORUSB_Close(void);                             // byte
KELMORA_API int QUORUSB_SetTimeOutMs(int ms);                    // result not meaningful
KELMORA_API int QUORUSB_SndToEcp(int len, const uint8_t* packet);  // byte
KELMORA_API int QUORUSB_RcvFromEcp(uint16_t* len, uint8_t* buf);   // byte; *len in: space
KELMORA_API int QUORUSB_GetConnectNo(void);                      // 0xFFFF = none selected
KELMORA_API uint32_t QUORUSB_GetProductId(int n);                // low 16 bits 0 = no device n
KELMORA_API int QUORUSB_SelConnectNo(int n);                     // byte
KELMORA_API int QUORUSB_SetMode(int mode, int value);            // byte
KELMORA_API int QUORUSB_GetOutPipeMaxPacketSize(void);           // 0 = failure
KELMORA_API int QUORUSB_EnablePipe(void);                        // byte
KELMORA_API int QUORUSB_RelAccessPrivilege(void);                // byte
KELMORA_API int QUORUSB_SetPipeInOut(int in, int out);           // byte
// The process that holds the selected device's reservation, 0 when none does.
KELMORA_API int QUORUSB_GetHolderPid(void);
// Why the last enumeration or selection left out a device that answered (its lock file could
// not be opened or made: the file and the reason), into text (space bytes, ended by a 0); its
// length, 0 when none was.
KELMORA_API int QUORUSB_GetProblem(char* text, int space);

// HID: every function takes the handle of QUORHID_CreateHandle.
KELMORA_API void* QUORHID_CreateHandle(void);
KELMORA_API void QUORHID_CloseHandle(void* h);
KELMORA_API int QUORHID_InitEnter(void* h);
KELMORA_API int QUORHID_InitExit(void* h);
KELMORA_API int QUORHID_Open(void* h);
KELMORA_API int QUORHID_Close(void* h);
KELMORA_API int QUORHID_SetTimeOutMs(void* h, int ms);
KELMORA_API int QUORHID_SndToEcp(void* h, int len, const uint8_t* packet);
KELMORA_API int QUORHID_RcvFromEcp(void* h, uint16_t* len, uint8_t* buf);
KELMORA_API int QUORHID_GetConnectNo(void* h);
KELMORA_API uint32_t QUORHID_GetProductId(void* h, int n);
KELMORA_API int QUORHID_SelConnectNo(void* h, int n);
KELMORA_API int QUORHID_SetMode(void* h, int mode, int value);
KELMORA_API int QUORHID_RelAccessPrivilege(void* h);
KELMORA_API int QUORHID_EnablePipe(void* h);
KELMORA_API int QUORHID_GetHolderPid(void* h);
KELMORA_API int QUORHID_GetProblem(void* h, char* text, int space);

// Network: one connection per process.
KELMORA_API int QUORSOCK_Open(void);                             // byte
KELMORA_API int QUORSOCK_Close(void);
// address: IPv4 as a << 24 | b << 16 | c << 8 | d (127.0.0.1 = 0x7F000001); returns 0.
KELMORA_API int QUORSOCK_SetIpAddress(int address);
KELMORA_API int QUORSOCK_SndToEcp(int len, const uint8_t* packet);  // byte
KELMORA_API int QUORSOCK_RcvFromEcp(uint16_t* len, uint8_t* buf);   // byte
KELMORA_API int QUORSOCK_RelAccessPrivilege(void);
