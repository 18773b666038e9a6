#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Archive;

// One port rename: the port with this pin name gets this shown name.
class CPortAlias {
public:
    CPortAlias() = default;
    CPortAlias(int deviceIndex, std::string pinName, std::string portName, int line = -1)
        : m_deviceIndex(deviceIndex),
          m_pinName(std::move(pinName)),
          m_portName(std::move(portName)),
          m_line(line) {}

    // Version 2: device index, pin name, port name. Reads version 1 (8-bit names). The line
    // number is not stored.
    void Serialize(Archive& ar);

    // Chain index of the device the entry is for; -1 for whichever device it is applied to.
    int GetDeviceIndex() const { return m_deviceIndex; }
    const std::string& GetPinName() const { return m_pinName; }
    const std::string& GetPortName() const { return m_portName; }
    // Line of the definition file (from 1); -1 when the entry came from elsewhere.
    int GetLine() const { return m_line; }

    bool operator==(const CPortAlias&) const = default;

private:
    std::int32_t m_deviceIndex = -1;
    std::string m_pinName;
    std::string m_portName;
    std::int32_t m_line = -1;
};

// Port renames in file order.
class CPortAliasTable {
public:
    // The count form, then every entry's record. A count the bytes left cannot hold is an
    // ArchiveError before anything is allocated.
    void Serialize(Archive& ar);

    void Add(CPortAlias alias) { m_entries.push_back(std::move(alias)); }
    void Clear() { m_entries.clear(); }
    std::size_t Size() const { return m_entries.size(); }
    bool IsEmpty() const { return m_entries.empty(); }
    const CPortAlias& operator[](std::size_t i) const { return m_entries[i]; }
    std::vector<CPortAlias>::const_iterator begin() const { return m_entries.begin(); }
    std::vector<CPortAlias>::const_iterator end() const { return m_entries.end(); }

private:
    std::vector<CPortAlias> m_entries;
};
