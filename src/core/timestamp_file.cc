/*
 * Keeps the start time of a run in a file's modification time, read into g_last_time by
 * ReadLastTime and written by UpdateTimestampFile.
 */
#include "core/timestamp_file.h"

#include "core/checkpoint.h"
#include "core/log_stream.h"
#include "core/platform.h"
#include "core/settings.h"

int64_t g_last_time = 0;

int ReadLastTime(const char* file_name) {
  // A missing file counts as success, and with 0 no moment is too old to be due.
  if (!Os().CheckAccess(file_name, Access::kExists, nullptr)) {
    g_last_time = 0;
    return 1;
  }
  FileStat st;
  if (!Os().Stat(file_name, &st, nullptr)) {
    g_log.Level(kLogError) << "Unable to get time from file '" << file_name << "\"\n";
    // g_last_time keeps its former value here.
    return 0;
  }
  g_last_time = st.mtime;
  return 1;
}

void UpdateTimestampFile(int64_t start_atime, int64_t start_mtime) {
  CheckPoint(99204);
  if (g_cfg.has_timestamp_file) {
    CheckPoint(99205);
    int err_no = 0;
    if (!Os().SetTimes(g_cfg.timestamp_file, start_atime, start_mtime, &err_no)) {
      CheckPoint(99206);
      g_log.Level(kLogError) << "Unable to set modification time for file '"
                             << g_cfg.timestamp_file << "'. Errno: " << err_no << '\n';
      CheckPoint(99207);
    }
  }
  CheckPoint(99208);
}
