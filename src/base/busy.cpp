/*
 * Keeps one current listener per thread; each scope saves the listener it displaces and puts it
 * back when it ends, so nested scopes must end in reverse order.
 */
#include "base/busy.h"

namespace {

thread_local IBusyListener* t_listener = nullptr;

}  // namespace

CBusyScope::CBusyScope(IBusyListener& listener) : m_outer(t_listener) {
    t_listener = &listener;
}

CBusyScope::~CBusyScope() {
    t_listener = m_outer;
}

void ReportBusy() {
    if (t_listener != nullptr)
        t_listener->StillBusy();
}

CDelayedBusySign::CDelayedBusySign(Clock clock, std::chrono::milliseconds delay)
    : m_clock(clock ? std::move(clock) : Clock(&std::chrono::steady_clock::now)),
      m_start(m_clock()),
      m_delay(delay) {}

void CDelayedBusySign::StillBusy() {
    // Once the sign was shown, the clock is no longer asked.
    if (!m_shown && m_clock() - m_start < m_delay)
        return;
    m_shown = true;
    ShowBusy();
}
