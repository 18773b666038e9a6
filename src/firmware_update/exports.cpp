// The eight exports of librivetta.so. No exception leaves them.
#include "firmware_update/rivetta.h"

#include "firmware_update/error_text.h"
#include "firmware_update/host_platform.h"
#include "firmware_update/operations.h"
#include "firmware_update/quordll_link.h"

namespace {

// Runs one exported operation and turns a thrown exception into the failure result 0. The text
// "Unknown" is kept only when the operation had not already set a more precise error.
template <typename F>
int Guarded(F f) {
    try {
        return f();
    } catch (...) {
        rivetta::SetError("Unknown");
        return 0;
    }
}

// The statics are built on the first call and then shared by later calls. Host holds only
// references, so link and platform must be declared before it and live as long. The exports call
// this inside the guarded lambda, which also catches an exception from the construction.
rivetta::Host& TheHost() {
    static rivetta::QuordllLink link;
    static rivetta::HostPlatform platform;
    static rivetta::Host host{link, platform};
    return host;
}

}  // namespace

KELMORA_API int RIVETTA_CheckUpdate(uint32_t* need, const char* folder) {
    return Guarded([&] { return rivetta::CheckUpdate(TheHost(), need, nullptr, 1, folder); });
}

KELMORA_API int RIVETTA_CheckUpdateEx(uint32_t* need, int type, const char* folder) {
    return Guarded([&] { return rivetta::CheckUpdate(TheHost(), need, nullptr, type, folder); });
}

KELMORA_API int RIVETTA_CheckUpdateAndGetInfo(uint32_t* need, uint32_t* info, int type,
                                              const char* folder) {
    return Guarded([&] { return rivetta::CheckUpdate(TheHost(), need, info, type, folder); });
}

KELMORA_API int RIVETTA_Update(RivettaProgress callback, int rangeStart, int rangeEnd,
                               const char* folder) {
    return Guarded([&] {
        // The function stays empty for a null callback, and Update takes emptiness as "no
        // progress". Wrapping the null pointer in a lambda would make it look set and then call
        // through null.
        std::function<void(int)> report;
        if (callback)
            report = [callback](int percentage) { callback(percentage); };
        return rivetta::Update(TheHost(), report, rangeStart, rangeEnd, 1, folder, nullptr);
    });
}

KELMORA_API int RIVETTA_UpdateEx(RivettaProgressEx callback, void* argument, int rangeStart,
                                 int rangeEnd, int type, const char* folder, uint32_t* detail) {
    return Guarded([&] {
        std::function<void(int)> report;
        if (callback)
            report = [callback, argument](int percentage) { callback(percentage, argument); };
        return rivetta::Update(TheHost(), report, rangeStart, rangeEnd, type, folder, detail);
    });
}

KELMORA_API int Command(const char* text) {
    return Guarded([&] { return rivetta::RunCommand(TheHost(), text); });
}

KELMORA_API int CommandWithGetDWORD(const char* text, uint32_t* value) {
    return Guarded([&] { return rivetta::RunCommandWithDword(TheHost(), text, value); });
}

KELMORA_API int CommandWithGetString(const char* text, char* buffer, int size) {
    // Needs no host, as the answers come from the stored error text.
    return Guarded([&] { return rivetta::RunCommandWithString(text, buffer, size); });
}
