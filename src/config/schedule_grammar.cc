/*
 * Turns the text of a schedule into tTimes entries holding absolute local times, worked out from
 * the clock at the moment of reading. ReadSchedule takes today's midnight once and hands it to the
 * daily or weekly reader, which passes each plain item or range through Complete. In an entry
 * under construction, start 0 means "nothing to add" and end 0 means "no end". Entries appended
 * before a wrong item stay in the target list when the reader fails.
 */
#include "config/schedule_grammar.h"

#include <ctime>

#include "core/platform.h"

namespace {

constexpr uint32_t kDay = 86400;

// Local midnight of the current day.
uint32_t LocalMidnight() {
  std::tm tm{};
  Os().LocalTime(Os().Now(), &tm);
  tm.tm_hour = 0;
  tm.tm_min = 0;
  tm.tm_sec = 0;
  // -1 lets the conversion decide whether summer time holds at midnight; the value for the present
  // hour may differ on a changeover day.
  tm.tm_isdst = -1;
  return static_cast<uint32_t>(Os().MakeLocalTime(&tm));
}

// Midnight of the day of the current week whose weekday is d.
uint32_t DayOfWeek(int d) {
  std::tm tm{};
  Os().LocalTime(Os().Now(), &tm);
  // The result may fall outside the month and relies on mktime-style normalising: on Tuesday the
  // 1st, d = 0 gives day -1, the Sunday two days earlier.
  tm.tm_mday += d - tm.tm_wday;
  tm.tm_hour = 0;
  tm.tm_min = 0;
  tm.tm_sec = 0;
  tm.tm_isdst = -1;
  return static_cast<uint32_t>(Os().MakeLocalTime(&tm));
}

// Appends a finished entry: empty ones are dropped, ranges that end before they start are
// split at today's midnight.
void Complete(const tTimes& e, uint32_t midnight, IndBiList<tTimes>* target) {
  if (e.start == 0) return;
  if (e.end != 0 && e.end < e.start) {
    target->Append(new tTimes{e.start, midnight + kDay - 1});
    target->Append(new tTimes{midnight, e.end});
    return;
  }
  target->Append(new tTimes{e});
}

// time := NUMBER ":" NUMBER, as seconds since midnight.
int ReadTime(Parser& p, uint32_t* seconds) {
  if (p.Peek().kind != TokKind::kNumber) return p.SyntaxError();
  uint32_t hour = static_cast<uint32_t>(p.Next().number);
  if (hour > 23) return p.Error("Hour should be between 00 and 23");
  if (!p.AcceptChar(':')) return p.SyntaxError();
  if (p.Peek().kind != TokKind::kNumber) return p.SyntaxError();
  uint32_t minute = static_cast<uint32_t>(p.Next().number);
  if (minute > 59) return p.Error("Minutes should be between 00 and 59");
  *seconds = (hour * 60 + minute) * 60;
  return kStmtOk;
}

int ReadDay(Parser& p, uint32_t* day) {
  if (p.Peek().kind != TokKind::kNumber) return p.SyntaxError();
  uint32_t d = static_cast<uint32_t>(p.Next().number);
  if (d > 6) return p.Error("Day of week should be between 0 and 6");
  *day = d;
  return kStmtOk;
}

bool AtPeriodic(Parser& p) { return p.Peek().IsChar('P') || p.Peek().IsChar('p'); }

int ReadDaily(Parser& p, uint32_t midnight, IndBiList<tTimes>* target) {
  // Stands for a bare "Daily": with no items the last Complete call adds midnight. After an item
  // cur is cleared, so that call adds nothing.
  tTimes cur{midnight, 0};
  while (p.Peek().kind == TokKind::kNumber || AtPeriodic(p)) {
    if (AtPeriodic(p)) {
      p.Next();
      if (!p.AcceptChar('.')) return p.SyntaxError();
      uint32_t period = 0;
      if (ReadTime(p, &period) != kStmtOk) return kStmtFailed;
      // A zero period would keep the loop below from ever ending.
      if (period == 0) return p.Error("Time of pereodical event should be between 00:01 and 23:59");
      // Counting starts at midnight and stops within the day: 07:00 is 25200 seconds, giving
      // 00:00, 07:00, 14:00 and 21:00.
      for (uint32_t t = 0; t < kDay; t += period) target->Append(new tTimes{midnight + t, 0});
      cur = tTimes{};  // the item made its own entries
    } else {
      uint32_t t1 = 0;
      if (ReadTime(p, &t1) != kStmtOk) return kStmtFailed;
      cur = tTimes{midnight + t1, 0};
      if (p.AcceptChar('-')) {
        uint32_t t2 = 0;
        if (ReadTime(p, &t2) != kStmtOk) return kStmtFailed;
        // The end minute counts in full, so 18:00 ends at 18:00:59.
        cur.end = midnight + t2 + 59;
      }
    }
    Complete(cur, midnight, target);
    cur = tTimes{};
  }
  Complete(cur, midnight, target);
  return kStmtOk;
}

int ReadWeekly(Parser& p, uint32_t midnight, IndBiList<tTimes>* target) {
  // A bare "Weekly" means Sunday 00:00 of the current week.
  tTimes cur{DayOfWeek(0), 0};
  while (p.Peek().kind == TokKind::kNumber) {
    uint32_t d1 = 0;
    if (ReadDay(p, &d1) != kStmtOk) return kStmtFailed;
    cur = tTimes{DayOfWeek(static_cast<int>(d1)), 0};
    if (p.AcceptChar('-')) {
      uint32_t d2 = 0;
      if (ReadDay(p, &d2) != kStmtOk) return kStmtFailed;
      cur.end = DayOfWeek(static_cast<int>(d2)) + kDay - 1;
    }
    Complete(cur, midnight, target);
    cur = tTimes{};
  }
  Complete(cur, midnight, target);
  return kStmtOk;
}

}  // namespace

bool AtSchedule(Parser& p) { return p.Peek().IsKw(Kw::kDaily) || p.Peek().IsKw(Kw::kWeekly); }

int ReadSchedule(Parser& p, IndBiList<tTimes>* target) {
  uint32_t midnight = LocalMidnight();
  if (p.AcceptKw(Kw::kDaily)) return ReadDaily(p, midnight, target);
  if (p.AcceptKw(Kw::kWeekly)) return ReadWeekly(p, midnight, target);
  return p.SyntaxError();
}
