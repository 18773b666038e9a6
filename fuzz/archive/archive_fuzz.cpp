// Reads arbitrary bytes through a loading Archive the way Serialize operations do: a mix of
// integers, strings of both forms and code pages, and counts. Every read either succeeds or
// throws ArchiveError; strings come out as valid UTF-8 that survives a store and load
// unchanged; a count never claims more elements than the bytes left can hold.

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "base/archive.h"
#include "base/text.h"

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void CheckString(const std::string& s) {
    Check(IsValidUtf8(s));
    Archive out;
    out.WriteString(s);
    Archive in(out.Bytes());
    Check(in.ReadString() == s);
    Check(in.AtEnd());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Archive ar(std::span<const std::uint8_t>(data, size));
    try {
        while (!ar.AtEnd()) {
            // One byte picks the next read, as a file's layout would.
            const std::uint8_t op = ar.ReadByte();
            switch (op % 10) {
                case 0:
                    ar.ReadWord();
                    break;
                case 1:
                    ar.ReadDword();
                    break;
                case 2:
                    ar.ReadQword();
                    break;
                case 3:
                    ar.ReadDouble();
                    break;
                case 4:
                    ar.ReadInt();
                    break;
                case 5:
                    CheckString(ar.ReadString());
                    break;
                case 6:
                    CheckString(ar.ReadString(kCodePage932));
                    break;
                case 7: {
                    const std::size_t minBytes = 1 + op / 10;
                    const std::size_t before = ar.Remaining();
                    const std::size_t n = ar.ReadCount(minBytes);
                    Check(n <= ar.Remaining() / minBytes && ar.Remaining() < before);
                    break;
                }
                case 8: {
                    std::uint8_t buffer[16];
                    ar.ReadBytes(std::span(buffer, op % 17));
                    break;
                }
                default:
                    ar.ReadBool();
                    break;
            }
        }
    } catch (const ArchiveError&) {
        // Malformed input is reported, never read past.
    }
    return 0;
}
