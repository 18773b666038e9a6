#pragma once

// The C interface of librivetta.so, the firmware update library.
//
// A host that has opened the probe through libquordll.so (open, select, QuorId) loads
// librivetta.so and looks these functions up through Rivetta's own handle: libquordll.so
// exports a Command and a CommandWithGetDWORD of its own. Every export returns 1 on success
// and 0 on failure; the reason is kept as text until the next check or update and is read
// with CommandWithGetString("GetErrorInformation", buffer, size), with more on why through
// "GetErrorReason".
//
// Product types are 1..14. A folder is the folder of the firmware image files: absolute, or
// relative to the host program's folder; empty for that folder itself.

#include <stdint.h>

#include "base/export.h"

// Progress in percent between the range start and end given to the update.
typedef void (*RivettaProgress)(int percentage);
// The same with the caller's argument (NULL when the caller gave none).
typedef void (*RivettaProgressEx)(int percentage, void* argument);

// need = 1 when the probe's firmware differs from the folder's images (type 1).
KELMORA_API int RIVETTA_CheckUpdate(uint32_t* need, const char* folder);
KELMORA_API int RIVETTA_CheckUpdateEx(uint32_t* need, int type, const char* folder);
// info bit 0: the update will pass through the probe's update state. info may be NULL.
KELMORA_API int RIVETTA_CheckUpdateAndGetInfo(uint32_t* need, uint32_t* info, int type,
                                              const char* folder);
// With a callback, 0 <= rangeStart <= rangeEnd <= 100 must hold.
KELMORA_API int RIVETTA_Update(RivettaProgress callback, int rangeStart, int rangeEnd,
                               const char* folder);
// detail (may be NULL): 1 when the probe stayed in (or did not come back from) a reboot meant
// to leave its update state, 2 when it did not reach its update state.
KELMORA_API int RIVETTA_UpdateEx(RivettaProgressEx callback, void* argument, int rangeStart,
                                 int rangeEnd, int type, const char* folder, uint32_t* detail);

// "Update,<folder>", "UpdateEx,<type>,<folder>", "UpdateOne,<id>,<folder>".
KELMORA_API int Command(const char* text);
// "CheckUpdate,<folder>", "CheckUpdateEx,<type>,<folder>",
// "CheckUpdateAndGetInfo,<type>,<folder>" (value = info, bit 31 set when an update is needed).
KELMORA_API int CommandWithGetDWORD(const char* text, uint32_t* value);
// "GetErrorInformation": the error text, when it is shorter than size. "GetErrorReason": why,
// when the error text alone does not tell it (an image file named by the error text: what
// is wrong with it), else empty; the same rule on size.
KELMORA_API int CommandWithGetString(const char* text, char* buffer, int size);
