#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "probe_interface/brdg.h"
#include "probe_interface/cmd_sender.h"
#include "probe_interface/control_layout.h"
#include "probe_interface/handshk.h"
#include "probe_interface/layout.h"
#include "probe_interface/peep.h"
#include "probe_interface/quorid_gate.h"
#include "probe_interface/quorid_owners.h"
#include "probe_interface/rcvans.h"
#include "probe_interface/robust_mutex.h"
#include "probe_interface/shared_area.h"
#include "probe_interface/tamrik.h"
#include "probe_interface/wait_bound.h"

namespace quordll {

class QuorHandle;

// One logical user of the library in a process: an instance id unique on the machine, a
// transport, the command lock and the transaction state.
class QuorHandle {
public:
    static constexpr int kControlAreaSize = sizeof(ControlLayout);
    static constexpr int kServerRequest = offsetof(ControlLayout, serverRequest);
    static constexpr int kServerName = offsetof(ControlLayout, serverName);
    static constexpr int kClientRequest = offsetof(ControlLayout, clientRequest);
    static constexpr int kClientName = offsetof(ControlLayout, clientName);
    // How long an answer may still come after its command was sent, at the least (the
    // receive limit when no answer time-out is set).
    static constexpr int kLateAnswerMs = ReceiveBound::kDefaultTimeOutMs;

    QuorHandle();
    ~QuorHandle();
    QuorHandle(const QuorHandle&) = delete;
    QuorHandle& operator=(const QuorHandle&) = delete;

    // isDefault: the handle the library makes at load.
    int Init(bool isDefault);
    void Release();

    // Library and handles.
    // The fork generation of the process that made the handle (the exports' count).
    unsigned Generation() const { return m_generation; }
    void SetGeneration(unsigned generation) { m_generation = generation; }
    int InstanceId() const { return m_instanceId; }
    void SetInstanceId(int id) { m_instanceId = id; }
    int IsSelfReady() const;
    int GetOpenKind() const { return m_openKind; }
    bool IsFramed() const { return m_framed; }
    int GetQuorCtrlMutex();
    int ReleaseQuorCtrlMutex();

    // Transport.
    int Open(int kind);
    int Close();
    int Sel(int kind);
    int GetBlf(std::uint8_t** out);
    int RelBlf();
    std::uint8_t* CommandBuffer() { return m_buffer + kHeaderSize; }

    // Bridge requests kept in the control area.
    int ReqBrdg(int requestOffset, int nameOffset, const char* name);
    int GetReqBrdgName(int requestOffset, int nameOffset, char* out);
    int ClrReqBrdg(int requestOffset, int nameOffset, const char* name);

    // Transactions.
    int Type1(std::uint16_t* buf, int sndLen, int rcvLen);
    int Type1WithCallback(std::uint16_t* buf, int sndLen, int rcvLen, QuorRcvans::TickCallback fn);
    int Type1ForAllIds(std::uint16_t* buf, int sndLen, int rcvLen, QuorRcvans::TickCallback fn);
    int Type1or3(std::uint16_t* buf, int sndLen, int rcvLen);
    int Type2_1(std::uint16_t* buf, int sndLen);
    int Type2_2(std::uint16_t* buf, int len);
    int Type3_1(std::uint16_t* buf, int sndLen);
    int Type3_2(std::uint16_t* buf, int sndLen);
    int Type3_3(std::uint16_t* buf, int sndLen);
    int Type1To3Enter(int cmdNo);
    int Type1To3Exit(std::uint8_t* out);
    int IsType1To3() const { return m_type1To3 ? 1 : 0; }
    int GetType1To3CmdNo() const { return m_type1To3Code; }
    int SetType3OpeCmdPktAlloc(int n);
    int SndToEcp(int packetKind, int quorId, int len, std::uint8_t* data);
    int RcvFromEcp(int quorId, int maxLen, std::uint8_t* buf);
    int Reset();
    // QUOR_Cancel: ends the command's waits and cancels it on the probe.
    int Cancel();
    // The answer time-out's cancel of the command on the probe.
    int CancelCommand();
    // True when Cancel was called since the command began or was sent.
    bool WasCancelCalled() const { return m_cancelCalled; }
    int CancelQuorId(std::uint16_t quorId);
    int GetCancelCount() const { return m_cancelCount; }
    void SetCancelCount(int n) { m_cancelCount = n; }
    int WaitCmdMutex(int ms);
    int ReleaseCmdMutex();
    int EntryCallBackAtCmdEnter(QuorRcvans::EmptyAnsCallback fn, int code);
    int LeaveCallBackAtCmdEnter(QuorRcvans::EmptyAnsCallback fn);

    // QuorIds.
    int AcreQuorId(int* id);
    // The bound of the connect under way (one an open or a select began, still running or
    // given up on a holder), else the thread's.
    WaitBound ConnectBound() const;
    int AcreSystemQuorId(int* id);
    int DelQuorId();
    int SelQuorId(int id);
    int GetCurrentQuorId() const { return m_quorId; }
    void ResetCredit() { m_credit = 1; }

    // Parts, for the exports and for each other.
    QuorHandshk& Handshk() { return *m_handshk; }
    QuorRcvans& Rcvans() { return *m_rcvans; }
    QuorCmdSender& Sender() { return *m_sender; }
    QuorTamrik& Tamrik() { return m_tamrik; }
    QuorPeep& Peep() { return m_peep; }
    QuorBrdg& Brdg() { return *m_brdg; }
    QuorIdGate& Gate() { return *m_gate; }

    // The cancel request the receiver turns into command 0x89 before its next read.
    bool TakeCancelRequest() { return m_cancelRequest.exchange(false); }
    void ClearCancelRequest()
    {
        m_cancelRequest = false;
        m_cancelCalled = false;
    }
    // A receive for quorId ended without its answer, which the probe may still send: the
    // handle's next command under that id first exchanges it for a fresh one, so that the
    // late answer can never be taken for that command's.
    void NoteUnanswered(std::uint16_t quorId);
    // An acquire's answer (status 0, the id) that no receive of this handle waits for: the id
    // goes back to the probe at once.
    void GiveBackStray(std::uint16_t quorId);
    // A framed command under quorId goes to the probe now (noted before it is sent): 0, or
    // 0x8C03 when the owners' table could not be written and the command must not go.
    int NoteCommandSent(std::uint16_t quorId);
    // True while instance id i holds a slot on the machine whose owner process lives.
    bool IsSlotTaken(int i) const;

private:
    struct ControlTrailer;
    int OpenWithin(const WaitBound& bound, int kind);
    int SelWithin(int kind);
    int OpenTransport(int kind);
    void CloseTransport();
    bool PostedRequest(int requestOffset, char* name) const;
    // 0, 0x8C03 when the owners' table could not be read in time (no instance id can be
    // judged free then), 0xFFFF when every slot is taken.
    int TakeSlot();
    void FreeSlot();
    bool IsSlotOwnerAlive(int i) const;

    // The bound of a command's waits for what others hold (WaitBound): its answer time-out
    // (the receive's default when none is set) from now, ended early by a Cancel after the
    // command took the command lock.
    WaitBound CommandBound();
    // Takes the command lock within the thread's wait bound.
    bool LockCommand();
    // False (and the command is not begun) when a shared area it relies on was cut.
    bool BeginCommand(const std::uint16_t* buf);
    bool AnyAreaCut() const;
    void EndCommand();
    void TraceThrownAway(const std::uint16_t* buf);
    void CallCmdEnterCallback(std::uint16_t code);
    int Transact(std::uint16_t* buf, int sndLen, int rcvLen);
    // got, when given: the length of the answer piece taken (at most rcvLen).
    int PlainTransact(std::uint16_t* buf, int sndLen, int rcvLen, std::uint16_t* got = nullptr);
    bool TakeCredit();
    void WaitCredit();
    void ReturnCredit();
    int StartSplit(std::uint16_t* buf, int sndLen);
    int ContinueSplit(std::uint16_t* buf, int len);
    int BeginType3Run();
    int EndType3Run();
    int SendType3Notice(std::uint8_t mark);
    int Type3Start(std::uint16_t* buf, int sndLen);
    int Type3Next(std::uint16_t* buf, int sndLen);
    int Type3Finish(std::uint16_t* buf, int sndLen, int rcvLen);
    int Type3Final(std::uint16_t* buf, int sndLen);
    int ReadOutstanding(std::uint8_t* into, int len);
    void SaveError(int result, const std::uint8_t* buf, int len);
    int TakeSavedError(std::uint8_t* buf);
    int AcreQuorIdOnce(int* id, int ms);
    // Under the command lock: acquires an id while the held ones are still taken (so it is
    // none of them); when the probe has none free beside them, they go back first. Those
    // given back join given, the others stay in held for the caller to give back.
    int AcquireFreshQuorId(std::vector<std::uint16_t>& held, std::uint16_t* fresh,
                           std::vector<std::uint16_t>& given);
    // Sends the give-back (0x8B) of each id: those it went out for move to given.
    void GiveBack(std::vector<std::uint16_t>& ids, std::vector<std::uint16_t>& given);
    // GiveBack of ids taken from ended owners (QuorIdOwners::TakeAbandoned), each marked as
    // going back before its give-back goes out; those not marked stay in taken, unsent.
    void GiveBackTaken(std::vector<std::uint16_t>& taken, std::vector<std::uint16_t>& given);
    // A fresh id that could not be recorded goes back, and its acquire's mark ends.
    void GiveBackUnrecorded(std::uint16_t fresh, std::vector<std::uint16_t>& given);
    // Ids the probe holds that no record names and no live acquire may still name (their
    // acquirer ended before it recorded them) go back, by the probe's table of ids.
    void GiveBackUnnamedIds(std::uint64_t device);
    // The probe's table of ids: entry 0 gives the highest id in use, another its state.
    int QueryQuorIdTable(std::uint16_t entry, std::uint16_t* value);
    void ForgetUnanswered(std::uint16_t quorId);
    // How long after its send a command's answer may still come.
    int AnswerMayComeMs() const;
    int RenewUnansweredQuorId();
    int AcreSystemQuorIdOnce(int* id);
    int SendCode(std::uint16_t code, std::uint16_t quorId);

    // 14 spare bytes for the framing header, then the command buffer.
    alignas(8) std::uint8_t m_buffer[kHeaderSize + kPacketSize] = {};
    std::atomic<std::uint32_t> m_lent {0};
    std::atomic<int> m_openKind {-1};  // read by QUOR_Cancel from any thread
    bool m_framed = false;
    std::atomic<std::uint16_t> m_quorId {kNoQuorId};

    std::atomic<bool> m_cancelRequest {false};
    std::atomic<bool> m_cancelCalled {false};
    bool m_busy = false;
    int m_credit = 1;
    int m_creditsInUse = 0;
    int m_runCredits = 0;
    int m_outstanding = 0;
    int m_flowWindow = 64;
    std::atomic<bool> m_type1To3 {false};
    std::uint16_t m_type1To3Code = 0;
    bool m_fdAccepted = false;
    bool m_gateEntered = false;  // a pipelined run entered the gate
    bool m_finalSent = false;
    std::atomic<bool> m_splitPending {false};
    std::atomic<bool> m_splitCancel {false};
    std::atomic<int> m_cancelCount {0};
    bool m_errorSaved = false;
    std::uint8_t m_savedLength = 0;
    std::uint8_t m_savedError[16] = {};

    // The bound of the connect that an open or a select began, for the select, the choice of
    // the probe and the acquire of a QuorId that follow; held: a step gave up on another
    // process's hold.
    struct Connect {
        WaitBound::Clock::time_point end;
        bool held;
    };
    std::optional<Connect> m_connect;
    unsigned m_generation = 0;
    int m_instanceId = 0;
    int m_slot = 0;  // the slot Init took; freed by Release whatever the instance id became
    bool m_isDefault = false;
    SharedArea m_control;  // "Quordll_Quor_SharedInfo"
    RecursiveMutex m_cmdLock;
    std::mutex m_callbackMutex;
    QuorRcvans::EmptyAnsCallback m_cmdEnterFn = nullptr;
    std::uint16_t m_cmdEnterCode = 0;
    bool m_idsRanOut = false;  // the last acquire found no id free
    std::mutex m_unansweredMutex;
    std::vector<std::uint16_t> m_unanswered;  // ids whose last answer did not come

    QuorPeep m_peep;
    QuorTamrik m_tamrik;
    QuorIdList m_idList;
    QuorIdOwners m_owners;
    std::unique_ptr<QuorRcvans> m_rcvans;
    std::unique_ptr<QuorCmdSender> m_sender;
    std::unique_ptr<QuorIdGate> m_gate;
    std::unique_ptr<QuorBrdg> m_brdg;
    std::unique_ptr<QuorHandshk> m_handshk;
};

}  // namespace quordll
