#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "model/pin_value.h"

class Archive;

// A named signal of a pin status list, waveform pattern, connection test or the project's
// groups: a pin (one port) or a group (an ordered set of pins shown as one number).
class CSignal {
public:
    CSignal() = default;
    explicit CSignal(std::string name) : m_name(std::move(name)) {}
    virtual ~CSignal() = default;

    virtual bool IsGroup() const = 0;
    // The signal's own record: version 3, name, reserved word. Reads versions 1 to 3.
    virtual void Serialize(Archive& ar);
    // The port at position removed left the list the indexes point into.
    virtual int OnPortRemoved(int removed) = 0;

    const std::string& GetName() const { return m_name; }
    void SetName(const std::string& name) { m_name = name; }
    // Kept from the file and written back; nothing else uses it.
    std::uint32_t GetReserved() const { return m_reserved; }
    void SetReserved(std::uint32_t reserved) { m_reserved = reserved; }

protected:
    CSignal(const CSignal&) = default;
    CSignal& operator=(const CSignal&) = default;

private:
    std::string m_name;
    std::uint32_t m_reserved = 0;
};

// A named reference to one port by its position in a port list.
class CPin : public CSignal {
public:
    CPin() = default;
    CPin(std::string name, int portIndex) : CSignal(std::move(name)), m_portIndex(portIndex) {}
    CPin(const CPin&) = default;
    CPin& operator=(const CPin&) = default;

    bool IsGroup() const override { return false; }
    void Serialize(Archive& ar) override;
    // Lowers the index when it is above removed; returns the index. A pin that named the
    // removed port itself is deleted by the caller first.
    int OnPortRemoved(int removed) override;

    int GetPortIndex() const { return m_portIndex; }
    void SetPortIndex(int index) { m_portIndex = index; }

private:
    int m_portIndex = -1;
};

// The value of a group: one bit per member, the first member most significant. A set mask
// bit means that member has no value ("z"). Value and mask hold the last 64 members: with
// more, the bits of the first members are shifted out and count still counts them all.
struct GroupValue {
    std::uint64_t value = 0;
    std::uint64_t mask = 0;
    std::int32_t count = 0;

    bool operator==(const GroupValue&) const = default;
};

enum : int {
    kGroupBinary = 0,
    kGroupHex = 1,
};

class CGroup : public CSignal {
public:
    CGroup() = default;
    explicit CGroup(std::string name, int format = kGroupHex)
        : CSignal(std::move(name)), m_format(format) {}
    CGroup(const CGroup&) = default;
    CGroup& operator=(const CGroup&) = default;

    bool IsGroup() const override { return true; }
    // CSignal record, version 1, member count, the members' CPin records, format. A member
    // count that the bytes left cannot hold is an ArchiveError.
    void Serialize(Archive& ar) override;
    int OnPortRemoved(int removed) override;
    // True when a member has the same port index (names are not compared).
    virtual bool ContainsPin(const CPin& pin) const;

    // The members become a copy of pins.
    void SetPins(const std::list<CPin>& pins) { m_members = pins; }
    const std::list<CPin>& GetPins() const { return m_members; }

    // From one status byte per port of a list, indexed by the members' port indexes; throws
    // std::invalid_argument for an index outside statuses.
    GroupValue GetValue(std::span<const CPinStatus> statuses) const;
    // As GetValue; a member whose port is set to input (direction 0) is masked too.
    GroupValue GetOutputValue(std::span<const CPinStatus> statuses) const;

    int GetFormat() const { return m_format; }
    void SetFormat(int format) { m_format = format; }
    // 0 members shown by port names, 1 by pin names; not stored.
    int GetNamePriority() const { return m_namePriority; }
    void SetNamePriority(int priority) { m_namePriority = priority; }

    static std::string FormatValue(const GroupValue& value, int format);
    // "1z0": one character per bit, most significant first; bits above the 64 held are 0.
    static std::string FormatBinary(const GroupValue& value);
    // "1F", "z": (count - 1) / 4 + 1 upper-case digits, zero-padded beyond the 16 the value
    // holds; a digit holding a masked bit is "z".
    static std::string FormatHex(const GroupValue& value);

private:
    GroupValue Evaluate(std::span<const CPinStatus> statuses, bool output) const;

    std::list<CPin> m_members;
    int m_format = kGroupHex;
    int m_namePriority = 0;
};

// The pins and groups of a list, a pattern, a test or the project, in order, shared.
using SignalPtrList = std::vector<std::shared_ptr<CSignal>>;

// An entry of a stored signal list: a bool is-group, then the group's or pin's record.
void WriteSignalEntry(Archive& ar, CSignal& signal);
std::shared_ptr<CSignal> ReadSignalEntry(Archive& ar);
