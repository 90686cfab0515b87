#include "config/rule_context.h"

namespace {
RuleContext g_rules;
}

RuleContext& Rules() { return g_rules; }
void ResetRuleContext() { g_rules = RuleContext(); }
