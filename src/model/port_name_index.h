#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>

#include "model/port.h"

// The names of a device's ports, for renaming many of them: the first port of a pin name and
// whether a name is used by another port, each in constant time. Renames go through Rename;
// the ports and their other names must not change while the index is in use.
class PortNameIndex {
public:
    explicit PortNameIndex(const PortPtrList& ports);

    // The first port whose pin name is pin (exact); empty when none.
    std::shared_ptr<CPort> FindByPinName(const std::string& pin) const;
    // True when a port other than port has name as BSDL, shown or pin name (case ignored).
    bool IsUsedByOther(const CPort* port, const std::string& name) const;
    // CPort::Rename of one of the ports.
    bool Rename(CPort& port, const std::string& name);

private:
    struct NoCaseHash {
        std::size_t operator()(const std::string& text) const;
    };
    struct NoCaseEqual {
        bool operator()(const std::string& a, const std::string& b) const;
    };

    std::unordered_map<std::string, std::shared_ptr<CPort>> m_byPin;
    // How often each port stands in the list.
    std::unordered_map<const CPort*, int> m_copies;
    // Name (case ignored) -> how many of the three names of the listed ports it is.
    std::unordered_map<std::string, int, NoCaseHash, NoCaseEqual> m_uses;
};
