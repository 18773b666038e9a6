/*
 * Maps byte counts to a percentage inside the caller's range, passes it to the callback and
 * remembers it for repeats.
 */
#include "firmware_update/progress.h"

namespace rivetta {

int ProgressPercentage(std::uint64_t done, std::uint64_t total, int start, int end) {
    // Both divisions round down: 1 of 3 bytes in 10..50 gives share 33, then 10 + 33 * 40 / 100 =
    // 23.
    const std::int64_t share = static_cast<std::int64_t>(done * 100 / total);
    return start + static_cast<int>(share * (end - start) / 100);
}

void Progress::Call(int percentage) {
    m_last = percentage;
    m_reported = true;
    if (m_callback)
        m_callback(percentage);
}

void Progress::Report(std::uint64_t done, std::uint64_t total) {
    if (total != 0)
        Call(ProgressPercentage(done, total, m_start, m_end));
}

void Progress::Repeat() {
    if (m_reported)
        Call(m_last);
}

void Progress::Finish() {
    Call(m_end);
}

}  // namespace rivetta
