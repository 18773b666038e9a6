/*
 * Encodes values into a growing byte vector and decodes them from one, building multi-byte
 * integers by shifts so the stored order does not depend on the host. Single-value reads go
 * through Take, which checks the bytes left before it moves the position. String and count lengths
 * start in a narrow field and widen through escape values, and a claimed size is compared with the
 * bytes left before any memory is sized from it. ASCII strings are narrowed directly; other text
 * goes through the general converters.
 */
#include "base/archive.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/files.h"
#include "base/text.h"

Archive::Archive() : m_storing(true) {}

Archive::Archive(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)), m_storing(false) {}

Archive::Archive(std::span<const std::uint8_t> bytes)
    : m_bytes(bytes.begin(), bytes.end()), m_storing(false) {}

void Archive::WriteByte(std::uint8_t v) { m_bytes.push_back(v); }

void Archive::WriteWord(std::uint16_t v) {
    m_bytes.push_back(static_cast<std::uint8_t>(v));
    m_bytes.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Archive::WriteDword(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) m_bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void Archive::WriteQword(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) m_bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void Archive::WriteDouble(double v) { WriteQword(std::bit_cast<std::uint64_t>(v)); }

void Archive::WriteBytes(std::span<const std::uint8_t> bytes) {
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
}

void Archive::WriteString(std::string_view utf8) {
    const std::u16string wide = Utf8ToUtf16(utf8);
    // Counts UTF-16 code units, not characters: a character stored as a surrogate pair adds two.
    const std::uint64_t n = wide.size();
    WriteByte(0xFF);
    // The word is stored low byte first, so the header reads FF FE FF in memory, which is what the
    // short paths of the reader compare. "ab" becomes FF FE FF 02 61 00 62 00.
    WriteWord(0xFFFE);
    if (n < 0xFF) {
        WriteByte(static_cast<std::uint8_t>(n));
    } else {
        WriteByte(0xFF);
        // Each narrower field gives up its top values as escapes. A length of 300 is stored as FF
        // 2C 01, while 65534 already takes the 32-bit form FF FF FF FE FF 00 00.
        if (n < 0xFFFE) {
            WriteWord(static_cast<std::uint16_t>(n));
        } else {
            WriteWord(0xFFFF);
            if (n < 0xFFFFFFFF) {
                WriteDword(static_cast<std::uint32_t>(n));
            } else {
                WriteDword(0xFFFFFFFF);
                WriteQword(n);
            }
        }
    }
    m_bytes.reserve(m_bytes.size() + 2 * wide.size());
    for (char16_t c : wide) WriteWord(static_cast<std::uint16_t>(c));
}

void Archive::WriteCount(std::size_t count) {
    // Exactly 65535 takes the long form too, since that word is the escape ReadCount looks for.
    if (count < 0xFFFF) {
        WriteWord(static_cast<std::uint16_t>(count));
    } else {
        WriteWord(0xFFFF);
        WriteDword(static_cast<std::uint32_t>(count));
    }
}

void Archive::Require(std::size_t n) const {
    if (n > Remaining()) throw ArchiveError("archive ends early");
}

// Take folds both failures into one test, so the cause is told apart here.
void Archive::ThrowTakeError() const {
    if (m_storing) throw ArchiveError("read from a storing archive");
    throw ArchiveError("archive ends early");
}

std::uint64_t Archive::ReadQword() {
    const std::uint8_t* p = Take(8);
    std::uint64_t v = 0;
    // Runs from the last byte down, so p[0] ends up in the lowest eight bits.
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

double Archive::ReadDouble() { return std::bit_cast<double>(ReadQword()); }

void Archive::ReadBytes(std::span<std::uint8_t> out) {
    const std::uint8_t* p = Take(out.size());
    std::memcpy(out.data(), p, out.size());
}

namespace {

// Narrows n UTF-16LE code units to out while they are ASCII; returns how many were.
std::size_t NarrowAscii(const std::uint8_t* p, std::size_t n, char* out) {
    std::size_t i = 0;
#if defined(__SSE2__)
    // A code unit is ASCII exactly when none of the bits in 0xFF80 is set.
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i zero = _mm_setzero_si128();
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, high), zero)) != 0xFFFF)
            break;
        // Packing v with itself yields the eight characters twice; only the low eight bytes are
        // stored, so nothing is written past out + i + 7.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(v, v));
    }
#endif
    for (; i + 4 <= n; i += 4) {
        std::uint64_t v;  // four code units
        std::memcpy(&v, p + 2 * i, 8);
        // After the swap the first code unit sits in the lowest 16 bits on either kind of host, as
        // the mask and shifts below expect.
        if constexpr (std::endian::native == std::endian::big)
            v = __builtin_bswap64(v);
        if (v & 0xFF80FF80FF80FF80ull)
            break;
        out[i] = static_cast<char>(v);
        out[i + 1] = static_cast<char>(v >> 16);
        out[i + 2] = static_cast<char>(v >> 32);
        out[i + 3] = static_cast<char>(v >> 48);
    }
    for (; i < n; ++i) {
        if (p[2 * i + 1] != 0 || p[2 * i] >= 0x80)
            break;
        out[i] = static_cast<char>(p[2 * i]);
    }
    return i;
}

// Decodes n UTF-16LE code units to UTF-8 into out; ASCII text is narrowed in place. At least
// readable bytes from p may be read.
void DecodeUtf16(const std::uint8_t* p, std::size_t n, std::size_t readable, std::string& out) {
#if defined(__SSE2__)
    // A short string is checked and narrowed with one load.
    if (n <= 8 && readable >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
        const auto ascii = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, high), _mm_setzero_si128())));
        // The byte mask has two bits per code unit, so n = 3 gives 0x3F: whatever follows the
        // string in the archive cannot fail the test.
        const unsigned wanted = (1u << (2 * n)) - 1;
        if ((ascii & wanted) == wanted) {
            char narrow[16];
            _mm_storeu_si128(reinterpret_cast<__m128i*>(narrow), _mm_packus_epi16(v, v));
            out.assign(narrow, n);
            return;
        }
    }
#endif
    out.resize(n);
    if (NarrowAscii(p, n, out.data()) == n)
        return;
    // The text is not all ASCII, so decoding starts again from p and the part already narrowed
    // into out is replaced.
    std::u16string s(n, u'\0');
    for (std::size_t k = 0; k < s.size(); ++k)
        s[k] = static_cast<char16_t>(p[2 * k] | (p[2 * k + 1] << 8));
    out = Utf16ToUtf8(s);
}

}  // namespace

std::string Archive::ReadString(int codePage) {
    std::string s;
    ReadStringInto(s, codePage);
    return s;
}

void Archive::ReadStringSlow(std::string& out, int codePage) {
    // The Unicode form with a one-byte length, as every short string is stored.
    if (!m_storing && Remaining() >= 4) {
        const std::uint8_t* h = m_bytes.data() + m_pos;
        const std::size_t n = h[3];
        // A length byte of 0xFF is an escape, not a length. That case, and a string longer than
        // the archive, fall through to the general reader, which decodes the wider form or throws.
        if (h[0] == 0xFF && h[1] == 0xFE && h[2] == 0xFF && n != 0xFF && 2 * n <= Remaining() - 4) {
            // Measured before the position moves, so it counts from the first character at h + 4.
            const std::size_t readable = Remaining() - 4;
            m_pos += 4 + 2 * n;
            DecodeUtf16(h + 4, n, readable, out);
            return;
        }
    }
    // The framework's reader: a leading 0xFF may start either the Unicode marker 0xFFFE or
    // the wider length forms of an 8-bit string.
    bool wide = false;
    std::uint64_t n = ReadByte();
    if (n == 0xFF) {
        n = ReadWord();
        if (n == 0xFFFE) {
            wide = true;
            n = ReadByte();
            if (n == 0xFF) n = ReadWord();
        }
        // Shared by both string forms: the 32-bit length follows the word 0xFFFF with or without
        // the Unicode marker.
        if (n == 0xFFFF) {
            n = ReadDword();
            if (n == 0xFFFFFFFF) n = ReadQword();
        }
    }
    const std::uint64_t bytes = wide ? 2 * n : n;
    // n is tested by itself as well because 2 * n can wrap: a wide length of 2^63 would give bytes
    // = 0 and pass the second test.
    if (n > Remaining() || bytes > Remaining()) throw ArchiveError("string longer than archive");
    const std::uint8_t* p = Take(static_cast<std::size_t>(bytes));
    if (wide) {
        // Take has already moved past the string, so its bytes are added back to get what is
        // readable from p.
        DecodeUtf16(p, static_cast<std::size_t>(n), Remaining() + static_cast<std::size_t>(bytes),
                    out);
        return;
    }
    std::string_view raw(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
    out = codePage == kCodePage932 ? Cp932ToUtf8(raw) : AnsiToUtf8(raw);
}

std::size_t Archive::ReadCount(std::size_t minElementBytes) {
    std::size_t n = ReadWord();
    if (n == 0xFFFF) n = ReadDword();
    if (minElementBytes == 0) minElementBytes = 1;
    // Dividing avoids the overflow a product could have. With 10 bytes left and 4 per element, a
    // count of 2 passes and 3 throws.
    if (n > Remaining() / minElementBytes) throw ArchiveError("count larger than archive");
    return n;
}

std::size_t Archive::ReadIntCount(std::size_t minElementBytes) {
    const std::int32_t n = ReadInt();
    if (n <= 0) return 0;
    if (minElementBytes == 0) minElementBytes = 1;
    // n is positive here, so the cast cannot turn a negative count into a huge one.
    if (static_cast<std::size_t>(n) > Remaining() / minElementBytes)
        throw ArchiveError("count larger than archive");
    return static_cast<std::size_t>(n);
}

bool LoadArchiveFile(const std::filesystem::path& path, Archive& out, std::error_code& ec) {
    std::vector<std::uint8_t> bytes;
    if (!ReadFileBytes(path, bytes, ec)) return false;
    // Assigned only after the whole file was read, so a failed load leaves out as it was.
    out = Archive(std::move(bytes));
    return true;
}

bool SaveArchiveFile(const std::filesystem::path& path, const Archive& ar, std::error_code& ec) {
    return WriteFileAtomic(path, ar.Bytes(), ec);
}
