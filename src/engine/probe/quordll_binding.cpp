#include "engine/probe/quor_library.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/export.h"
#include "base/ipc/process_name.h"
#include "base/messages.h"
#include "engine/probe/byte_order.h"
#include "engine/probe/cancel_watch.h"
#include "probe_interface/quordll.h"

namespace {

// quordll's buffers are u16 arrays; the probe link addresses them by byte.
std::uint16_t* Words(std::uint8_t* buf) { return reinterpret_cast<std::uint16_t*>(buf); }

class QuordllBinding final : public IQuorLibrary {
public:
    int Open(int kind) override { return QUOR_Open(kind); }
    int Close() override { return QUOR_Close(); }
    int Sel(int kind) override { return QUOR_Sel(kind); }
    int GetBlf(std::uint8_t** out) override { return QUOR_GetBlf(out); }
    int RelBlf() override { return QUOR_RelBlf(0); }
    int AcreQuorId(int* id) override { return QUOR_AcreQuorId(id); }
    int DelQuorId() override { return QUOR_DelQuorId(); }
    int SelQuorId(int id) override { return QUOR_SelQuorId(id); }
    int Type1(std::uint8_t* buf, int sndLen, int rcvLen) override {
        return QUOR_Type1(Words(buf), sndLen, rcvLen);
    }
    int Type3_1(std::uint8_t* buf, int sndLen) override { return QUOR_Type3_1(Words(buf), sndLen); }
    int Type3_2(std::uint8_t* buf, int sndLen) override { return QUOR_Type3_2(Words(buf), sndLen); }
    int Type3_3(std::uint8_t* buf, int sndLen) override { return QUOR_Type3_3(Words(buf), sndLen); }
    int RefStat(int* state, int* sent, int* received) override {
        return QUOR_RefStat(state, sent, received);
    }
    int Cancel() override { return QUOR_Cancel(); }
    int EntryCallBackEmptyAns(VoidCallback fn) override { return QUOR_EntryCallBackEmptyAns(fn); }
    bool SelConnectNo(int n) override { return QUORUSB_SelConnectNo(n) != 0; }
    std::uint32_t GetProductId(int n) override {
        return static_cast<std::uint32_t>(QUORUSB_GetProductId(n)) & 0xFFFF;
    }
    int GetHolder(char* name, int size) override {
        std::uint8_t last[16] = {};
        RCVANS_GetLastErrorAns(sizeof last, last);
        const int pid = GetU16(last, 0) == QUOR_HELD ? static_cast<int>(GetU32(last, 2)) : 0;
        const std::string program = pid != 0 ? ProgramName(pid) : std::string();
        if (name != nullptr && size > 0) {
            const auto n = std::min<std::size_t>(program.size(), static_cast<std::size_t>(size - 1));
            std::memcpy(name, program.data(), n);
            name[n] = '\0';
        }
        return pid;
    }
};

}  // namespace

// The probe library's warnings, shown by the program's own message service: the library finds
// this function by name (probe_interface/program_warnings.h).
extern "C" KELMORA_API void KelmoraProgramWarning(const char* text) {
    ShowWarning(text != nullptr ? text : "");
}

// The probe library's word that the callbacks it runs next come from a wait behind another
// party's hold: found by name as well (probe_interface/program_held_wait.h).
extern "C" KELMORA_API void KelmoraProbeHeldWait(int held) { NoteLibraryHeldWait(held != 0); }

IQuorLibrary& Quordll() {
    static QuordllBinding binding;
    return binding;
}
