/*
 * Holds the run's shared bases; a reset destroys both through their unique_ptrs.
 */
#include "base/global_bases.h"

GlobalBases g_bases;

void ResetGlobalBases() { g_bases = GlobalBases(); }
