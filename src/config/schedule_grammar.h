#ifndef SULVEX_CONFIG_SCHEDULE_GRAMMAR_H_
#define SULVEX_CONFIG_SCHEDULE_GRAMMAR_H_

// Schedules: "Daily" { time-item } | "Weekly" { day-item }, built into absolute tTimes
// entries of the day (week) the configuration is read.

#include "config/parser.h"
#include "core/ind_bi_list.h"
#include "core/times.h"

// True when the next token starts a schedule ("Daily" or "Weekly").
bool AtSchedule(Parser& p);
// Reads one schedule into target. kStmtOk or kStmtFailed after the report.
int ReadSchedule(Parser& p, IndBiList<tTimes>* target);

#endif  // SULVEX_CONFIG_SCHEDULE_GRAMMAR_H_
