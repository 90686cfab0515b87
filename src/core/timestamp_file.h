#ifndef SULVEX_CORE_TIMESTAMP_FILE_H_
#define SULVEX_CORE_TIMESTAMP_FILE_H_

// The timestamp file: its modification time is the start time of the previous run (LastTime).

#include <cstdint>

// Start time of the previous run; 0 when unknown or after -t.
extern int64_t g_last_time;

// Sets g_last_time from the file's modification time (0 when the file does not exist).
// Returns 1, or 0 after "Unable to get time from file '<name>"" at level 100.
int ReadLastTime(const char* file_name);

// At exit: sets the configured timestamp file's access and modification times (no-op without
// one). On failure writes "Unable to set modification time for file '...'. Errno: N" at level
// 100. Sets check points 99204..99208.
void UpdateTimestampFile(int64_t start_atime, int64_t start_mtime);

#endif  // SULVEX_CORE_TIMESTAMP_FILE_H_
