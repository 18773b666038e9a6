#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Raised for every malformed or truncated archive: a read past the end, or a length or count
// that claims more than the bytes left. Callers turn it into their own message.
class ArchiveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Code pages for 8-bit archive strings (written by versions before Unicode).
enum : int {
    kCodePageAnsi = 0,  // the "ANSI code page": UTF-8 when the bytes are valid UTF-8, else 932
    kCodePage932 = 932,
};

// The framework's binary archive: one class for both directions, little-endian, with the
// framework's string form (0xFF 0xFFFE marker, UTF-16LE) and count form (16-bit, 0xFFFF then
// 32-bit). Strings are UTF-8 on the C++ side.
class Archive {
public:
    // A storing archive collecting bytes in memory.
    Archive();
    // A loading archive over a copy of the given bytes.
    explicit Archive(std::vector<std::uint8_t> bytes);
    explicit Archive(std::span<const std::uint8_t> bytes);

    bool IsStoring() const { return m_storing; }
    bool IsLoading() const { return !m_storing; }

    // Storing.
    void WriteByte(std::uint8_t v);
    void WriteWord(std::uint16_t v);
    void WriteDword(std::uint32_t v);
    void WriteInt(std::int32_t v) { WriteDword(static_cast<std::uint32_t>(v)); }
    void WriteQword(std::uint64_t v);
    void WriteBool(bool v) { WriteByte(v ? 1 : 0); }
    void WriteDouble(double v);
    void WriteBytes(std::span<const std::uint8_t> bytes);
    // Always the UTF-16 form.
    void WriteString(std::string_view utf8);
    void WriteCount(std::size_t count);

    // Loading; each throws ArchiveError on an early end.
    std::uint8_t ReadByte() { return *Take(1); }
    std::uint16_t ReadWord() {
        const std::uint8_t* p = Take(2);
        return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
    }
    std::uint32_t ReadDword() { return DwordAt(Take(4)); }
    std::int32_t ReadInt() { return static_cast<std::int32_t>(ReadDword()); }
    std::uint64_t ReadQword();
    bool ReadBool() { return ReadByte() != 0; }
    double ReadDouble();
    void ReadBytes(std::span<std::uint8_t> out);
    // Either form; an 8-bit string is decoded from the given code page.
    std::string ReadString(int codePage = kCodePageAnsi);
    // The count of elements that follow. Each element takes at least minElementBytes bytes,
    // so a count that the remaining bytes cannot hold is an ArchiveError, never an allocation.
    std::size_t ReadCount(std::size_t minElementBytes = 1);
    // A count stored as a signed 32-bit integer, as records that loop over their elements
    // write it: a negative count means none; a count that the remaining bytes cannot hold,
    // at minElementBytes each, is an ArchiveError.
    std::size_t ReadIntCount(std::size_t minElementBytes = 1);
    // Throws unless n more bytes are left.
    void Require(std::size_t n) const;
    // The next n bytes, for a run of fixed-size fields checked once and decoded with DwordAt;
    // throws as the single reads do.
    const std::uint8_t* ReadRun(std::size_t n) { return Take(n); }
    static std::uint32_t DwordAt(const std::uint8_t* p) {
        return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
               (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    }
    static std::int32_t IntAt(const std::uint8_t* p) { return static_cast<std::int32_t>(DwordAt(p)); }

    // Both directions with one call, for Serialize operations.
    void Serialize(std::uint8_t& v) { m_storing ? WriteByte(v) : void(v = ReadByte()); }
    void Serialize(std::uint16_t& v) { m_storing ? WriteWord(v) : void(v = ReadWord()); }
    void Serialize(std::uint32_t& v) { m_storing ? WriteDword(v) : void(v = ReadDword()); }
    void Serialize(std::int32_t& v) { m_storing ? WriteInt(v) : void(v = ReadInt()); }
    void Serialize(std::uint64_t& v) { m_storing ? WriteQword(v) : void(v = ReadQword()); }
    void Serialize(bool& v) { m_storing ? WriteBool(v) : void(v = ReadBool()); }
    void Serialize(double& v) { m_storing ? WriteDouble(v) : void(v = ReadDouble()); }
    void Serialize(std::string& v, int codePage = kCodePageAnsi) {
        m_storing ? WriteString(v) : ReadStringInto(v, codePage);
    }

    const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }
    std::size_t Position() const { return m_pos; }
    std::size_t Remaining() const { return m_bytes.size() - m_pos; }
    bool AtEnd() const { return m_pos >= m_bytes.size(); }

private:
    // Inline: the element readers of large tables call it for every field.
    const std::uint8_t* Take(std::size_t n) {
        if (m_storing || n > m_bytes.size() - m_pos) ThrowTakeError();
        const std::uint8_t* p = m_bytes.data() + m_pos;
        m_pos += n;
        return p;
    }
    [[noreturn]] void ThrowTakeError() const;
    // ReadString into an existing string, which stays unchanged when the read throws.
    void ReadStringInto(std::string& out, int codePage) {
        if (!m_storing && ReadShortAscii(out))
            return;
        ReadStringSlow(out, codePage);
    }
    void ReadStringSlow(std::string& out, int codePage);
    // Inline: the Unicode form of at most 15 ASCII units with 32 bytes readable after its
    // header, as nearly every string of a table is. False, with nothing read, for any other.
    bool ReadShortAscii(std::string& out) {
#if defined(__SSE2__)
        if (Remaining() < 4 + 32)
            return false;
        const std::uint8_t* h = m_bytes.data() + m_pos;
        const unsigned n = h[3];
        if (h[0] != 0xFF || h[1] != 0xFE || h[2] != 0xFF || n > 15)
            return false;
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + 4));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + 20));
        const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
        const __m128i zero = _mm_setzero_si128();
        const auto asciiLo = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(lo, high), zero)));
        const auto asciiHi = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(hi, high), zero)));
        const unsigned wanted = (1u << (2 * n)) - 1;
        if (((asciiLo | (asciiHi << 16)) & wanted) != wanted)
            return false;
        const __m128i narrow = _mm_packus_epi16(lo, hi);
        // Rebuilt in place at 15 characters, which the short-string buffer holds and which
        // needs no call; the characters are stored straight from the register, then cut to n.
        out.~basic_string();
        ::new (&out) std::string("               ", 15);
        char* d = out.data();
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d), narrow);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 7), _mm_srli_si128(narrow, 7));
        out.erase(n);
        m_pos += 4 + 2 * n;
        return true;
#else
        (void)out;
        return false;
#endif
    }

    std::vector<std::uint8_t> m_bytes;
    std::size_t m_pos = 0;
    bool m_storing;
};

// Whole-file helpers: a loading archive over a file's bytes, and an atomic save of a storing
// archive's bytes. Both return false (with the error code set) when the file fails.
bool LoadArchiveFile(const std::filesystem::path& path, Archive& out, std::error_code& ec);
bool SaveArchiveFile(const std::filesystem::path& path, const Archive& ar, std::error_code& ec);
