/*
 * Keeps two values per thread: the bound in force and the last holder noted. Scopes must end in
 * reverse order, since each puts back the pointer it found.
 */
#include "probe_interface/wait_bound.h"

namespace quordll {
namespace {

thread_local const WaitBound* t_current = nullptr;
thread_local pid_t t_holder = 0;

}  // namespace

WaitBound WaitBound::Current()
{
    return t_current != nullptr ? *t_current : After(kDefault);
}

WaitBound::Scope::Scope(const WaitBound& bound) : m_outer(t_current), m_bound(bound)
{
    t_current = &m_bound;
}

WaitBound::Scope::~Scope()
{
    t_current = m_outer;
}

void NoteHolder(pid_t pid)
{
    t_holder = pid;
}

pid_t LastHolder()
{
    return t_holder;
}

}  // namespace quordll
