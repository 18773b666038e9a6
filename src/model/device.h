#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/listener_list.h"
#include "model/listeners.h"
#include "model/named_item.h"
#include "model/port.h"
#include "model/port_alias.h"

class Archive;

// One device of a board's chain: identity and lengths from its compiled BSDL, what was read
// on the chain, the user's settings, its ports and their renames, and its reference name.
// The name (CNamedTreeItem) is the BSDL entity name, "Unknown" while none is known.
// Held by std::shared_ptr; ports refer back to it weakly.
class CDevice : public CModifiableNamedElement {
public:
    explicit CDevice(const std::string& name);
    // Empties the listener lists and the ports; nobody is told.
    ~CDevice() override;

    // Version 3: name, chain index, BSDL file, stored reference name. Reads versions 1 to 3
    // (above 3 as 3); the name and chain index go through SetName and SetChainIndex.
    virtual void Serialize(Archive& ar);
    // OnDeviceDelete(this) on every delete listener, in order.
    virtual void NotifyDelete();
    virtual int GetChainIndex() const { return m_chainIndex; }
    // Stores the index, then tells every chain listener.
    virtual void SetChainIndex(const int& index);
    virtual bool IsBypass() const { return m_bypass; }
    virtual void SetBypass(const bool& bypass) { m_bypass = bypass; }
    // The IR length in use (detected or set by the user).
    virtual int GetIRLength() const { return m_irLength; }
    virtual void SetIRLength(const int& length) { m_irLength = length; }
    virtual int GetBSDLIRLength() const { return m_bsdlIRLength; }
    virtual int GetBRLength() const { return m_brLength; }
    // The IDCODE read from the chain.
    virtual std::uint32_t GetIDCode() const { return m_idCode; }
    virtual void SetIDCode(const std::uint32_t& code) { m_idCode = code; }
    virtual std::uint32_t GetBSDLIDCode() const { return m_bsdlIDCode; }
    virtual const std::string& GetBSDLIDCodeText() const { return m_bsdlIDCodeText; }
    virtual bool IsBypassAllowed() const { return m_bypassAllowed; }
    // The compiled BSDL (.cbs) file; "" or "Unknown" for none.
    virtual void SetBSDLFile(const std::string& file) { m_bsdlFile = file; }
    virtual std::string GetBSDLFile() const { return m_bsdlFile; }
    virtual std::string GetPackage() const { return m_package; }
    virtual void SetIgnoreIDCodeComparison(bool ignore) { m_ignoreIDCode = ignore; }
    virtual bool GetIgnoreIDCodeComparison() const { return m_ignoreIDCode; }
    virtual bool IsConsistencyPassed() const { return m_consistencyPassed; }
    virtual void SetConsistencyPassed(const bool& passed) { m_consistencyPassed = passed; }
    virtual std::string GetComplianceText() const { return m_complianceText; }
    virtual std::string GetPortNameFile() const { return m_portNameFile; }
    virtual void SetPortNameFile(const std::string& path) { m_portNameFile = path; }
    virtual bool IsPortNameFileUsed() const { return m_portNameFileUsed; }
    virtual void SetPortNameFileUsed(bool used) { m_portNameFileUsed = used; }
    // Renames ports from the entries for this device (index -1 or the chain index). Stops at
    // the first entry whose pin is missing (message 2040) or whose name another port has
    // (message 2077) and returns false; the ports then keep the names they had before the
    // call. changed tells whether a port took a new name.
    virtual bool ApplyPortNames(const CPortAliasTable& table, bool& changed);
    // The renames to save in a definition file; renames that only change letter case are
    // left out. False when no port is renamed.
    virtual bool GetRenamedPorts(CPortAliasTable& table) const;
    // True when any port changed.
    virtual bool RestorePortNames();
    virtual bool HasRenamedPorts() const;
    // The stored reference name, or "Dev%d" with the chain index when none is stored.
    virtual std::string GetReferenceName() const;
    virtual std::string GetUserReferenceName() const { return m_referenceName; }
    // Unchecked; uniqueness is the board's and project's rule. "" returns to the default.
    virtual void SetReferenceName(const std::string& name) { m_referenceName = name; }
    virtual void AddPort(const std::shared_ptr<CPort>& port) { m_ports.push_back(port); }
    // A device that has ports tells its delete listeners, then drops them; then takes ports.
    virtual void SetPorts(const PortPtrList& ports);
    virtual const PortPtrList& GetPorts() const { return m_ports; }
    // The stored pointer of one of this device's ports; empty for any other port.
    virtual std::shared_ptr<CPort> FindPort(const CPort* port) const;
    // The project tree label: "U3:CHIPA IR:8bit Bypass".
    virtual std::string GetDisplayText() const;
    // First port whose pin name is pin (exact).
    virtual bool FindPortByPinName(const std::string& pin, std::shared_ptr<CPort>& out) const;
    // First port whose pin name and shown name are pin and port (exact).
    virtual bool FindPortByPinAndPortName(const std::string& pin, const std::string& port,
                                          std::shared_ptr<CPort>& out) const;
    virtual void AddDeleteListener(CDeviceDeleteEventListener* listener);
    virtual void RemoveDeleteListener(CDeviceDeleteEventListener* listener);
    virtual void AddChainListener(CChangeChainEventListener* listener);
    virtual void RemoveChainListener(CChangeChainEventListener* listener);
    // Version 1: bypass, IR length in use, IDCODE read, ignore IDCODE comparison.
    virtual void SerializeChainState(Archive& ar);
    // Version 2: port name file, its used flag and the renamed ports. Read after the ports
    // were rebuilt; the renames read are applied in order up to the first that no longer
    // fits, which shows message 2040 or 2077.
    virtual void SerializePortNames(Archive& ar);

    // True when a port other than port has name as BSDL, shown or pin name (case ignored).
    bool IsPortNameUsed(const CPort* port, const std::string& name) const;
    // Every renamed port, case-only renames included: what the project file keeps.
    void CollectRenamedPorts(CPortAliasTable& table) const;

    // What the engine's device record fills in (the copy lives in the engine).
    void SetPackage(const std::string& package) { m_package = package; }
    void SetBypassAllowed(bool allowed) { m_bypassAllowed = allowed; }
    void SetBSDLIRLength(int length) { m_bsdlIRLength = length; }
    void SetBRLength(int length) { m_brLength = length; }
    void SetBSDLIDCode(std::uint32_t code) { m_bsdlIDCode = code; }
    void SetComplianceText(const std::string& text) { m_complianceText = text; }
    void SetBSDLIDCodeText(const std::string& text) { m_bsdlIDCodeText = text; }

    // A scratch mark of the connection test while it matches rows to devices; not stored.
    void SetMark(bool mark) { m_mark = mark; }
    bool GetMark() const { return m_mark; }

    std::size_t DeleteListenerCount() const { return m_deleteListeners.Size(); }
    std::size_t ChainListenerCount() const { return m_chainListeners.Size(); }

private:
    // Applies the entries in order up to the first that fails (with its message); false then.
    bool RenameInOrder(const CPortAliasTable& table, bool& changed);

    int m_chainIndex = 0;
    bool m_bypass = false;
    int m_irLength = 0;
    int m_bsdlIRLength = 0;
    std::uint32_t m_idCode = 0;
    std::uint32_t m_bsdlIDCode = 0;
    int m_brLength = 0;
    bool m_bypassAllowed = true;
    std::string m_bsdlFile;
    std::string m_package;
    bool m_consistencyPassed = false;
    bool m_ignoreIDCode = false;
    std::string m_complianceText;
    std::string m_bsdlIDCodeText;
    PortPtrList m_ports;
    std::string m_portNameFile;
    bool m_portNameFileUsed = false;
    std::string m_referenceName;
    ListenerList<CDeviceDeleteEventListener> m_deleteListeners;
    ListenerList<CChangeChainEventListener> m_chainListeners;
    bool m_mark = false;
};

using DevicePtrList = std::vector<std::shared_ptr<CDevice>>;

// "Dev%d": the reference name of a device without its own.
std::string DefaultReferenceName(int chainIndex);
