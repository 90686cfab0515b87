/*
 * Holds the global settings and resolves per-ScanDir values against them; the text pointers
 * returned refer into those live objects, not to copies.
 */
#include "core/settings.h"

Settings g_cfg;

void ResetSettings() { g_cfg = Settings(); }

const std::string* EffectiveLoopStr(const ScanDirSettings* own) {
  if (own && own->has_loop_str) return &own->loop_str;
  return g_cfg.has_loop_str ? &g_cfg.loop_str : nullptr;
}

int EffectiveMaxAge(const ScanDirSettings* own) {
  // An own 0 counts as unset: own 0 with global 30 gives 30.
  if (own && own->max_age != 0) return own->max_age;
  return g_cfg.max_age;
}

int EffectiveMaxAttachSize(const ScanDirSettings* own) {
  if (own && own->max_attach_size != 0) return own->max_attach_size;
  return g_cfg.max_attach_size;
}

const std::string* EffectiveFileInbound(const ScanDirSettings* own) {
  if (own && own->has_file_inbound) return &own->file_inbound;
  return g_cfg.has_file_inbound ? &g_cfg.file_inbound : nullptr;
}
