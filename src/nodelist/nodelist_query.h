#ifndef SULVEX_NODELIST_NODELIST_QUERY_H_
#define SULVEX_NODELIST_NODELIST_QUERY_H_

// The questions masks ask of the nodelists: g_nodelists.Lookup ("#") and
// g_nodelists.BelongsTo ("&").

#include "nodelist/nodelists.h"

#endif  // SULVEX_NODELIST_NODELIST_QUERY_H_
