/*
 * Passes listeners on to the list and announces each name assignment, even of an unchanged name.
 */
#include "model/named_item.h"

void CNamedTreeItem::AddChangeNameListener(CChangeNameEventListener* listener) {
    m_nameListeners.Add(listener);
}

void CNamedTreeItem::RemoveChangeNameListener(CChangeNameEventListener* listener) {
    m_nameListeners.Remove(listener);
}

void CNamedTreeItem::SetName(const std::string& name) {
    m_name = name;
    // A local copy, so a listener that renames the item again cannot alter the text later
    // listeners get.
    const std::string newName = m_name;
    m_nameListeners.Notify(
        [this, &newName](CChangeNameEventListener& l) { l.OnChangeName(this, newName); });
}
