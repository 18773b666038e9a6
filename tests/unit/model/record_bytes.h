#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Hand-built archive bytes for record fixtures, field by field as the records lay them out.
class RecordBytes {
public:
    RecordBytes& I32(std::int32_t v) {
        for (int i = 0; i < 4; ++i) m_bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    RecordBytes& U16(std::uint16_t v) {
        m_bytes.push_back(static_cast<std::uint8_t>(v));
        m_bytes.push_back(static_cast<std::uint8_t>(v >> 8));
        return *this;
    }
    RecordBytes& Bool(bool v) {
        m_bytes.push_back(v ? 1 : 0);
        return *this;
    }
    RecordBytes& Raw(std::initializer_list<int> bytes) {
        for (int b : bytes) m_bytes.push_back(static_cast<std::uint8_t>(b));
        return *this;
    }
    // The Unicode string form of an ASCII text shorter than 255 characters.
    RecordBytes& Wide(const std::string& ascii) {
        Raw({0xFF, 0xFE, 0xFF, static_cast<int>(ascii.size())});
        for (char c : ascii) Raw({static_cast<unsigned char>(c), 0});
        return *this;
    }
    // The 8-bit string form of old versions (bytes as given, shorter than 255).
    RecordBytes& Narrow(const std::string& bytes) {
        m_bytes.push_back(static_cast<std::uint8_t>(bytes.size()));
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
};

// A current pin record: the signal's version 3, name and reserved word 0, then the pin's
// version 1 and its port index.
inline void PinRecord(RecordBytes& b, const std::string& name, int index) {
    b.I32(3).Wide(name).I32(0).I32(1).I32(index);
}
// A pin row of a signal list: the byte that says it is no group, then the pin record.
inline void PinRow(RecordBytes& b, const std::string& name, int index) {
    b.Bool(false);
    PinRecord(b, name, index);
}
