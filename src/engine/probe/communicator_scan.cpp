// JTAG scans and the JTAG clock.
#include "engine/probe/byte_order.h"
#include "engine/probe/communicator.h"
#include "engine/probe/scan_program.h"

namespace {

constexpr std::uint32_t kLowSpeedStartHz = 10000;

// A cheap bound before any program is built: the data words alone must fit one command.
bool BitCountsPlausible(std::uint32_t irBits, std::uint32_t drBits) {
    // Each count is widened to 64 bits before it is rounded up, so a count near 2^32 cannot wrap
    // to a small one. For example, 33 bits take (33 + 31) / 32 = 2 words, or 8 bytes.
    const std::uint64_t words =
        (static_cast<std::uint64_t>(irBits) + 31) / 32 + (static_cast<std::uint64_t>(drBits) + 31) / 32;
    return words * 4 <= kMaxScanPacketBytes;
}

}  // namespace

int CQUORCommunicator::RunScan(const ScanRequest& request, std::uint32_t* ir,
                               std::uint32_t* dr) {
    // The scope is held to the end because m_buffer carries the packet out and the answer back;
    // another command in between would overwrite the captured bits.
    BusyScope busy(*this);
    if (!busy.Taken()) return probe_code::kLibraryBusy;
    const bool hasIr = request.kind != ScanKind::Dr;
    const bool hasDr = request.kind != ScanKind::Ir;
    // A zero count is refused only for a register that the scan kind uses, which is why ScanDr can
    // pass 0 IR bits.
    if ((hasIr && request.irBits == 0) || (hasDr && request.drBits == 0) ||
        !BitCountsPlausible(request.irBits, request.drBits))
        return probe_code::kScanTooLarge;
    const ScanProgram program = BuildScanProgram(request);
    // This exact check must precede WriteScanPacket; the earlier bound counts the data words
    // alone.
    if (!FitsOneCommand(program)) return probe_code::kScanTooLarge;
    std::uint8_t* buffer = m_buffer.Data();
    WriteScanPacket(program, buffer, CommandBuffer::kSize);
    const int length = static_cast<int>(program.PacketBytes());
    const int r = Observe(m_library.Type1(buffer, length, length));
    if (r != 0) return r;
    m_buffer.SetCursor(4);
    // The detail is stored before the status is judged, so it is also there after a scan that the
    // probe reports as failed.
    m_answerDetail = GetU16(buffer, 2);
    const int status = MapProbeStatus(GetU16(buffer, 0));
    if (status != 0) return status;
    // Bits are copied out only after both results are 0; on failure the caller's arrays keep their
    // contents.
    if (hasIr) ReadCapturedBits(buffer, program.AnswerBytes(), program.firstIrBit, request.irBits, ir);
    if (hasDr) ReadCapturedBits(buffer, program.AnswerBytes(), program.firstDrBit, request.drBits, dr);
    return 0;
}

int CQUORCommunicator::ScanIrDr(std::uint32_t* ir, std::uint32_t irBits, std::uint32_t* dr,
                                std::uint32_t drBits, std::uint32_t chainKnown,
                                std::uint32_t irTotal, bool reset) {
    // The same arrays go into the request and receive the captured bits, so a caller that still
    // needs the old values must copy them first.
    return RunScan({ScanKind::IrDr, ir, irBits, dr, drBits, chainKnown, irTotal, reset}, ir, dr);
}

int CQUORCommunicator::ScanDr(std::uint32_t* bits, std::uint32_t n, std::uint32_t chainKnown,
                              std::uint32_t irTotal, bool reset) {
    return RunScan({ScanKind::Dr, nullptr, 0, bits, n, chainKnown, irTotal, reset}, nullptr, bits);
}

int CQUORCommunicator::ScanIr(std::uint32_t* bits, std::uint32_t n, std::uint32_t chainKnown,
                              std::uint32_t irTotal, bool reset) {
    return RunScan({ScanKind::Ir, bits, n, nullptr, 0, chainKnown, irTotal, reset}, bits, nullptr);
}

int CQUORCommunicator::GetJtagClock(std::uint32_t* hz) {
    return Guarded([&] {
        std::uint32_t read = 0;
        // The value is read into a local, so a failed read changes neither *hz nor m_clock.
        const int r = Direct(0x1E, 0, 0, 6, 10, &read, nullptr);
        if (r == 0) {
            *hz = read;
            FollowProbeFrequency(m_clock, read);
        }
        return r;
    });
}

int CQUORCommunicator::InitJtagClock() {
    const bool on = true;
    int r = SetScanMode(&on);
    // Firmware without the scan mode command is tolerated, and the clock is still set.
    if (r != 0 && r != probe_code::kNotSupportedByFirmware) return r;
    const std::uint32_t hz = kLowSpeedStartHz;
    r = SetJtagClock(&hz);
    if (r == 0) {
        // The state follows only after the probe took the frequency; 10 kHz here must agree with
        // kLowSpeedStartHz.
        m_clock.mode = kClockModeLowSpeed;
        m_clock.lowSpeedKhz = 10;
    }
    return r;
}

int CQUORCommunicator::BuildClockTable() {
    // The leading :: is needed, since the member of the same name would otherwise hide the free
    // function.
    return ::BuildClockTable(
        [this](std::uint32_t* index, std::uint32_t* value) {
            return GetClockChoice(index, value);
        },
        m_clock.table);
}

int CQUORCommunicator::ApplyClock(bool direct) {
    const std::uint32_t autoHz = m_chain != nullptr ? m_chain->GetMaxTCKFrequency() : 0;
    std::uint32_t hz = FrequencyOfMode(m_clock, autoHz);
    return direct ? SetJtagClock(&hz) : SetClockWithFallback(&hz);
}

int CQUORCommunicator::SetClockByName(const std::string& name, bool direct) {
    // Without a table no name can be looked up, so the name is ignored and the 10 kHz start clock
    // is set.
    if (m_clock.table.empty()) return InitJtagClock();
    SelectClockByName(m_clock, name);
    return ApplyClock(direct);
}

std::string CQUORCommunicator::GetClockName() {
    if (m_clock.table.empty()) return "10kHz";
    std::uint32_t hz = 0;
    // Called for its update of m_clock. The result can be ignored because a failed read leaves the
    // last known state, which then gives the name.
    GetJtagClock(&hz);
    return CurrentClockName(m_clock);
}

int CQUORCommunicator::SetClockWithFallback(std::uint32_t* hz) {
    // A local copy, so that stepping down does not move m_clock.mode.
    std::uint32_t mode = m_clock.mode;
    std::uint32_t forced = 0;
    GetForcedOutput(&forced);
    if (forced == 0) return SetJtagClock(hz);
    // Each pass sets a frequency and then asks the chain whether it still reads the same. A
    // changed chain means trying the next lower table entry, until one holds or none is left. *hz
    // ends as the last frequency tried, and 0 there counts as failure.
    for (;;) {
        if (const int r = SetJtagClock(hz); r != 0) return r;
        if (m_chain == nullptr || m_chain->IsChainUnchanged())
            return *hz == 0 ? probe_code::kCannotSetClock : 0;
        if (!StepClockDown(m_clock.table, mode, *hz)) return probe_code::kCannotSetClock;
    }
}
