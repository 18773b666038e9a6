#pragma once

// The one export macro of the C-ABI shared libraries. Everything else is hidden by the
// default visibility of the build; no C++ type, exception or ownership crosses the boundary.
#if defined(__GNUC__)
#define KELMORA_API extern "C" __attribute__((visibility("default")))
#else
#define KELMORA_API extern "C"
#endif
