#pragma once

#include <cstdint>
#include <string>

#include "model/listener_list.h"
#include "model/listeners.h"

// The base of every named item of the project tree: a name, a tag for the tree code and the
// name-change listeners.
class CNamedTreeItem {
public:
    CNamedTreeItem() = default;
    CNamedTreeItem(const CNamedTreeItem&) = delete;
    CNamedTreeItem& operator=(const CNamedTreeItem&) = delete;
    // Listeners are neither told nor freed.
    virtual ~CNamedTreeItem() = default;

    virtual void AddChangeNameListener(CChangeNameEventListener* listener);
    virtual void RemoveChangeNameListener(CChangeNameEventListener* listener);
    // The tag is wide enough for a pointer; nothing in the model reads it.
    virtual void SetItemData(std::intptr_t data) { m_itemData = data; }
    virtual std::intptr_t& GetItemDataRef() { return m_itemData; }
    // Assigns the name, then tells every listener in the order they were added.
    virtual void SetName(const std::string& name);
    virtual std::string GetName() const { return m_name; }

    std::size_t ChangeNameListenerCount() const { return m_nameListeners.Size(); }

private:
    std::string m_name;
    std::intptr_t m_itemData = 0;
    ListenerList<CChangeNameEventListener> m_nameListeners;
};

// The named-item base of devices, pin status lists, waveform patterns and connection tests.
class CModifiableNamedElement : public CNamedTreeItem {};
