#pragma once

// Open-addressing index from names to values without regard to ASCII case: one slot array,
// keys are views into tables that stay unchanged while the index lives. The first value
// given for a key stays.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/bsdl/bsdl_reader_text.h"

template <class T>
class NoCaseIndex {
public:
    // Empties the index, with room for count keys before it grows.
    void Reset(std::size_t count) {
        std::size_t capacity = 16;
        while (capacity < count + count / 2) capacity *= 2;
        m_slots.assign(capacity, Slot{});
        m_size = 0;
    }

    // The value stored for key, and whether it was stored by this call.
    std::pair<T*, bool> TryEmplace(std::string_view key, const T& value) {
        if (4 * (m_size + 1) > 3 * m_slots.size())
            Grow();
        const std::uint32_t hash = Hash(key);
        Slot& slot = m_slots[Probe(key, hash)];
        if (slot.Used())
            return {&slot.value, false};
        slot = Slot{key.data(), key.size() + 1, hash, value};
        ++m_size;
        return {&slot.value, true};
    }

    const T* Find(std::string_view key) const {
        if (m_slots.empty())
            return nullptr;
        const Slot& slot = m_slots[Probe(key, Hash(key))];
        return slot.Used() ? &slot.value : nullptr;
    }

private:
    struct Slot {
        const char* key = nullptr;
        std::size_t lengthPlusOne = 0;  // 0 for a free slot
        std::uint32_t hash = 0;
        T value{};

        bool Used() const { return lengthPlusOne != 0; }
        std::string_view Key() const { return {key, lengthPlusOne - 1}; }
    };

    // Eight characters at a time, each with the ASCII case bit set.
    static std::uint32_t Hash(std::string_view s) {
        constexpr std::uint64_t kCaseBits = 0x2020202020202020ull;
        constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
        std::uint64_t h = s.size();
        std::size_t i = 0;
        for (; i + 8 <= s.size(); i += 8) {
            std::uint64_t word;
            std::memcpy(&word, s.data() + i, 8);
            h = (h ^ (word | kCaseBits)) * kMultiplier;
            h ^= h >> 32;
        }
        std::uint64_t rest = 0;
        for (; i < s.size(); ++i) rest = (rest << 8) | (static_cast<unsigned char>(s[i]) | 0x20u);
        h = (h ^ rest) * kMultiplier;
        return static_cast<std::uint32_t>(h ^ (h >> 32));
    }

    // Index of the slot holding key, or of the free slot where it belongs.
    std::size_t Probe(std::string_view key, std::uint32_t hash) const {
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot& slot = m_slots[i];
            if (!slot.Used() || (slot.hash == hash && bsdl_text::IsKeyword(slot.Key(), key)))
                return i;
        }
    }

    void Grow() {
        std::vector<Slot> old = std::move(m_slots);
        m_slots.assign(old.empty() ? 16 : 2 * old.size(), Slot{});
        for (const Slot& slot : old)
            if (slot.Used())
                m_slots[Probe(slot.Key(), slot.hash)] = slot;
    }

    std::vector<Slot> m_slots;
    std::size_t m_size = 0;
};
