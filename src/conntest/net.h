#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "conntest/ct_ids.h"
#include "conntest/ct_records.h"
#include "model/signal.h"

class Archive;

enum : std::int32_t {
    kPinListOutput = 1,
    kPinListInput = 2,
};

// One pin list of a net: its text (CCTBaseInfo) and the signals it resolved to.
class CNetElementList : public CCTBaseInfo {
public:
    explicit CNetElementList(std::int32_t kind) : m_kind(kind) {}

    // The base record, version 2, kind, display mode (from version 2; -1 before).
    void Serialize(Archive& ar) override;
    // Empties the text and clears the error and changed marks; line and error id stay.
    void Reset();
    // Rewrites the text for a device's new reference name.
    void ReplaceReferenceName(const std::string& oldName, const std::string& newName);

    std::int32_t m_kind;
    // Filled by resolution; the nets manager holds a second reference.
    std::shared_ptr<SignalPtrList> m_signals = std::make_shared<SignalPtrList>();
    std::int32_t m_pinCount = 0;
    // -1 as entered, 0 port names, 1 pin names.
    std::int32_t m_displayMode = -1;
};

// A net: the pins that drive it and the pins that read it back.
class CNet {
public:
    virtual ~CNet() = default;

    // Version 2: number, line, error id, error flag, output list, input list. Version 1 has
    // no error id and flag.
    virtual void Serialize(Archive& ar);

    // Validation found an earlier net of the same number.
    bool RepeatsNumber() const {
        return m_output.IsError() && m_output.GetErrorId() == kIdsRedundantNetNumber;
    }

    // Set by the manager that holds the net (CNetsManager::AddNet, SetNumber), which finds
    // nets by it.
    std::int32_t GetNumber() const { return m_number; }

    CNetElementList m_output{kPinListOutput};
    CNetElementList m_input{kPinListInput};
    std::int32_t m_line = 0;
    std::int32_t m_errorId = 0;
    bool m_error = false;
    // While the net repeats an earlier net's number, the value rows it shows: its own, as
    // the rows of that number are the earlier net's. Not stored.
    std::vector<std::shared_ptr<CCTDataPattern>> m_ownRows;

private:
    friend class CNetsManager;
    std::int32_t m_number = 0;
};

// The nets of a test in display order, with the signal lists their pin lists use. Nets are
// found by number through an index that every operation changing the nets keeps.
class CNetsManager {
public:
    using NetPtr = std::shared_ptr<CNet>;

    virtual ~CNetsManager() = default;

    // A new net with fresh signal lists and that number, after index (-1 or the last index
    // append).
    NetPtr AddNet(int after, std::int32_t number = 0);
    // Gives a net of this manager another number; false when the manager does not hold it.
    bool SetNumber(const CNet& net, std::int32_t number);
    // Empty outside the nets.
    NetPtr GetAt(int index) const;
    NetPtr FindByNumber(std::int32_t number) const;
    int IndexOfNumber(std::int32_t number) const;
    // -1 without nets or when every number is below -1.
    std::int32_t GetMaxNumber() const;
    std::shared_ptr<SignalPtrList> NewSignalList();
    bool RemoveSignalList(const SignalPtrList* list);
    // -1 when the manager does not hold that net.
    int IndexOf(const CNet* net) const;
    // The first net of that number changes places with its neighbour; false when absent or
    // already first (last).
    bool MoveUp(std::int32_t number);
    bool MoveDown(std::int32_t number);
    // The net at index changes places with the one step (-1 or 1) from it; false when either
    // is absent.
    bool MoveAt(int index, int step);
    // The first net of that number and its signal lists; false when absent.
    bool RemoveNet(std::int32_t number);
    bool RemoveAt(int index);
    // In both pin lists of every net.
    void ReplaceReferenceName(const std::string& oldName, const std::string& newName);
    void RemoveAll();
    int GetCount() const { return static_cast<int>(m_nets.size()); }
    const std::vector<NetPtr>& GetNets() const { return m_nets; }

    // Count, then each net; loading appends nets made by AddNet.
    void Serialize(Archive& ar);

private:
    // The index again from the nets, after they moved in the array.
    void Reindex();
    // The net at index leaves its number's entry of the index (the next net of the number,
    // if any, takes it); the net keeps its number.
    void Unindex(int index);
    // The net at index enters the index under its number when it comes first now.
    void IndexAt(int index);

    std::vector<NetPtr> m_nets;
    std::vector<std::shared_ptr<SignalPtrList>> m_signalLists;
    // Net number -> the index of the first net with it.
    std::unordered_map<std::int32_t, int> m_firstOfNumber;
};

// The first signal of the list named exactly name; empty when none.
std::shared_ptr<CSignal> FindSignalByName(const SignalPtrList& list, const std::string& name);
