#ifndef SULVEX_CONFIG_SCANDIR_SCOPE_H_
#define SULVEX_CONFIG_SCANDIR_SCOPE_H_

// Settings that are global before the first ScanDir: line and belong to the most recent ScanDir
// after one (ScanDirSettings, core/settings.h). A ScanDir without its own value uses the
// global one (g_cfg).

#include "core/settings.h"

// The settings of the current (most recent) ScanDir while the configuration is read; null
// before the first ScanDir: line. Set by the ScanDir: statement.
ScanDirSettings* CurrentScanDirSettings();
void SetCurrentScanDirSettings(ScanDirSettings* s);

#endif  // SULVEX_CONFIG_SCANDIR_SCOPE_H_
