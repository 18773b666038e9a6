// QuorIds: acquiring, releasing and choosing the probe's connection ids of a handle.
#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "probe_interface/handle.h"

namespace quordll {

int QuorHandle::AcreQuorIdOnce(int* id, int ms)
{
    const std::uint16_t saved = m_quorId;
    m_quorId = 0;
    const int claim = m_handshk->AcquireTimed(ms);
    if (claim != 0) {
        m_quorId = saved;
        return claim;
    }
    // Ids of processes that ended holding them go back to the probe, or they stay taken for
    // good; but only once this handle has an id of its own: the probe may still send answers
    // to an ended process's commands, and they must never look like answers to this handle's.
    const std::uint64_t device = m_handshk->DeviceKey();
    std::vector<std::uint16_t> abandoned;
    if (device != 0) {
        abandoned = m_owners.TakeAbandoned(device);
    }
    auto giveBack = [&] {
        for (const std::uint16_t old : abandoned) {
            SendCode(0x8B, old);
        }
        abandoned.clear();
    };
    std::uint8_t packet[8] = {};
    auto acquire = [&] {
        Put16(packet, 0x8A);
        auto* words = reinterpret_cast<std::uint16_t*>(packet);
        int result = kFailure;
        if (BeginCommand(words)) {
            result = PlainTransact(words, 2, 4);
            EndCommand();
        }
        return result;
    };
    int result = acquire();
    if ((result != 0 || Get16(packet) != 0) && !abandoned.empty()) {
        giveBack();  // the probe has no id free beside them
        result = acquire();
    }
    giveBack();
    m_handshk->ReleaseTimed();
    if (result != 0 || Get16(packet) != 0) {
        m_quorId = saved;
        return result != 0 ? result : kFailure;
    }
    m_quorId = Get16(packet + 2);
    if (id != nullptr) {
        *id = m_quorId;
    }
    m_idList.Add(m_quorId);
    if (device != 0) {
        m_owners.Record(device, m_quorId);
    }
    ResetCredit();
    return 0;
}

int QuorHandle::AcreQuorId(int* id)
{
    if (!m_framed) {
        return 0;
    }
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    int budget = 3000;
    for (;;) {
        const auto spent = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
        m_cmdLock.Lock(-1);
        const int result = AcreQuorIdOnce(id, std::max(0, budget - spent));
        m_cmdLock.Unlock();
        if (result == 0) {
            return 0;
        }
        if (result == 0x8A2D) {
            if (id != nullptr) {
                *id = 0xFFFF;
            }
            return result;
        }
        if (result == 0x8A41) {
            budget = 10000;
        }
        const auto now = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
        if (now >= budget) {
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
}

int QuorHandle::AcreSystemQuorIdOnce(int* id)
{
    const std::uint16_t saved = m_quorId;
    m_quorId = 0xF000;
    std::uint8_t packet[8] = {};
    Put16(packet, 0x8F);
    auto* words = reinterpret_cast<std::uint16_t*>(packet);
    int result = kFailure;
    if (BeginCommand(words)) {
        result = PlainTransact(words, 2, 4);
        EndCommand();
    }
    if (result != 0 || Get16(packet) != 0) {
        m_quorId = saved;
        return result != 0 ? result : kFailure;
    }
    m_quorId = Get16(packet + 2);
    if (id != nullptr) {
        *id = m_quorId;
    }
    ResetCredit();
    return 0;
}

int QuorHandle::AcreSystemQuorId(int* id)
{
    if (!m_framed) {
        return 0;
    }
    int result = kFailure;
    for (int attempt = 0; attempt < 2; ++attempt) {
        result = AcreSystemQuorIdOnce(id);
        if (result == 0) {
            return 0;
        }
    }
    if (m_openKind != -1) {
        Sel(-1);
    }
    return result;
}

int QuorHandle::DelQuorId()
{
    if (!m_framed) {
        return 0;
    }
    if (m_quorId == kNoQuorId) {
        return kFailure;
    }
    m_cmdLock.Lock(-1);
    m_idList.Remove(m_quorId);
    const std::uint64_t device = m_handshk->DeviceKey();
    if (device != 0) {
        m_owners.Forget(device, m_quorId);
    }
    const int result = SendCode(0x8B, m_quorId);
    if (result == 0) {
        m_quorId = kNoQuorId;
    }
    m_cmdLock.Unlock();
    return result;
}

int QuorHandle::SelQuorId(int id)
{
    m_cmdLock.Lock(-1);
    m_quorId = static_cast<std::uint16_t>(id);
    m_cmdLock.Unlock();
    return 0;
}

}  // namespace quordll
