#pragma once

// The C interface of libquordll.so, the probe interface library.
//
// Every export acts on the current handle unless said otherwise. Results are 32-bit ints:
// 0 for success, 0xFFFF for a refusal or a failure unless said otherwise; 16-bit values are
// returned zero-extended. A command buffer holds the command on entry (u16 command code first,
// then its parameters) and the answer on return (u16 status first).
//
// Call order of a client: QUOR_Open(-1); QUOR_Sel(12) (or QUOR_Open(kind) directly);
// QUORUSB_GetProductId(n) for n = 0, 1, ... until 0; QUORUSB_SelConnectNo(n); QUOR_AcreQuorId;
// QUOR_GetBlf; transactions (QUOR_Type1, QUOR_Type3_1/2/3, ...); QUOR_DelQuorId; QUOR_RelBlf;
// QUOR_Close. QUOR_RefStat and QUOR_Cancel may be called from another thread meanwhile.

#include <stdint.h>

#include "base/export.h"

// Open kinds.
#define QUOR_KIND_NONE (-1)
#define QUOR_KIND_USBHID 12
#define QUOR_KIND_NETWORK 13
#define QUOR_KIND_BRIDGE 14

// Layer results besides the probe's statuses.
#define QUOR_FAILURE 0xFFFF
#define QUOR_CANCELLED 0xFFFD
#define QUOR_SEND_FAILED 0x8C00
#define QUOR_RECEIVE_FAILED 0x8C01
#define QUOR_NO_SPLIT_PENDING 0x8C02
// Another process held the probe (its reservation, the shared packet pool or a shared lock)
// past the wait's bound: the answer time-out, 10 s when none is set. The last error answer
// (RCVANS_GetLastErrorAns) is then this status and the holder's process id (u32, 0 when not
// known).
#define QUOR_HELD 0x8C03
// The probe did not answer within the answer time-out (and answered the cancel the library
// sent it then); without a QUOR_Cancel this, not QUOR_CANCELLED, ends the command.
#define QUOR_TIMED_OUT 0x8C04

// The command buffer lent by QUOR_GetBlf, in bytes.
#define QUOR_BUFFER_SIZE 4352

typedef void* QuorHandleRef;
typedef int (*QuorTickCallback)(int msWaited);
typedef void (*QuorVoidCallback)(void);

// Library and handles.
KELMORA_API QuorHandleRef QUOR_CreateHandle(void);
KELMORA_API int QUOR_CloseHandle(QuorHandleRef handle);
KELMORA_API QuorHandleRef QUOR_SelectHandle(QuorHandleRef handle);
KELMORA_API QuorHandleRef QUOR_SelectDefaultHandle(void);
KELMORA_API int QUOR_GetQuordllId(int* id);
KELMORA_API int QUOR_SelQuordllId(int id);
KELMORA_API int QUOR_IsSelfReady(void);
KELMORA_API int QUOR_GetKvdlType(void);
KELMORA_API int QUOR_GetQuorCtrlMutex(void);
KELMORA_API int QUOR_ReleaseQuorCtrlMutex(void);

// Transport.
KELMORA_API int QUOR_Open(int kind);
KELMORA_API int QUOR_Close(void);
KELMORA_API int QUOR_Sel(int kind);
KELMORA_API int QUOR_RelDeviceDriver(void);
KELMORA_API int HANDSHK_SetTimeOutMs(int ms);
KELMORA_API int HANDSHK_SetMutexUse(int use);
KELMORA_API int SOCK_SetIpAddress(int address);
KELMORA_API int QUORUSB_GetProductId(int n);
KELMORA_API uint8_t QUORUSB_SelConnectNo(int n);  // 1 on success, 0 on failure
KELMORA_API int QUORUSB_GetConnectNo(void);
KELMORA_API int SCSI_Inquiry(void);
KELMORA_API int SCSI_RefControlCount(void);
KELMORA_API int SCSI_SearchId(void);
KELMORA_API int SCSI_SelId(void);

// Command buffer and QuorIds.
KELMORA_API int QUOR_GetBlf(uint8_t** out);
KELMORA_API int QUOR_RelBlf(int unused);
KELMORA_API int QUOR_AcreQuorId(int* id);
KELMORA_API int QUOR_AcreSystemQuorId(int* id);
KELMORA_API int QUOR_DelQuorId(void);
KELMORA_API int QUOR_SelQuorId(int id);
KELMORA_API int QUOR_GetCurrentQuorId(void);
KELMORA_API int QUOR_CreQuorId(int unused);

// Transactions.
KELMORA_API int QUOR_Type1(uint16_t* buf, int sndLen, int rcvLen);
KELMORA_API int QUOR_Type1WithCallback(uint16_t* buf, int sndLen, int rcvLen, QuorTickCallback fn);
KELMORA_API int QUOR_Type1MultiQuorIdWithCallback(uint16_t* buf, int sndLen, int rcvLen,
                                                  QuorTickCallback fn);
KELMORA_API int QUOR_Type1or3(uint16_t* buf, int sndLen, int rcvLen);
KELMORA_API int QUOR_Type2_1(uint16_t* buf, int sndLen);
KELMORA_API int QUOR_Type2_2(uint16_t* buf, int len);
KELMORA_API int QUOR_Type3_1(uint16_t* buf, int sndLen);
KELMORA_API int QUOR_Type3_2(uint16_t* buf, int sndLen);
KELMORA_API int QUOR_Type3_3(uint16_t* buf, int sndLen);
KELMORA_API int QUOR_Type1To3Enter(int cmdNo);
KELMORA_API int QUOR_Type1To3Exit(uint8_t* out16);
KELMORA_API int QUOR_IsType1To3(void);
KELMORA_API int QUOR_SetType3OpeCmdPktAlloc(int n);
KELMORA_API int QUOR_SndToEcp(int packetKind, int quorId, int len, uint8_t* data);
KELMORA_API int QUOR_RcvFromEcp(int quorId, int maxLen, uint8_t* buf);
KELMORA_API int QUOR_Reset(void);
KELMORA_API int QUOR_Cancel(void);
KELMORA_API int QUOR_GetCancelCount(void);
KELMORA_API int QUOR_WaitCmdMutex(int ms);  // 0 taken, 0x102 timed out, 0x80 abandoned
KELMORA_API int QUOR_ReleaseCmdMutex(void);
KELMORA_API int QUOR_EntryCallBackAtCmdEnter(QuorVoidCallback fn, int cmdCode);
KELMORA_API int QUOR_LeaveCallBackAtCmdEnter(QuorVoidCallback fn);

// Receiving.
KELMORA_API int QUOR_RefStat(int* state, int* sent, int* received);
KELMORA_API int QUOR_SetAnsTimeOutMs(int ms);
KELMORA_API int QUOR_GetAnsTimeOutMs(void);
KELMORA_API int QUOR_SetSleepMsMax(int ms);
KELMORA_API int QUOR_SetSleepMsMin(int ms);
KELMORA_API int QUOR_EntryCallBackEmptyAns(QuorVoidCallback fn);
KELMORA_API int RCVANS_GetLastErrorAns(int len, uint8_t* buf);

// Traffic monitor.
KELMORA_API int QUOR_SetPeepMode(int mode);
KELMORA_API int QUOR_GetPeepMode(void);
KELMORA_API int QUOR_SetPeepEnable(int enable);
KELMORA_API int QUOR_TGetPeepData(int* openKind, int* recordKind, uint16_t* packetKind,
                                  uint16_t* quorId, uint16_t* len, uint8_t* dst, int ms);
KELMORA_API int QUOR_TGetPeepDataP(int* openKind, int* recordKind, uint16_t* packetKind,
                                   uint16_t* quorId, uint16_t* len, uint8_t** data, int ms);
KELMORA_API int QUOR_CompleteGetPeepData(void);
KELMORA_API int PEEP_Printf(const char* text);

// Bridges.
KELMORA_API int QUORBRDG_OpenServer(const char* name);
KELMORA_API int QUORBRDG_CloseServer(const char* name);
KELMORA_API int QUORBRDG_SetBrdgNameForClient(const char* name);
KELMORA_API int QUORBRDG_ChkAliveForClient(void);
KELMORA_API int QUOR_ReqBrdgServer(const char* name);
KELMORA_API int QUOR_GetReqBrdgServerName(char* out256);
KELMORA_API int QUOR_ClrReqBrdgServer(const char* name);
KELMORA_API int QUOR_ReqBrdgClient(const char* name);
KELMORA_API int QUOR_GetReqBrdgClientName(char* out256);
KELMORA_API int QUOR_ClrReqBrdgClient(const char* name);

// Word commands (names compared exactly).
KELMORA_API int Command(const char* word);
KELMORA_API int CommandWithGetDWORD(const char* word, uint32_t* out);
