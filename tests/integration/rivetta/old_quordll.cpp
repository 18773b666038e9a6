// An old libquordll.so for the host tests: it has the functions Rivetta links at load time
// and all it binds by name except QUOR_Type2_2. No probe answers it.
#include <cstdint>

#include "base/export.h"

using Tick = int (*)(int);

KELMORA_API int QUOR_Sel(int) {
    return 0xFFFF;
}
KELMORA_API int QUOR_AcreQuorId(int*) {
    return 0xFFFF;
}
KELMORA_API int QUOR_DelQuorId() {
    return 0;
}
KELMORA_API int QUOR_GetKvdlType() {
    return -1;
}
KELMORA_API std::uint8_t QUORUSB_SelConnectNo(int) {
    return 0;
}
KELMORA_API int QUORUSB_GetProductId(int) {
    return 0;
}
KELMORA_API int QUOR_Type3_1(std::uint16_t*, int) {
    return 0xFFFF;
}
KELMORA_API int QUOR_Type3_2(std::uint16_t*, int) {
    return 0xFFFF;
}
KELMORA_API int QUOR_Type3_3(std::uint16_t*, int) {
    return 0xFFFF;
}
KELMORA_API int QUOR_Type1WithCallback(std::uint16_t*, int, int, Tick) {
    return 0xFFFF;
}
KELMORA_API int QUOR_Cancel() {
    return 0;
}
KELMORA_API int PEEP_Printf(const char*) {
    return 0;
}
KELMORA_API int QUOR_Type1To3Enter(int) {
    return 0;
}
KELMORA_API int QUOR_Type1To3Exit(std::uint8_t*) {
    return 0;
}
KELMORA_API int QUOR_IsType1To3() {
    return 0;
}
KELMORA_API int QUOR_Type2_1(std::uint16_t*, int) {
    return 0xFFFF;
}
