/*
 * Runs the link to one probe: connecting, sending commands, mapping their answers and giving the
 * link back. Connect sets up the buffer and the cancel watch, then BringUpPrograms takes an id,
 * loads what the probe lacks and starts or checks the program. Commands are written into m_buffer,
 * handed to the library by the Send functions and judged by Finish. On that way Observe records
 * cancels and lost links in m_cancelSeen and m_linkLost, which the connect steps and ShowError
 * consult later. Disconnect stops the watch before it gives the id back.
 */
#include "engine/probe/communicator.h"

#include <thread>

#include "base/files.h"
#include "engine/probe/byte_order.h"
#include "engine/probe/firmware_files.h"
#include "engine/probe/product_table.h"

namespace {

std::atomic<CQUORCommunicator*> g_instance{nullptr};

}  // namespace

// The watch's callback captures this, so the watch must be stopped before the link's members go;
// the destructor sees to that. The link constructed last becomes Instance().
CQUORCommunicator::CQUORCommunicator(IQuorLibrary& library, ICancelSync& cancelSync)
    : m_library(library),
      m_watch(library, cancelSync,
              [this] { return std::pair<std::uint16_t, bool>(LastCommandWord(), SentFlag()); }),
      m_sleep([](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); }) {
    g_instance.store(this);
}

CQUORCommunicator::~CQUORCommunicator() {
    if (m_connected.load()) Disconnect();
    m_watch.Stop();
    CQUORCommunicator* self = this;
    // Clears the global pointer only while it still names this object; a link constructed later
    // stays registered.
    g_instance.compare_exchange_strong(self, nullptr);
}

CQUORCommunicator* CQUORCommunicator::Instance() { return g_instance.load(); }

void CQUORCommunicator::SetSleepForTesting(std::function<void(std::chrono::milliseconds)> sleep) {
    m_sleep = std::move(sleep);
}

void CQUORCommunicator::Pause(std::chrono::milliseconds ms) { m_sleep(ms); }

// NoticeProbeGone has already told the handler of a lost link, so commands that fail afterwards
// are answered Ok without a message box of their own.
MessageAnswer CQUORCommunicator::ShowError(int code, MessageKind kind, MessageButtons buttons) {
    // Only the connection's own commands: once it has ended, a probe list or the next
    // Connect tells its own failures.
    if (m_linkLost && m_linkLostHandler && m_connected.load())
        return MessageAnswer::Ok;
    // The probe file the connect could not send is named below the code's text.
    if (code == probe_code::kCannotDownload && !m_fileAtFault.empty())
        return Messages().Show(ProbeErrorText(code) + "\n" + m_fileAtFault, kind, buttons,
                               MessageAnswer::Ok);
    return ShowProbeError(code, kind, buttons);
}

int CQUORCommunicator::Open() {
    const int r = m_library.Open(-1);
    // The library's waits behind another process's hold pump from the first one on, the
    // probe list's before any Connect among them.
    m_library.EntryCallBackEmptyAns(&MessageLoop);
    return r;
}

int CQUORCommunicator::Close() {
    const int r = m_library.Close();
    Pause(std::chrono::milliseconds(1000));
    return r;
}

// Returns -1 both when the library refuses the number and when the product id is 0;
// SelectAndAcquire takes it as the end of the numbering.
int CQUORCommunicator::SelectConnection(int n) {
    if (!m_library.SelConnectNo(n)) return -1;
    const std::uint32_t id = m_library.GetProductId(n);
    return id != 0 ? static_cast<int>(id) : -1;
}

int CQUORCommunicator::ResolveProbeFiles(CQUOR2Open& params, bool atomDeviceOption) const {
    return ::ResolveProbeFiles(params, atomDeviceOption);
}

int CQUORCommunicator::GetProductId() const {
    return m_connected.load() ? static_cast<int>(m_open.record.ProductId()) : -1;
}

// The exchange lets one command in at a time. A second caller does not wait: Guarded returns
// kLibraryBusy, and so does a guarded command started from inside another.
CQUORCommunicator::BusyScope::BusyScope(CQUORCommunicator& link) : m_link(link) {
    bool expected = false;
    m_taken = link.m_busy.compare_exchange_strong(expected, true);
}

CQUORCommunicator::BusyScope::~BusyScope() {
    // A scope that did not get the flag must not clear it, or it would release the command still
    // running.
    if (!m_taken) return;
    m_link.m_busy.store(false);
    m_link.m_watch.CommandEnded();
}

int CQUORCommunicator::Guarded(const std::function<int()>& command) {
    BusyScope busy(*this);
    if (!busy.Taken()) return probe_code::kLibraryBusy;
    return command();
}

// A nonzero library result is the status itself. With 0 the answer in the buffer decides: status
// in its first two bytes, detail in the next two, and the cursor is left at 4 for the data behind
// them. Status 2 counts as success just for SendBegin.
int CQUORCommunicator::Finish(int libraryResult, bool beginAcceptsTwo) {
    Observe(libraryResult);
    std::uint32_t status = static_cast<std::uint32_t>(libraryResult);
    if (libraryResult == 0) {
        m_buffer.SetCursor(4);
        status = GetU16(m_buffer.Data(), 0);
        m_answerDetail = GetU16(m_buffer.Data(), 2);
    }
    if (beginAcceptsTwo && status == 2) return 0;
    return MapProbeStatus(status);
}

int CQUORCommunicator::Observe(int libraryResult) {
    // Stays set until the next Connect, so the connect steps can notice a cancel after calls whose
    // results they do not look at.
    if (libraryResult == static_cast<int>(kQuorCancelled)) m_cancelSeen = true;
    if (libraryResult == static_cast<int>(kQuorHeld)) {
        char program[64] = {};
        const int pid = m_library.GetHolder(program, sizeof program);
        NoteProbeHolder(pid, program);
    }
    if (::IsLinkLost(libraryResult)) {
        NoticeProbeGone();
    } else if (libraryResult == 0) {
        // A probe that stalled past the time-out and answers again: the library has dropped
        // what it owed and the link works on.
        m_linkLost = false;
    }
    return libraryResult;
}

void CQUORCommunicator::NoticeProbeGone() {
    if (!m_connected.load() || m_linkLost)
        return;
    // Set before the handler runs, so further failures, also those during the handler, do not call
    // it again until a command succeeds.
    m_linkLost = true;
    if (m_linkLostHandler)
        m_linkLostHandler();
}

bool CQUORCommunicator::IsProbeOnBus() {
    // Other kinds of connection cannot be looked up in the USB numbering and count as present.
    if (!m_connected.load() || m_open.record.Kind() != kConnectionUsbHid)
        return true;
    constexpr int kMostConnections = 64;
    for (int n = 0; n < kMostConnections; ++n) {
        const std::uint32_t id = m_library.GetProductId(n);
        // An id whose low 16 bits are 0 ends the list. The comparison below uses the whole id that
        // SelectAndAcquire noted.
        if ((id & 0xFFFF) == 0)
            return false;
        if (id == m_busProductId)
            return true;
    }
    return false;
}

int CQUORCommunicator::Send(int sndLen) {
    // Recorded before the library call, because the cancel window shows this word while the call
    // is still waiting.
    m_lastCommandWord.store(GetU16(m_buffer.Data(), 0));
    m_sent.store(true);
    return Finish(m_library.Type1(m_buffer.Data(), sndLen, static_cast<int>(m_answerLength)));
}

int CQUORCommunicator::SendBegin(int sndLen) {
    m_lastCommandWord.store(GetU16(m_buffer.Data(), 0));
    m_sent.store(true);
    return Finish(m_library.Type3_1(m_buffer.Data(), sndLen), true);
}

// Leaves the recorded command word alone, so during the blocks the window goes on showing the word
// of SendBegin.
int CQUORCommunicator::SendBlock(int sndLen) {
    return Finish(m_library.Type3_2(m_buffer.Data(), sndLen));
}

// Unless the caller has prepared the buffer, a zero word is written as the closing command; two
// bytes are sent either way.
int CQUORCommunicator::SendEnd(bool prepared) {
    if (!prepared) {
        PutU16(m_buffer.Data(), 0, 0);
        m_buffer.SetCursor(2);
    }
    return Finish(m_library.Type3_3(m_buffer.Data(), 2));
}

int CQUORCommunicator::Cancel() {
    if (!m_connected.load()) return probe_code::kDriverNotOpen;
    if (m_busy.load()) {
        m_library.Cancel();
        m_busy.store(false);
    }
    return 0;
}

int CQUORCommunicator::AcquireId() {
    return Guarded([this] {
        int id = 0;
        const int r = m_library.AcreQuorId(&id);
        // Stored on success alone, so a refused request leaves m_quorId as it was.
        if (r == 0) m_quorId = id;
        return r;
    });
}

int CQUORCommunicator::SelectAndAcquire() {
    const std::uint32_t kind = m_open.record.Kind();
    const std::uint32_t chosen = m_open.record.ConnectionNumber();
    const std::string serial = m_open.record.Serial();
    // Example for USB/HID: if number 2 was chosen and gives no id, 3 is tried; if 3 gives one but
    // has another serial, its id is returned and 4 follows, until SelectConnection reports the
    // end. The chosen number itself is accepted without comparing serials.
    for (std::uint32_t n = chosen;; ++n) {
        // Raised before the first command, since NoticeProbeGone and Cancel do nothing while it is
        // false. A failure from here on leaves it set: call Disconnect first, or the next Connect
        // answers kDriverAlreadyOpen.
        m_connected.store(true);
        if (kind == kConnectionUsbHid) {
            m_library.Sel(static_cast<int>(kConnectionUsbHid));
            const int product = SelectConnection(static_cast<int>(n));
            if (product == -1)
                return probe_code::kCannotDownload;
            m_busProductId = static_cast<std::uint32_t>(product);
        }
        if (AcquireId() != 0) {
            // Only the USB/HID numbering has a next connection to try.
            if (kind != kConnectionUsbHid) return probe_code::kCannotDownload;
            continue;
        }
        if (n == chosen) return 0;
        // Another connection number may be another probe: take it only when it is the one
        // the parameters name.
        char found[KVDL2FORMAT::kSerialBytes] = {};
        GetSerialNumber(found);
        if (m_cancelSeen) return probe_code::kCommandCancelled;
        if (std::string(found) == serial) return 0;
        m_library.DelQuorId();
    }
}

int CQUORCommunicator::LoadCommonProgram(int state, std::span<const std::uint8_t> file) {
    CSnFirmwareManagers firmware(ProgramFolder(),
                                 [this](std::uint32_t program, std::uint32_t item,
                                        std::uint32_t* a, std::uint32_t* b) {
                                     return ReadRomInfo(program, item, a, b);
                                 });
    const bool useRom = firmware.ShouldUseRomProgram();
    if (state != 0) return 0;
    const int r = useRom ? UseRomProgram() : DownloadEcp(file);
    if (r == 0) return 0;
    // Any load failure becomes kCannotDownload; the path kept here lets ShowError name the file.
    m_fileAtFault = m_open.commonProgramPath;
    return probe_code::kCannotDownload;
}

int CQUORCommunicator::LoadSpd(std::span<const std::uint8_t> file) {
    if (IsSpdLoaded(m_open.spdPath)) return 0;
    if (DownloadSpd(file, 0) == 0) return 0;
    m_fileAtFault = m_open.spdPath;
    return probe_code::kCannotDownload;
}

// Looks for the main program under the ids in the probe's table and downloads it when none has it.
// The first query gives the number of used entries and the last id. With 2 used and last id 5, ids
// 1, 3 and 4 may be empty; they are skipped without counting, and the walk ends once both used
// ones are seen.
int CQUORCommunicator::FindOwnProgram(bool& matched, std::span<const std::uint8_t> mainFile) {
    matched = false;
    CQUOR2TesselQUORID head(0, 1, 0, 0, 0, 0);
    QueryQuorId(head);
    std::uint16_t count = head.e[2];
    const std::uint16_t last = head.e[3];
    for (std::uint16_t i = 1; i <= last && count != 0; ++i) {
        if (m_cancelSeen) return probe_code::kCommandCancelled;
        CQUOR2TesselQUORID entry(0x23, 1, 0, i, 0, 0);
        QueryQuorId(entry);
        if (entry.e[0] == 0) continue;
        QuorIdRequest41();
        CQUORHalECPVer version;
        GetEcpVersion(&version);
        QuorIdRequest42();
        for (int k = 0; k < 3 && !matched; ++k)
            matched = NameMatchesPathTail(version.ProgramName(k), m_open.mainProgramPath);
        // A match under the id this link failed to give back earlier is its own leftover, not
        // another instance, so the search goes on.
        if (matched && TakeBackLeftId(i)) matched = false;
        if (matched) return 0;
        --count;
    }
    // The probe's table was read whole: an id left behind on it is given back or gone.
    if (m_leftId.serial == m_open.record.Serial()) m_leftId = {};
    if (m_cancelSeen) return probe_code::kCommandCancelled;
    if (QuorIdRequest21() != 0) return probe_code::kCannotDownload;
    if (DownloadEcp(mainFile) != 0) {
        m_fileAtFault = m_open.mainProgramPath;
        return probe_code::kCannotDownload;
    }
    QuorIdRequest41();
    return 0;
}

bool CQUORCommunicator::TakeBackLeftId(std::uint16_t i) {
    // The id must come from the same probe, and must not equal the current m_quorId: the probe may
    // have handed out that number again, and deleting it would drop the live connection.
    if (m_leftId.id != i || m_leftId.serial != m_open.record.Serial() || m_quorId == i)
        return false;
    m_leftId = {};
    if (m_library.SelQuorId(i) == 0) m_library.DelQuorId();
    // The current id has to be selected again, because the deletion above needed the old one
    // selected.
    m_library.SelQuorId(m_quorId);
    return true;
}

int CQUORCommunicator::Connect(CQUOR2Open& params) {
    if (m_connected.load()) return probe_code::kDriverAlreadyOpen;
    if (m_busy.load()) return probe_code::kOtherToolInUse;
    m_open = params;
    m_cancelSeen = false;
    m_linkLost = false;
    m_fileAtFault.clear();
    std::uint8_t* buffer = nullptr;
    m_library.GetBlf(&buffer);
    // When the library hands out no pointer, a buffer from an earlier connect stays in use; the
    // connect fails only if there has been none.
    if (buffer != nullptr) m_buffer.Set(buffer);
    if (!m_buffer.IsSet()) return probe_code::kLibraryError;
    m_buffer.SetCursor(0);
    m_watch.Start();
    m_library.EntryCallBackEmptyAns(&MessageLoop);
    if (m_open.record.Kind() != kConnectionNetwork)
        if (const int r = SetRecordTiming(LocalProbeList(), m_open.record); r != 0) return r;
    // An unsupported product ends here with success, but with no id taken and m_connected still
    // false.
    if (!IsSupportedProduct(m_open.record.ProductId())) return 0;
    const int r = BringUpPrograms(params);
    // A cancelled command ends the connect, also where the connect does not look at the
    // command's result.
    return m_cancelSeen ? probe_code::kCommandCancelled : r;
}

int CQUORCommunicator::BringUpPrograms(CQUOR2Open& params) {
    if (const int r = SelectAndAcquire(); r != 0) return r;
    WaitQuorIdReady();
    const int state = GetProgramState();
    if (m_cancelSeen) return probe_code::kCommandCancelled;
    ProgramFiles files;
    // The files are read before the first load, so an unreadable one ends the connect before any
    // program is sent.
    if (const int r = ReadProgramFiles(state, files); r != 0) return r;
    if (const int r = LoadCommonProgram(state, files.common); r != 0) return r;
    QuorIdRequest31();
    if (m_cancelSeen) return probe_code::kCommandCancelled;
    if (SendsSpd(state))
        if (const int r = LoadSpd(files.spd); r != 0) return r;

    bool matched = false;
    if (const int r = FindOwnProgram(matched, files.main); r != 0) return r;
    // Sent whether or not a match was found, so the test of matched has to wait until after it.
    QuorIdRequest12();
    if (m_cancelSeen) return probe_code::kCommandCancelled;
    if (matched) return probe_code::kOtherInstanceRunning;
    SelectProduct(m_open.record.ProductId());
    if (m_cancelSeen) return probe_code::kCommandCancelled;
    // In state 2 the version check replaces the start; success is noted in both the caller's
    // parameters and the link's copy.
    if (state == 2) {
        const int r = CheckEcpVersion(m_open);
        if (r == 0) params.programRunning = m_open.programRunning = true;
        return r;
    }
    StartProgram();
    return 0;
}

int CQUORCommunicator::Disconnect() {
    if (m_connected.load()) ReleaseRecord(LocalProbeList(), m_open.record.ConnectionNumber());
    m_connected.store(false);
    m_watch.Stop();
    const int r = m_library.DelQuorId();
    // An id the library could not give back is kept with its serial, so that the next connect to
    // the same probe can release it in TakeBackLeftId.
    if (r != 0 && m_quorId != 0) m_leftId = {m_open.record.Serial(), m_quorId};
    m_quorId = 0;
    return r;
}
