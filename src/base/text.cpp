/*
 * Converts between UTF-8, UTF-16 and code page 932, and turns text files into lines and back.
 * Reading runs from ReadFileBytes through TextFileLines, which drops a byte order mark, decodes
 * the whole content with AnsiToUtf8 and only then splits it; writing joins the lines and hands
 * them to WriteFileAtomic. DecodeUtf8 is the one judge of what valid UTF-8 is, both for conversion
 * and for choosing the code page. The iconv descriptor is the only shared state and is used under
 * a mutex.
 */
#include "base/text.h"

#include <iconv.h>

#include <cstdint>
#include <mutex>

#include "base/files.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence at s[i]; returns its length, or 0 when it is invalid.
std::size_t DecodeUtf8(std::string_view s, std::size_t i, char32_t& cp) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    std::size_t len;
    // min is the smallest code point that needs this length; the check after the loop uses it to
    // refuse overlong forms.
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    // C0 80 would give 0, below its min of 0x80; surrogates and values above 0x10FFFF are no
    // characters either.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
    char32_t cp;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        const std::size_t n = DecodeUtf8(bytes, i, cp);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t cp;
        std::size_t n = DecodeUtf8(utf8, i, cp);
        // Skipping one byte, not the presumed length, lets decoding resume at the next good
        // character: the bytes E2 41 give U+FFFD and 'A'.
        if (n == 0) {
            cp = kReplacement;
            n = 1;
        }
        i += n;
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600: the upper ten bits, 0x3D, give D83D, the lower ten, 0x200,
            // give DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char32_t cp = utf16[i];
        // Only a high unit directly followed by a low one forms a pair: D83D DE00 becomes 0x10000
        // + 0xF400 + 0x200 = 0x1F600. A unit left alone would encode to invalid UTF-8, so it is
        // replaced.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = kReplacement;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

std::string Cp932ToUtf8(std::string_view bytes) {
    // ASCII passes straight through; anything else goes through iconv one character at a
    // time where it fails, so a bad byte costs one U+FFFD and never the rest of the text.
    std::string out;
    out.reserve(bytes.size() * 2);
    static std::mutex mutex;
    static iconv_t cd = iconv_open("UTF-8", "CP932");
    // The descriptor carries conversion state, so two threads must not use it at once.
    std::lock_guard lock(mutex);
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        // Without a converter every non-ASCII byte becomes U+FFFD, while ASCII still comes
        // through.
        if (cd == reinterpret_cast<iconv_t>(-1)) {
            AppendUtf8(out, kReplacement);
            ++i;
            continue;
        }
        // Lead bytes of a double-byte character take two bytes; others one.
        const bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
        std::size_t len = (lead && i + 1 < bytes.size()) ? 2 : 1;
        char in[2] = {bytes[i], len == 2 ? bytes[i + 1] : '\0'};
        char buf[8];
        char* inp = in;
        std::size_t inLeft = len;
        char* outp = buf;
        std::size_t outLeft = sizeof buf;
        // Puts the descriptor back into its initial state, so a failed character cannot affect the
        // next.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == static_cast<std::size_t>(-1) ||
            inLeft != 0) {
            AppendUtf8(out, kReplacement);
            // Only the first byte is given up; the second is judged afresh and may be ASCII or a
            // lead byte itself.
            i += 1;
        } else {
            out.append(buf, static_cast<std::size_t>(outp - buf));
            i += len;
        }
    }
    return out;
}

std::string AnsiToUtf8(std::string_view bytes) {
    // One invalid sequence anywhere sends the whole input through code page 932.
    return IsValidUtf8(bytes) ? std::string(bytes) : Cp932ToUtf8(bytes);
}

std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            // The test i > start keeps an LF at the very beginning from looking at a byte before
            // the text. "a\r\n\nb" gives "a", "" and "b".
            const std::size_t end = (i > start && text[i - 1] == '\r') ? i - 1 : i;
            lines.emplace_back(text.substr(start, end - start));
            start = i + 1;
        }
    }
    if (start < text.size()) lines.emplace_back(text.substr(start));
    return lines;
}

std::vector<std::string> TextFileLines(std::span<const std::uint8_t> bytes) {
    std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (raw.size() >= 3 && raw.substr(0, 3) == "\xEF\xBB\xBF") raw.remove_prefix(3);
    return SplitLines(AnsiToUtf8(raw));
}

std::string TextFileBytes(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

bool ReadTextFileLines(const std::filesystem::path& path, std::vector<std::string>& lines,
                       std::error_code& ec) {
    return ReadTextFileLines(path, lines, UINT64_MAX, ec);
}

bool ReadTextFileLines(const std::filesystem::path& path, std::vector<std::string>& lines,
                       std::uint64_t limit, std::error_code& ec) {
    std::vector<std::uint8_t> bytes;
    // lines is left untouched when the read fails.
    if (!ReadFileBytes(path, bytes, limit, ec))
        return false;
    lines = TextFileLines(bytes);
    return true;
}

bool WriteTextFileLines(const std::filesystem::path& path, const std::vector<std::string>& lines,
                        std::error_code& ec) {
    return WriteFileAtomic(path, TextFileBytes(lines), ec);
}
