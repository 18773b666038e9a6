/* The public header compiles as C, and its declarations take the arguments a C host gives. */
#include "firmware_update/rivetta.h"

#include <stddef.h>

static void Progress(int percentage, void* argument) {
    (void)percentage;
    (void)argument;
}

_Static_assert(sizeof(RIVETTA_CheckUpdateAndGetInfo((uint32_t*)0, NULL, 1, "")) == sizeof(int),
               "check");
_Static_assert(sizeof(RIVETTA_UpdateEx(&Progress, NULL, 0, 100, 1, "", NULL)) == sizeof(int),
               "update");
_Static_assert(sizeof(CommandWithGetString("GetErrorInformation", (char*)0, 0)) == sizeof(int),
               "command");

int RivettaHeaderCheckC(void);

int RivettaHeaderCheckC(void) {
    Progress(0, NULL);
    return 1;
}
