#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/messages.h"
#include "engine/probe/cancel_watch.h"
#include "engine/probe/clock_table.h"
#include "engine/probe/command_buffer.h"
#include "engine/probe/open_params.h"
#include "engine/probe/probe_codes.h"
#include "engine/probe/probe_list.h"
#include "engine/probe/quor_library.h"
#include "engine/probe/records.h"
#include "engine/probe/scan_program.h"

// What the clock fall-back needs of the JTAG engine.
class IChainClock {
public:
    virtual ~IChainClock() = default;
    // The chain's highest TCK frequency in Hz (the automatic clock choice).
    virtual std::uint32_t GetMaxTCKFrequency() = 0;
    // True when the chain measures as it did before (total IR length and device count).
    virtual bool IsChainUnchanged() = 0;
};

// The program's one link to the JTAG probe. Every probe command is built in the command
// buffer quordll lends, sent with one library call, and its answer read back from the same
// buffer; one command runs at a time (a second one gets 53 at once). Results are 0 or a
// code that ShowError turns into a message. User-interface thread only, except where said.
class CQUORCommunicator : public CQUOR2Buff, public IProbeEnumerator {
public:
    explicit CQUORCommunicator(IQuorLibrary& library = Quordll(),
                               ICancelSync& cancelSync = NamedCancelSync());
    ~CQUORCommunicator() override;
    CQUORCommunicator(const CQUORCommunicator&) = delete;
    CQUORCommunicator& operator=(const CQUORCommunicator&) = delete;

    // The process-wide communicator (the one constructed last and not yet destroyed).
    static CQUORCommunicator* Instance();

    // Not owned; the JTAG engine installs itself for the clock fall-back and mode 16.
    void SetChainClock(IChainClock* chain) { m_chain = chain; }
    // Not owned; the GUI's cancel window (none: the watch shows nothing).
    void SetCancelWindow(ICancelWindow* window) { m_watch.SetWindow(window); }
    CancelWatch& Watch() { return m_watch; }
    // Called on the UI thread, inside the failing command, when a command finds the probe
    // gone (IsLinkLost); once per connection.
    void SetLinkLostHandler(std::function<void()> handler) {
        m_linkLostHandler = std::move(handler);
    }
    // True from that moment until the next Connect, or until a later command is answered.
    bool IsLinkLost() const { return m_linkLost; }
    // Whether quordll's USB/HID connections still list a probe of the connected one's
    // product (true for other connections). Asks the bus only: no probe command is sent.
    bool IsProbeOnBus();
    // The probe left while no command ran: the link counts as lost, as after a command that
    // found it gone.
    void NoticeProbeGone();
    // The pauses of Close and of the QuorId wait.
    void SetSleepForTesting(std::function<void(std::chrono::milliseconds)> sleep);

    // Once the link is lost the lost-link handler tells the user: the failing command's own
    // code shows nothing beside it while the lost connection lasts.
    virtual MessageAnswer ShowError(int code, MessageKind kind = MessageKind::Error,
                                    MessageButtons buttons = MessageButtons::Ok);

    // Library.
    virtual int Open();   // QUOR_Open(-1): views and worker, no transport
    virtual int Close();  // QUOR_Close, then a pause of 1000 ms

    // Probe list (does not look at the busy flag; reopens quordll's USB/HID transport).
    int EnumerateProbes(ProbeList& list) override;
    bool ProbeLeftOutHeld() const override { return m_probeLeftOutHeld; }
    int IsBridgeInUse(int ownQuorId);
    // The product id of connection n after selecting it, or -1.
    virtual int SelectConnection(int n);
    // The connected probe's product id, -1 when not connected.
    virtual int GetProductId() const;
    virtual bool IsConnectedProbeSupported() const { return IsSupportedProduct(GetProductId()); }
    virtual bool IsConnected() const { return m_connected.load(); }
    // The paths of the probe's files for the parameters (product_table.h).
    virtual int ResolveProbeFiles(CQUOR2Open& params, bool atomDeviceOption) const;
    bool IsBusy() const { return m_busy.load(); }

    // Connection.
    // Connects to the probe of the parameters and brings its programs up to date. On success
    // the program-running flag of params and of OpenParameters() tells whether the probe
    // already ran its program. A failure leaves the connection half-built: call Disconnect.
    virtual int Connect(CQUOR2Open& params);
    virtual int Disconnect();
    const CQUOR2Open& OpenParameters() const { return m_open; }

    // Send operations; the packet starts at byte 0 of the command buffer.
    int Send(int sndLen);
    int SendBegin(int sndLen);
    int SendBlock(int sndLen);
    int SendEnd(bool prepared);
    // Cancels the running command (12 when not connected).
    virtual int Cancel();
    int AcquireId();

    // Short commands.
    int GetSerialNumber(char (&out)[KVDL2FORMAT::kSerialBytes]);
    virtual int GetClockChoice(std::uint32_t* index, std::uint32_t* value);
    virtual int SetJtagOption0E(std::uint32_t v);
    virtual int JtagCommand18();
    virtual int JtagCommand19();
    virtual int JtagCommand1C();
    virtual int SetJtagClock(const std::uint32_t* hz);
    virtual int GetJtagClock(std::uint32_t* hz);
    virtual int JtagCommand2B();
    virtual int ResetTap();
    virtual int SetJtagOption3D(std::uint32_t v);
    virtual int GetForcedOutput(std::uint32_t* v);
    virtual int SelectProduct(std::uint32_t id);
    virtual int SetForcedOutput(std::uint32_t v);
    virtual int SetAtomMode(std::uint32_t on);
    virtual int GetAtomMode(std::uint32_t* v);
    int ReadRomInfo(std::uint32_t program, std::uint32_t item, std::uint32_t* a,
                    std::uint32_t* b);
    int UseRomProgram();
    virtual int SetScanMode(const bool* on);

    // QuorId table.
    int QueryQuorId(CQUOR2TesselQUORID& record);
    int QuorIdRequest21() { return Request(0x21); }
    int QuorIdRequest31() { return Request(0x31); }
    int QuorIdRequest32() { return Request(0x32); }
    int QuorIdRequest41() { return Request(0x41); }
    int QuorIdRequest42() { return Request(0x42); }
    void QuorIdRequest12() { Request(0x12); }
    int GetProgramState();
    int WaitQuorIdReady();
    int StartProgram();

    // Probe programs.
    int DownloadEcp(std::span<const std::uint8_t> file);
    int DownloadSpd(std::span<const std::uint8_t> file, std::uint16_t kind);
    // While another command runs: 53, out untouched.
    int GetEcpVersion(CQUOR2ECPVer* out);
    int GetSpdVersion(CQUOR2SPDVer* out);
    bool IsSpdLoaded(const std::string& path);
    // 0 when the running probe program is at least version 2.44, else 2038.
    int CheckEcpVersion(const CQUOR2Open& params);

    // JTAG scans: the caller's buffers hold the TDI bits on entry and the captured TDO bits
    // on success (bit i in word i/32 at bit i mod 32; bit counts at least 1). chainKnown 1
    // with the measured total IR length, else 0 and 0. A library error is returned as it is,
    // the probe's answer status mapped; a scan that does not fit one command is refused with
    // probe_code::kScanTooLarge before anything is written.
    virtual int ScanIrDr(std::uint32_t* ir, std::uint32_t irBits, std::uint32_t* dr,
                         std::uint32_t drBits, std::uint32_t chainKnown, std::uint32_t irTotal,
                         bool reset);
    virtual int ScanDr(std::uint32_t* bits, std::uint32_t n, std::uint32_t chainKnown,
                       std::uint32_t irTotal, bool reset);
    virtual int ScanIr(std::uint32_t* bits, std::uint32_t n, std::uint32_t chainKnown,
                       std::uint32_t irTotal, bool reset);

    // JTAG clock.
    virtual int InitJtagClock();
    virtual int BuildClockTable();
    virtual int ApplyClock(bool direct);
    virtual int SetClockByName(const std::string& name, bool direct);
    virtual std::string GetClockName();
    virtual int SetClockWithFallback(std::uint32_t* hz);
    ClockState& Clock() { return m_clock; }
    const ClockState& Clock() const { return m_clock; }

    // Shown by the cancel window; any thread.
    std::uint16_t LastCommandWord() const { return m_lastCommandWord.load(); }
    bool SentFlag() const { return m_sent.load(); }
    std::uint16_t AnswerDetail() const { return m_answerDetail; }
    const CommandBuffer& Buffer() const { return m_buffer; }

private:
    // The busy flag for one command; a cancel window of a long command closes at its end.
    class BusyScope {
    public:
        explicit BusyScope(CQUORCommunicator& link);
        ~BusyScope();
        BusyScope(const BusyScope&) = delete;
        BusyScope& operator=(const BusyScope&) = delete;
        bool Taken() const { return m_taken; }

    private:
        CQUORCommunicator& m_link;
        bool m_taken;
    };

    int RunScan(const ScanRequest& request, std::uint32_t* ir, std::uint32_t* dr);
    int Finish(int libraryResult, bool beginAcceptsTwo = false);
    // Notes what a library result tells beyond its command (a cancel, a lost link); returns
    // the result.
    int Observe(int libraryResult);
    int Direct(std::uint32_t sub, std::uint32_t p1, std::uint32_t p2, int sndLen, int rcvLen,
               std::uint32_t* out6, std::uint32_t* out10);
    int SendShort(std::uint32_t sub, std::uint32_t p1, int sndLen);
    int Guarded(const std::function<int()>& command);
    int Request(std::uint16_t code);
    int QueryAtCursor(const CQUOR2TesselQUORID& request);
    int SendWordCommand(std::uint16_t word, std::uint32_t answerLength);
    int SelectAndAcquire();
    // The files a connect may send to a probe in this program state.
    struct ProgramFiles {
        std::vector<std::uint8_t> common, spd, main;
    };
    bool SendsSpd(int state) const;
    // Reads and checks every file the connect may send before the first of them goes out,
    // so that a file no probe can run leaves the probe as it was; 0 or 57.
    int ReadProgramFiles(int state, ProgramFiles& files);
    int LoadCommonProgram(int state, std::span<const std::uint8_t> file);
    int LoadSpd(std::span<const std::uint8_t> file);
    int FindOwnProgram(bool& matched, std::span<const std::uint8_t> mainFile);
    // Whether QuorId i of the probe is the one an earlier connection to it could not give
    // back; such an id is given back here.
    bool TakeBackLeftId(std::uint16_t i);
    // Connect from the QuorId on: the probe's programs, the product, the program start.
    int BringUpPrograms(CQUOR2Open& params);
    void Pause(std::chrono::milliseconds ms);

    IQuorLibrary& m_library;
    std::uint32_t m_answerLength = 0;
    CQUOR2Open m_open;
    std::uint16_t m_answerDetail = 0;
    ClockState m_clock;
    CommandBuffer m_buffer;
    std::atomic<bool> m_busy{false};
    std::atomic<bool> m_connected{false};
    std::atomic<std::uint16_t> m_lastCommandWord{0};
    std::atomic<bool> m_sent{false};
    bool m_cancelSeen = false;  // a command was cancelled since the connect began
    std::string m_fileAtFault;  // the probe file of the last Connect's 57, if any
    bool m_linkLost = false;
    bool m_probeLeftOutHeld = false;  // by the last enumeration
    std::uint32_t m_busProductId = 0;  // of the connection the link was made on
    int m_quorId = 0;                  // this connection's, 0 when none was acquired
    // The QuorId a Disconnect could not give back (the link was gone) and the serial number
    // of its probe: the next Connect to that probe finds it running this program's own
    // main program, and gives it back instead of taking it for another instance's.
    struct LeftId {
        std::string serial;
        int id = 0;
    } m_leftId;
    std::function<void()> m_linkLostHandler;
    CQUORHalECPVer m_ecpCache;
    CQUOR2SPDVer m_spdCache;
    IChainClock* m_chain = nullptr;
    CancelWatch m_watch;
    std::function<void(std::chrono::milliseconds)> m_sleep;
};
