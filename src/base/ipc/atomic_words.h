#pragma once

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
// The same on naturally aligned 64-bit words (a ProcessIdentity).
std::uint64_t AtomicLoad(const std::uint64_t& word);
void AtomicStore(std::uint64_t& word, std::uint64_t value);
bool AtomicCompareExchange(std::uint64_t& word, std::uint64_t& expected,
                           std::uint64_t desired);

// Claims the first word of `slots` that reads 0 by exchanging `mark` (nonzero) into it, as
// the instance tables do: the index of the claimed word, or -1 when every word is taken.
// Free a slot with AtomicStore(slot, 0).
int ClaimFreeSlot(std::span<std::uint32_t> slots, std::uint32_t mark = 1);
