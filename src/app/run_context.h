#ifndef SULVEX_APP_RUN_CONTEXT_H_
#define SULVEX_APP_RUN_CONTEXT_H_

// The run's state as a whole. Each floor keeps its own part (g_cfg, the own addresses, the
// password and nodelist lists, the schedule clock); this is the one place that knows them all.

// Gives every part of the run's state its start value (the test binary calls it before every
// test).
void ResetRun();

#endif  // SULVEX_APP_RUN_CONTEXT_H_
