#pragma once

#include <cstddef>

// Keeps a process alive when a file it maps shared is cut shorter under it (by a bug of
// another program): a touch of a page that went would end it with SIGBUS. Such a fault in a
// guarded mapping puts private zero pages in place of the whole mapping, so that the touch
// goes on, and marks the mapping cut; its owner looks at the mark before it trusts what it
// reads there. A SIGBUS anywhere else goes to the handler there was before, or ends the
// process as it would have.

// Guards a mapping: the guard's number, or -1 when every guard is in use (it then has none).
int GuardMapping(void* begin, std::size_t length);
// Before the mapping is unmapped.
void UnguardMapping(int guard);
// True once a touch of the guarded mapping found a page that went.
bool IsMappingCut(int guard);
