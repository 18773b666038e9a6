// Exports not built yet: each reports failure.

#include "probe_interface/quordll.h"


KELMORA_API QuorHandleRef QUOR_CreateHandle(void) { return nullptr; }
KELMORA_API int QUOR_CloseHandle(QuorHandleRef) { return 0xFFFF; }
KELMORA_API QuorHandleRef QUOR_SelectHandle(QuorHandleRef) { return nullptr; }
KELMORA_API QuorHandleRef QUOR_SelectDefaultHandle(void) { return nullptr; }
KELMORA_API int QUOR_GetQuordllId(int*) { return 0xFFFF; }
KELMORA_API int QUOR_SelQuordllId(int) { return 0xFFFF; }
KELMORA_API int QUOR_IsSelfReady(void) { return 0xFFFF; }
KELMORA_API int QUOR_GetKvdlType(void) { return 0xFFFF; }
KELMORA_API int QUOR_GetQuorCtrlMutex(void) { return 0xFFFF; }
KELMORA_API int QUOR_ReleaseQuorCtrlMutex(void) { return 0xFFFF; }
KELMORA_API int QUOR_Open(int) { return 0xFFFF; }
KELMORA_API int QUOR_Close(void) { return 0xFFFF; }
KELMORA_API int QUOR_Sel(int) { return 0xFFFF; }
KELMORA_API int QUOR_RelDeviceDriver(void) { return 0xFFFF; }
KELMORA_API int HANDSHK_SetTimeOutMs(int) { return 0xFFFF; }
KELMORA_API int HANDSHK_SetMutexUse(int) { return 0xFFFF; }
KELMORA_API int SOCK_SetIpAddress(int) { return 0xFFFF; }
KELMORA_API int QUORUSB_GetProductId(int) { return 0xFFFF; }
KELMORA_API uint8_t QUORUSB_SelConnectNo(int) { return 0; }
KELMORA_API int QUORUSB_GetConnectNo(void) { return 0xFFFF; }
KELMORA_API int SCSI_Inquiry(void) { return 0xFFFF; }
KELMORA_API int SCSI_RefControlCount(void) { return 0xFFFF; }
KELMORA_API int SCSI_SearchId(void) { return 0xFFFF; }
KELMORA_API int SCSI_SelId(void) { return 0xFFFF; }
KELMORA_API int QUOR_GetBlf(uint8_t**) { return 0xFFFF; }
KELMORA_API int QUOR_RelBlf(int) { return 0xFFFF; }
KELMORA_API int QUOR_AcreQuorId(int*) { return 0xFFFF; }
KELMORA_API int QUOR_AcreSystemQuorId(int*) { return 0xFFFF; }
KELMORA_API int QUOR_DelQuorId(void) { return 0xFFFF; }
KELMORA_API int QUOR_SelQuorId(int) { return 0xFFFF; }
KELMORA_API int QUOR_GetCurrentQuorId(void) { return 0xFFFF; }
KELMORA_API int QUOR_CreQuorId(int) { return 0xFFFF; }
KELMORA_API int QUOR_Type1(uint16_t*, int, int) { return 0xFFFF; }
KELMORA_API int QUOR_Type1WithCallback(uint16_t*, int, int, QuorTickCallback) { return 0xFFFF; }
KELMORA_API int QUOR_Type1MultiQuorIdWithCallback(uint16_t*, int, int, QuorTickCallback) { return 0xFFFF; }
KELMORA_API int QUOR_Type1or3(uint16_t*, int, int) { return 0xFFFF; }
KELMORA_API int QUOR_Type2_1(uint16_t*, int) { return 0xFFFF; }
KELMORA_API int QUOR_Type2_2(uint16_t*, int) { return 0xFFFF; }
KELMORA_API int QUOR_Type3_1(uint16_t*, int) { return 0xFFFF; }
KELMORA_API int QUOR_Type3_2(uint16_t*, int) { return 0xFFFF; }
KELMORA_API int QUOR_Type3_3(uint16_t*, int) { return 0xFFFF; }
KELMORA_API int QUOR_Type1To3Enter(int) { return 0xFFFF; }
KELMORA_API int QUOR_Type1To3Exit(uint8_t*) { return 0xFFFF; }
KELMORA_API int QUOR_IsType1To3(void) { return 0xFFFF; }
KELMORA_API int QUOR_SetType3OpeCmdPktAlloc(int) { return 0xFFFF; }
KELMORA_API int QUOR_SndToEcp(int, int, int, uint8_t*) { return 0xFFFF; }
KELMORA_API int QUOR_RcvFromEcp(int, int, uint8_t*) { return 0xFFFF; }
KELMORA_API int QUOR_Reset(void) { return 0xFFFF; }
KELMORA_API int QUOR_Cancel(void) { return 0xFFFF; }
KELMORA_API int QUOR_GetCancelCount(void) { return 0xFFFF; }
KELMORA_API int QUOR_WaitCmdMutex(int) { return 0xFFFF; }
KELMORA_API int QUOR_ReleaseCmdMutex(void) { return 0xFFFF; }
KELMORA_API int QUOR_EntryCallBackAtCmdEnter(QuorVoidCallback, int) { return 0xFFFF; }
KELMORA_API int QUOR_LeaveCallBackAtCmdEnter(QuorVoidCallback) { return 0xFFFF; }
KELMORA_API int QUOR_RefStat(int*, int*, int*) { return 0xFFFF; }
KELMORA_API int QUOR_SetAnsTimeOutMs(int) { return 0xFFFF; }
KELMORA_API int QUOR_GetAnsTimeOutMs(void) { return 0xFFFF; }
KELMORA_API int QUOR_SetSleepMsMax(int) { return 0xFFFF; }
KELMORA_API int QUOR_SetSleepMsMin(int) { return 0xFFFF; }
KELMORA_API int QUOR_EntryCallBackEmptyAns(QuorVoidCallback) { return 0xFFFF; }
KELMORA_API int RCVANS_GetLastErrorAns(int, uint8_t*) { return 0xFFFF; }
KELMORA_API int QUOR_SetPeepMode(int) { return 0xFFFF; }
KELMORA_API int QUOR_GetPeepMode(void) { return 0xFFFF; }
KELMORA_API int QUOR_SetPeepEnable(int) { return 0xFFFF; }
KELMORA_API int QUOR_TGetPeepData(int*, int*, uint16_t*, uint16_t*, uint16_t*, uint8_t*, int) { return 0xFFFF; }
KELMORA_API int QUOR_TGetPeepDataP(int*, int*, uint16_t*, uint16_t*, uint16_t*, uint8_t**, int) { return 0xFFFF; }
KELMORA_API int QUOR_CompleteGetPeepData(void) { return 0xFFFF; }
KELMORA_API int PEEP_Printf(const char*) { return 0xFFFF; }
KELMORA_API int QUORBRDG_OpenServer(const char*) { return 0xFFFF; }
KELMORA_API int QUORBRDG_CloseServer(const char*) { return 0xFFFF; }
KELMORA_API int QUORBRDG_SetBrdgNameForClient(const char*) { return 0xFFFF; }
KELMORA_API int QUORBRDG_ChkAliveForClient(void) { return 0xFFFF; }
KELMORA_API int QUOR_ReqBrdgServer(const char*) { return 0xFFFF; }
KELMORA_API int QUOR_GetReqBrdgServerName(char*) { return 0xFFFF; }
KELMORA_API int QUOR_ClrReqBrdgServer(const char*) { return 0xFFFF; }
KELMORA_API int QUOR_ReqBrdgClient(const char*) { return 0xFFFF; }
KELMORA_API int QUOR_GetReqBrdgClientName(char*) { return 0xFFFF; }
KELMORA_API int QUOR_ClrReqBrdgClient(const char*) { return 0xFFFF; }
KELMORA_API int Command(const char*) { return 0xFFFF; }
KELMORA_API int CommandWithGetDWORD(const char*, uint32_t*) { return 0xFFFF; }
