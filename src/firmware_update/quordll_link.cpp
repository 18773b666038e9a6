/*
 * Forwards link calls to libquordll.so. Transaction gets its function from Bind, which looks the
 * names up in the copy already in the process and keeps the pointer in g_type1 under g_mutex. The
 * other methods call linked functions directly and hand their results back unchanged.
 */
#include "firmware_update/quordll_link.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

#include "base/messages.h"
#include "probe_interface/quordll.h"

namespace rivetta {

namespace {

constexpr const char* kQuordll = "libquordll.so";

using Type1WithCallback = int (*)(std::uint16_t*, int, int, QuorTickCallback);

// Old adds " is Old." to the message, Named shows the library's name alone, and Optional lets the
// binding go on.
enum class Missing { Old, Named, Optional };

// Looked up in this order; the first missing required one ends the binding.
constexpr std::pair<const char*, Missing> kBound[] = {
    {"QUOR_Type1WithCallback", Missing::Old},
    {"QUOR_Cancel", Missing::Named},
    {"PEEP_Printf", Missing::Old},
    {"QUOR_Type1To3Enter", Missing::Old},
    {"QUOR_Type1To3Exit", Missing::Old},
    {"QUOR_IsType1To3", Missing::Old},
    {"RCVANS_GetLastErrorAns", Missing::Optional},
    {"QUOR_GetCancelCount", Missing::Optional},
    {"QUOR_Type2_1", Missing::Named},
    {"QUOR_Type2_2", Missing::Named},
};

std::mutex g_mutex;
Type1WithCallback g_type1 = nullptr;

// The transaction waits on; Rivetta never cancels it.
int CommandTick(int) {
    return 0;
}

// The lock is held for the whole binding, so two first commands at the same time cannot both bind.
Type1WithCallback Bind() {
    std::lock_guard lock(g_mutex);
    if (g_type1)
        return g_type1;
    // Never loaded here: only the quordll the host has loaded is used.
    void* module = dlopen(kQuordll, RTLD_NOW | RTLD_NOLOAD);
    if (!module)
        return nullptr;
    // Only the first name of kBound supplies the result, so that row must stay first; the other
    // lookups just check that the names exist.
    void* type1 = nullptr;
    for (const auto& [name, missing] : kBound) {
        void* f = dlsym(module, name);
        if (!f && missing != Missing::Optional) {
            std::string text = std::string("\"") + kQuordll + "\"";
            if (missing == Missing::Old)
                text += " is Old.";
            Messages().Show(text, MessageKind::Error, MessageButtons::Ok, MessageAnswer::Ok);
            // Gives back the reference dlopen took. After a successful binding it is kept, so the
            // library stays loaded while g_type1 points into it.
            dlclose(module);
            return nullptr;
        }
        if (!type1)
            type1 = f;
    }
    g_type1 = reinterpret_cast<Type1WithCallback>(type1);
    return g_type1;
}

}  // namespace

int QuordllLink::Transaction(std::uint8_t* buffer, int sendLength, int receiveCapacity) {
    const Type1WithCallback type1 = Bind();
    if (!type1)
        return -1;
    return type1(reinterpret_cast<std::uint16_t*>(buffer), sendLength, receiveCapacity,
                 &CommandTick);
}

int QuordllLink::Sel(int kind) {
    return QUOR_Sel(kind);
}

int QuordllLink::AcreQuorId() {
    int id = 0;
    return QUOR_AcreQuorId(&id);
}

int QuordllLink::DelQuorId() {
    return QUOR_DelQuorId();
}
int QuordllLink::GetKvdlType() {
    return QUOR_GetKvdlType();
}
int QuordllLink::SelConnectNo(int n) {
    return QUORUSB_SelConnectNo(n);
}
int QuordllLink::GetProductId(int n) {
    return QUORUSB_GetProductId(n);
}

int QuordllLink::Type3(int step, std::uint8_t* buffer, int sendLength) {
    auto* words = reinterpret_cast<std::uint16_t*>(buffer);
    if (step == 1)
        return QUOR_Type3_1(words, sendLength);
    if (step == 2)
        return QUOR_Type3_2(words, sendLength);
    // A step other than 1 or 2 ends up here.
    return QUOR_Type3_3(words, sendLength);
}

}  // namespace rivetta
