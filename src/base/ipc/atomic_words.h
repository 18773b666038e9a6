#pragma once

#include <sys/types.h>

#include <cstdint>
#include <span>

// Lock-free operations on naturally aligned 32-bit words of a shared area, safe between
// processes (sequentially consistent).
std::uint32_t AtomicLoad(const std::uint32_t& word);
void AtomicStore(std::uint32_t& word, std::uint32_t value);
std::uint32_t AtomicExchange(std::uint32_t& word, std::uint32_t value);
// Adds delta (wrapping) and returns the value before.
std::uint32_t AtomicFetchAdd(std::uint32_t& word, std::uint32_t delta);
// Stores desired when the word equals expected; otherwise expected receives the word.
bool AtomicCompareExchange(std::uint32_t& word, std::uint32_t& expected,
                           std::uint32_t desired);

// Claims the first word of `slots` that reads 0 by exchanging `mark` (nonzero) into it, as
// the instance tables do: the index of the claimed word, or -1 when every word is taken.
// Free a slot with AtomicStore(slot, 0). A mark of the owner's process id lets others find
// slots whose owner died (IsProcessAlive).
int ClaimFreeSlot(std::span<std::uint32_t> slots, std::uint32_t mark = 1);

// True while a process of that id runs (it may belong to another user); a zombie is dead.
// Where the id may have been reused since it was noted, use IsSameProcessAlive.
bool IsProcessAlive(pid_t pid);
