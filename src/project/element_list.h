#pragma once

#include <algorithm>

// The project's element lists: vectors of shared pointers, searched by address.

// The shared pointer of the element at that address; empty when none.
template <class List, class T>
auto FindByAddress(const List& list, const T* item) -> typename List::value_type {
    for (const auto& entry : list)
        if (entry.get() == item) return entry;
    return {};
}

// Removes the element (same object); true when it was in the list.
template <class List>
bool EraseEntry(List& list, const typename List::value_type& item) {
    auto it = std::find(list.begin(), list.end(), item);
    if (it == list.end()) return false;
    list.erase(it);
    return true;
}
