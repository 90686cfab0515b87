/*
 * Holds one process-wide settings pointer, null until it is set.
 */
#include "config/scandir_scope.h"

namespace {
ScanDirSettings* g_current = nullptr;
}

ScanDirSettings* CurrentScanDirSettings() { return g_current; }
void SetCurrentScanDirSettings(ScanDirSettings* s) { g_current = s; }
