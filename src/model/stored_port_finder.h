#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/port.h"

class CBoard;
struct StoredPort;

// Finds stored ports on a board as CBoard::FindPort does: the first device with the stored
// device name and chain index, then its first port with the stored pin and shown names.
// A device's ports are indexed at its first look-up: while the finder is in use the board's
// devices, their ports and the ports' names must stay as they are.
class StoredPortFinder {
public:
    // The board may be null: then nothing is found.
    explicit StoredPortFinder(const CBoard* board);

    // Empty when no port matches.
    std::shared_ptr<CPort> Find(const StoredPort& stored);

private:
    using Names = std::pair<std::string, std::string>;  // pin name, shown name
    struct NamesHash {
        std::size_t operator()(const Names& names) const;
    };
    using PortIndex = std::unordered_map<Names, std::shared_ptr<CPort>, NamesHash>;

    const CBoard* m_board;
    // Device name and chain index -> position of the first such device on the board.
    std::map<std::pair<std::string, int>, std::size_t> m_devices;
    // By device position; empty until the device is first looked into.
    std::vector<std::unique_ptr<PortIndex>> m_ports;
};
