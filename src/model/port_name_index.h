#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/port.h"

class CPortAlias;

// The names of a device's ports as a list of renames asks about them, each answer in constant
// time: the first port of an entry's pin name, and whether an entry's new name is used by
// another port. Only the entries' pins and names and the ports found through those pins are
// answered for. Renames go through Rename; the ports and their other names must not change
// while the index is in use.
class PortNameIndex {
public:
    PortNameIndex(const PortPtrList& ports, const std::vector<const CPortAlias*>& entries);

    // The first port whose pin name is pin (exact); empty when none.
    std::shared_ptr<CPort> FindByPinName(const std::string& pin) const;
    // True when a port other than port has name as BSDL, shown or pin name (case ignored).
    bool IsUsedByOther(const CPort& port, const std::string& name) const;
    // CPort::Rename.
    bool Rename(CPort& port, const std::string& name);

private:
    struct NoCaseHash {
        std::size_t operator()(const std::string& text) const;
    };
    struct NoCaseEqual {
        bool operator()(const std::string& a, const std::string& b) const;
    };
    struct FirstPort {
        std::shared_ptr<CPort> port;
        int copies = 0;  // how often it stands in the ports
    };

    int CopiesOf(const CPort& port) const;
    // Adds count to the uses of name, when it is an entry's name.
    void CountUses(const std::string& name, int count);

    std::unordered_map<std::string, FirstPort> m_byPin;
    // An entry's name (case ignored) -> how many of the three names of the ports it is.
    std::unordered_map<std::string, int, NoCaseHash, NoCaseEqual> m_uses;
};
