#ifndef SULVEX_NODELIST_NODELIST_SET_H_
#define SULVEX_NODELIST_NODELIST_SET_H_

// The configured nodelists (one NodelistInfo per Nodelist: statement, in order).

#include <cstdint>
#include <string>
#include <vector>

#include "nodelist/nodelist_info.h"

// The nodelists of g_nodelists.
std::vector<NodelistInfo>& NodelistSet();
// Empties g_nodelists (nodelists, index file name, tree).
void ClearNodelistSet();

#endif  // SULVEX_NODELIST_NODELIST_SET_H_
