#ifndef SULVEX_CORE_CHECKPOINT_H_
#define SULVEX_CORE_CHECKPOINT_H_

#include <cstdint>

// The number of the last significant step begun; the crash report prints it. Starts at 0.
extern volatile int32_t g_checkpoint;

inline void CheckPoint(int32_t n) { g_checkpoint = n; }

#endif  // SULVEX_CORE_CHECKPOINT_H_
