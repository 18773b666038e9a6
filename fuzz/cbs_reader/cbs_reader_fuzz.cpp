// Any bytes read as a compiled BSDL record either load or raise ArchiveError; what loaded
// writes, reads back and writes again to the same bytes.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/archive.h"
#include "engine/bsdl/bsdl.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Archive in(std::vector<std::uint8_t>(data, data + size));
    CBSDL loaded;
    try {
        loaded.Serialize(in);
    } catch (const ArchiveError&) {
        return 0;
    }
    Archive out;
    loaded.Serialize(out);
    Archive again(out.Bytes());
    CBSDL reloaded;
    reloaded.Serialize(again);
    Archive second;
    reloaded.Serialize(second);
    if (second.Bytes() != out.Bytes())
        __builtin_trap();
    return 0;
}
