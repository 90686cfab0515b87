/*
 * Passes callers on to the g_nodelists instance, handing its vector out mutable.
 */
#include "nodelist/nodelist_set.h"

#include "nodelist/nodelists.h"

std::vector<NodelistInfo>& NodelistSet() { return g_nodelists.MutableInfos(); }

void ClearNodelistSet() { g_nodelists.Clear(); }
