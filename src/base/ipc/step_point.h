#pragma once

// Named steps of the protocols that processes share through memory and files.
//
// In a debug build a test can end or stop the process at any one of them:
//   KELMORA_STEP_AT="<name>:<n>:kill"   SIGKILL the n-th time (from 1) the process reaches <name>
//   KELMORA_STEP_AT="<name>:<n>:stop"   SIGSTOP there instead (the test resumes or kills it)
//   KELMORA_STEP_TRACE=<file>           append each step's name to <file> the first time it is
//                                       reached, so a test can learn which steps a road passes
// Other builds compile the steps away.
#if defined(KELMORA_STEP_POINTS)
#define KELMORA_STEP(name) ::ReachStep(name)
// Acts as the variables above say; does nothing when neither is set.
void ReachStep(const char* name);
// True in builds that have the steps (tests that need them skip otherwise).
inline constexpr bool kStepPointsBuilt = true;
#else
#define KELMORA_STEP(name) ((void)0)
inline constexpr bool kStepPointsBuilt = false;
#endif
