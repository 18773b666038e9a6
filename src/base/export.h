#pragma once

// The one export macro of the C-ABI shared libraries. Everything else is hidden by the
// default visibility of the build; no C++ type, exception or ownership crosses the boundary.
// The public headers that use it compile as C and as C++.
#ifdef __cplusplus
#define KELMORA_EXTERN_C extern "C"
#else
#define KELMORA_EXTERN_C extern
#endif

#if defined(__GNUC__)
#define KELMORA_API KELMORA_EXTERN_C __attribute__((visibility("default")))
#else
#define KELMORA_API KELMORA_EXTERN_C
#endif
