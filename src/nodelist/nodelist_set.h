#ifndef SULVEX_NODELIST_NODELIST_SET_H_
#define SULVEX_NODELIST_NODELIST_SET_H_

// The configured nodelists (one NodelistInfo per Nodelist: statement, in order).

#include <cstdint>
#include <string>
#include <vector>

#include "config/parser.h"

#include "nodelist/nodelist_info.h"

// The nodelists of g_nodelists.
std::vector<NodelistInfo>& NodelistSet();
// Empties g_nodelists (nodelists, index file name, tree).
void ClearNodelistSet();

// Resolves a Nodelist: name or mask to one existing file: the NodelistPath: directory goes in
// front of relative names; a mask picks the matching file with the greatest numeric extension.
// Returns kStmtOk with *resolved, or kStmtFailed after the error report ("Nodelist not
// found.", "Unable to open Nodelist."; the latter also for a resolved name that does not fit
// NodelistInfo::name).
int ResolveNodelistName(Parser& p, const std::string& name, std::string* resolved);

#endif  // SULVEX_NODELIST_NODELIST_SET_H_
