#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class CBoard;
class CDevice;
class CPort;

// Finds a board's ports by device reference and pin or port name as
// CBoard::FindPortByReference does, through tables made on first use: for the many lookups
// of one resolution, while no device or port changes its name.
class CBoardLookup {
public:
    explicit CBoardLookup(const CBoard& board);

    std::shared_ptr<CPort> FindPort(const std::string& reference, const std::string& name);
    // The device's ports on that control cell, in the device's order.
    const std::vector<std::shared_ptr<CPort>>& PortsOnControlCell(const CDevice& device,
                                                                  int cell);

private:
    using PortTable = std::unordered_map<std::string, std::shared_ptr<CPort>>;
    using CellTable = std::unordered_map<int, std::vector<std::shared_ptr<CPort>>>;

    // Upper-case name -> the first device (port) of the board that has it.
    std::unordered_map<std::string, std::shared_ptr<CDevice>> m_devices;
    std::unordered_map<const CDevice*, PortTable> m_ports;
    std::unordered_map<const CDevice*, CellTable> m_cells;
};

// Holds a lookup in the slot for its own length when the slot is empty and there is a board.
class CBoardLookupScope {
public:
    CBoardLookupScope(std::optional<CBoardLookup>& slot, const CBoard* board)
        : m_slot(slot), m_owner(board != nullptr && !slot) {
        if (m_owner)
            slot.emplace(*board);
    }
    ~CBoardLookupScope() {
        if (m_owner)
            m_slot.reset();
    }
    CBoardLookupScope(const CBoardLookupScope&) = delete;
    CBoardLookupScope& operator=(const CBoardLookupScope&) = delete;

private:
    std::optional<CBoardLookup>& m_slot;
    bool m_owner;
};
