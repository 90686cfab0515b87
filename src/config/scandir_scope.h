#ifndef SULVEX_CONFIG_SCANDIR_SCOPE_H_
#define SULVEX_CONFIG_SCANDIR_SCOPE_H_

// Settings that are global before the first ScanDir: line and belong to the most recent ScanDir
// after one. A ScanDir without its own value uses the global one (g_cfg).

#include <string>

struct ScanDirSettings {
  bool has_loop_str = false;
  std::string loop_str;
  int max_age = 0;          // days; 0 = not set
  int max_attach_size = 0;  // 0 = not set
  bool has_file_inbound = false;
  std::string file_inbound;  // with a trailing '/'
};

// The settings of the current (most recent) ScanDir while the configuration is read; null
// before the first ScanDir: line. Set by the ScanDir: statement.
ScanDirSettings* CurrentScanDirSettings();
void SetCurrentScanDirSettings(ScanDirSettings* s);

#endif  // SULVEX_CONFIG_SCANDIR_SCOPE_H_
