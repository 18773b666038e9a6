// Any bytes given to the BSDL reader end in a result or an error id, never a crash.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/bsdl/bsdl_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CBSDLFile reader;
    CBSDLTable result;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (reader.ReadText(text, "fuzz.bsd", result)) {
        for (const CBSDL& b : result) {
            if (b.boundaryRegister) {
                for (const CCell& cell : *b.boundaryRegister)
                    if (cell.cellNumber < 0 || cell.cellNumber >= b.boundaryLength)
                        __builtin_trap();
            }
        }
    } else {
        (void)reader.GetErrorMessage();
    }
    return 0;
}
