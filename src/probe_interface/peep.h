#pragma once

#include <cstddef>
#include <cstdint>
#include <shared_mutex>

#include "probe_interface/monitor_layout.h"
#include "probe_interface/shared_area.h"

namespace quordll {

// The traffic monitor channel of a handle: one record at a time in the machine-wide shared
// record "Quordll_Peep_SharedInfo", which a monitoring program takes. While a monitor is
// attached (mode not 0) every poster waits until the monitor has taken its record; in mode 2
// the monitor may change command and answer bytes, which are copied back to the poster.
//
// The process that sets a nonzero mode counts as the monitor: when it has ended, posters
// set the mode back to 0 instead of waiting for it.
class QuorPeep {
public:
    static constexpr int kRecordSize = sizeof(MonitorLayout);
    static constexpr int kMode = offsetof(MonitorLayout, mode);
    static constexpr int kReserved = offsetof(MonitorLayout, reserved);
    static constexpr int kOpenKind = offsetof(MonitorLayout, openKind);
    static constexpr int kRecordKind = offsetof(MonitorLayout, recordKind);
    static constexpr int kPacketKind = offsetof(MonitorLayout, packetKind);
    static constexpr int kQuorId = offsetof(MonitorLayout, quorId);
    static constexpr int kLength = offsetof(MonitorLayout, length);
    static constexpr int kData = offsetof(MonitorLayout, data);
    static constexpr int kDataSize = sizeof(MonitorLayout::data);
    static constexpr int kEnableWord = offsetof(MonitorLayout, enableWord);

    // Record kinds.
    static constexpr int kCommand = 0;
    static constexpr int kAnswer = 1;
    static constexpr int kText = 2;

    QuorPeep() = default;
    ~QuorPeep() { Detach(); }
    QuorPeep(const QuorPeep&) = delete;
    QuorPeep& operator=(const QuorPeep&) = delete;

    // 0, or 0xFFFF when the record cannot be mapped.
    int Attach();
    void Detach();
    bool IsReady() const;
    // The record was cut while mapped: nothing of it is touched any more.
    bool IsCut() const;

    int SetMode(int mode);
    // 0 when not ready.
    int GetMode() const;
    bool IsActive() const { return GetMode() != 0; }
    int SetEnable(int enable);
    bool IsEnabled() const;

    // Posts one record; data (len bytes) may be changed by a monitor in mode 2.
    void PostRecord(int openKind, int recordKind, std::uint16_t packetKind, std::uint16_t quorId,
                    int len, std::uint8_t* data);
    // printf-style text record, cut to 255 characters.
    void PostText(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // The monitor's side. ms < 0 waits without a time limit. TakeRecordCopy copies the data
    // (at most the data area) to dst and acknowledges; TakeRecord points data into the
    // shared record and leaves the acknowledgement to CompleteRecord. Null outputs are
    // skipped. 0, or 0xFFFF when not ready or nothing was posted within ms.
    int TakeRecordCopy(int* openKind, int* recordKind, std::uint16_t* packetKind,
                       std::uint16_t* quorId, std::uint16_t* len, std::uint8_t* dst, int ms);
    int TakeRecord(int* openKind, int* recordKind, std::uint16_t* packetKind,
                   std::uint16_t* quorId, std::uint16_t* len, std::uint8_t** data, int ms);
    int CompleteRecord();

    // The shared record, as a monitor reads it by offset; null when not ready or cut.
    const std::uint8_t* Record() const { return m_record.IsWhole() ? m_record.Base() : nullptr; }

    struct Trailer;

private:
    int TakeFields(int* openKind, int* recordKind, std::uint16_t* packetKind,
                   std::uint16_t* quorId, std::uint16_t* len, int ms);
    static bool MapRecord(SharedArea& area);
    static void Post(SharedArea& area, int openKind, int recordKind, std::uint16_t packetKind,
                     std::uint16_t quorId, int len, std::uint8_t* data);

    mutable std::shared_mutex m_mapping;  // Detach waits for posts and takes in progress
    SharedArea m_record;
};

}  // namespace quordll
