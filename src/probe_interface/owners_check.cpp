#include "probe_interface/owners_check.h"

#include <mutex>

#include "base/ipc/robust_mutex.h"
#include "base/messages.h"
#include "probe_interface/layout.h"
#include "probe_interface/owners_layout.h"

namespace quordll {

namespace {

using Table = QuorIdOwnerTable;

// Pids of Linux are below 2^22 (PID_MAX_LIMIT).
constexpr std::uint32_t kPidLimit = 1u << 22;

bool IsPossible(const Table::Record& r)
{
    if (r.pid == 0) {
        return r.startTime == 0 && r.device == 0 && r.quorId == 0 && r.instanceId == 0 &&
               r.answerDueUntil == 0 && r.taker == 0;
    }
    const bool mark = r.quorId == Table::kNoOwnedId || r.quorId == Table::kAcquiring ||
                      r.quorId == Table::kUnsure || r.quorId == Table::kReconciling;
    return r.pid < kPidLimit && r.instanceId >= 1 && r.instanceId <= kMaxInstances &&
           (Table::NamesAnId(r.quorId) || mark);
}

}  // namespace

void InitOwnerTable(std::uint8_t* base)
{
    auto* table = reinterpret_cast<Table*>(base);
    table->layout = Table::kLayoutVersion;
    RobustMutex::Init(table->mutex, false);
}

bool KeepOwnerTable(std::uint8_t* base)
{
    auto* table = reinterpret_cast<Table*>(base);
    if (table->layout != Table::kLayoutVersion) {
        return false;
    }
    if (!RobustMutex::Init(table->mutex, false)) {
        return false;
    }
    for (auto& record : table->records) {
        if (!IsPossible(record)) {
            record = {};
        }
    }
    return true;
}

void ReportDamagedOwnerTable(const SharedArea& area)
{
    static std::once_flag told;
    std::call_once(told, [&] {
        ShowWarning("quordll: the table of QuorId owners " + area.Path() +
                    " is in use, but its lock cannot be taken (it is damaged): no id can be "
                    "acquired or given back until every program of this user that uses the "
                    "probe has ended");
    });
}

}  // namespace quordll
