/*
 * Keeps the process's one RuleContext and clears it together with the current settings pointer.
 */
#include "config/rule_context.h"

#include "config/scandir_scope.h"

namespace {
RuleContext g_rules;
}

RuleContext& Rules() { return g_rules; }
void ResetRuleContext() {
  g_rules = RuleContext();
  SetCurrentScanDirSettings(nullptr);
}
