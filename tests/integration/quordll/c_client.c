/* A host written in C: it includes the public header as it stands and calls exports. Prints
   the instance id the library took; exit 0 when every call answered as documented. */
#include <stdio.h>

#include "probe_interface/quordll.h"

int main(void)
{
    int id = 0;
    if (QUOR_GetQuordllId(&id) != 0 || id < 1 || id > 100) {
        return 1;
    }
    if (QUOR_GetKvdlType() != QUOR_KIND_NONE) {
        return 2;
    }
    uint32_t value = 0;
    if (CommandWithGetDWORD("NoSuchWord", &value) != 0) {
        return 3;
    }
    printf("%d\n", id);
    return 0;
}
