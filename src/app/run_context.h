#ifndef SULVEX_APP_RUN_CONTEXT_H_
#define SULVEX_APP_RUN_CONTEXT_H_

// The run's state as a whole. Each floor keeps its own part beside the code that uses it:
//   app       g_run (options, start time, shutdown done)
//   config    the reader (handler table, error report), the rule context, the current
//             ScanDir's settings
//   rules     the ScanDirs with their DoLists, masks and actions
//   outbound  the flow list held, the packet being written and its sync mode
//   pkt       the packet passwords
//   msgapi    the storage layer's error code
//   nodelist  the nodelist set and index, the age check mark
//   msg       the main address, the AKAs, MsgSerial's count, the Via UTC offset
//   core      g_cfg, the LastTime of the timestamp file, the semaphore mark, the check point
// ResetRun is the one place that knows them all. The log, the platform and the files a run
// holds (busy flags) are its surroundings, not its state: tests swap and restore them.

// Gives every part of the run's state its start value. The test binary calls it before every
// test; test fixtures call it to start again (core/test_util.h).
void ResetRun();

#endif  // SULVEX_APP_RUN_CONTEXT_H_
