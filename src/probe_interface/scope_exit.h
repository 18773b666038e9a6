#pragma once

#include <utility>

namespace quordll {

// Runs its action when the scope ends, however it ends: what a transaction took (the gate,
// a credit, the command lock) is given back on every path out of it.
template <class Action> class ScopeExit {
public:
    explicit ScopeExit(Action action) : m_action(std::move(action)) {}
    ~ScopeExit()
    {
        if (m_armed) {
            m_action();
        }
    }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;
    // What was taken stays taken beyond the scope (a split transaction goes on).
    void Keep() { m_armed = false; }

private:
    Action m_action;
    bool m_armed = true;
};

}  // namespace quordll
