#ifndef SULVEX_CONFIG_NODELIST_NAME_H_
#define SULVEX_CONFIG_NODELIST_NAME_H_

// The file a Nodelist: statement names.

#include <string>

#include "config/parser.h"

// Resolves a Nodelist: name or mask to one existing file: the NodelistPath: directory goes in
// front of relative names; a mask picks the matching file of the newest day (NewestNodelist).
// Returns kStmtOk with *resolved, or kStmtFailed after the error report ("Nodelist not
// found.", "Unable to open Nodelist."; the latter also for a resolved name that does not fit
// NodelistInfo::name).
int ResolveNodelistName(Parser& p, const std::string& name, std::string* resolved);

#endif  // SULVEX_CONFIG_NODELIST_NAME_H_
