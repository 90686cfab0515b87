/*
 * Judges schedule entries against the clock and g_last_time, both cut to 32 bits unsigned, and
 * writes them to the trace log; the scan ends at the first due entry.
 */
#include "core/times.h"

#include "core/fido_date.h"
#include "core/log_stream.h"
#include "core/platform.h"
#include "core/timestamp_file.h"

bool IsDue(const IndBiList<tTimes>& list) {
  if (list.Empty()) return true;
  uint32_t now = static_cast<uint32_t>(Os().Now());
  uint32_t last = static_cast<uint32_t>(g_last_time);
  for (const tTimes* t : list) {
    g_log.Level(kLogTrace) << "CTime == " << static_cast<int32_t>(now)
                           << " STime == " << static_cast<int32_t>(t->start)
                           << " ETime == " << static_cast<int32_t>(t->end)
                           << " LastTime == " << static_cast<int32_t>(last) << '\n';
    if (t->end == 0) {
      // The previous run's start decides whether a moment is spent: start 1000 at now 1005 is due
      // with last 900, not with last 1005.
      if (t->start >= last && now >= t->start) return true;
    } else if (now >= t->start && now <= t->end) {
      return true;
    }
  }
  return false;
}

void PrintEntry(const tTimes& entry) {
  g_log.Level(kLogTrace) << "#" << FidoDateText(entry.start);
  if (entry.end != 0) g_log << "-" << FidoDateText(entry.end);
  g_log << "#";
}
