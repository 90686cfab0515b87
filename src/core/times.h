#ifndef SULVEX_CORE_TIMES_H_
#define SULVEX_CORE_TIMES_H_

// Schedule entries: a moment (end 0) or an inclusive range of absolute times.

#include <cstdint>

#include "core/ind_bi_list.h"

struct tTimes {
  uint32_t start = 0;
  uint32_t end = 0;  // 0: the entry is a moment
};

// True when the list is empty or one entry is due now, given LastTime (core/timestamp_file.h).
// Writes one level-105 trace line per entry examined.
bool IsDue(const IndBiList<tTimes>& list);

// Writes "#start[-end]#" at level 105 in message date form, without a newline.
void PrintEntry(const tTimes& entry);

#endif  // SULVEX_CORE_TIMES_H_
