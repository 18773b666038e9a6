#pragma once

#include <algorithm>
#include <vector>

// An ordered list of listeners held by raw pointer (not owned), without duplicates.
// Notify walks a copy, so a listener may remove itself while it is called.
template <class Listener>
class ListenerList {
public:
    void Add(Listener* listener) {
        if (listener && std::find(m_items.begin(), m_items.end(), listener) == m_items.end())
            m_items.push_back(listener);
    }
    void Remove(Listener* listener) {
        auto it = std::find(m_items.begin(), m_items.end(), listener);
        if (it != m_items.end()) m_items.erase(it);
    }
    void Clear() { m_items.clear(); }
    std::size_t Size() const { return m_items.size(); }
    bool Contains(Listener* listener) const {
        return std::find(m_items.begin(), m_items.end(), listener) != m_items.end();
    }

    template <class Call>
    void Notify(Call call) const {
        const std::vector<Listener*> snapshot = m_items;
        for (Listener* listener : snapshot) call(*listener);
    }

private:
    std::vector<Listener*> m_items;
};
