#ifndef SULVEX_CONFIG_RULE_CONTEXT_H_
#define SULVEX_CONFIG_RULE_CONTEXT_H_

// What the rule statements (ScanDir:, mask lines, Action:) share while the configuration is
// read; carried across included files.

class ScanDir;
class DoList;

struct RuleContext {
  ScanDir* currentScanDir = nullptr;  // the last one appended to AllScanDirs()
  // 0: no mask since the last ScanDir: line; 2: the last rule line was a mask; 1: an action.
  int lineState = 0;
  DoList* currentDoList = nullptr;
  ScanDir* beforeRoute = nullptr;
  ScanDir* afterRoute = nullptr;
};

RuleContext& Rules();
// Forgets the context and the current ScanDir settings (config/scandir_scope.h); does not
// touch AllScanDirs().
void ResetRuleContext();

#endif  // SULVEX_CONFIG_RULE_CONTEXT_H_
