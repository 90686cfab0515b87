// The ScanDir: statement:
//   "ScanDir:" ( STRING { "Renumber" | "Unpack" | schedule } | "@BeforeRoute" | "@AfterRoute" )
//   [ "Flag" STRING ]

#include <memory>
#include <string>

#include "base/msg_base.h"
#include "config/base_setup.h"
#include "config/parser.h"
#include "config/rule_context.h"
#include "config/scandir_scope.h"
#include "config/schedule_grammar.h"
#include "config/statements.h"
#include "core/settings.h"
#include "rules/scan_dir.h"

namespace {

// The modifiers after the base name.
int ReadModifiers(Parser& p, ScanDir* sd) {
  // Modifiers may come in any order; the first token that is none of them ends the loop and is
  // left for the caller, which looks for "Flag" next.
  for (;;) {
    if (p.AcceptKw(Kw::kRenumber)) {
      if (sd->renumber) return p.Error("Renumber for this base already set.");
      sd->renumber = 1;
    } else if (p.AcceptKw(Kw::kUnpack)) {
      if (sd->unpack) return p.Error("Unpack for this base already set.");
      sd->unpack = 1;
      if (!g_cfg.has_outbound) return p.Error("Outbound directory not specified.");
    } else if (AtSchedule(p)) {
      if (ReadSchedule(p, &sd->times) != kStmtOk) return kStmtFailed;
      if (!g_cfg.has_timestamp_file) {
        return p.Error("You can't set scanning time without Timestamp File.");
      }
    } else {
      return kStmtOk;
    }
  }
}

}  // namespace

int ScanDirStatement(Parser& p) {
  auto sd = std::make_unique<ScanDir>();
  RuleContext& rules = Rules();
  // Set before anything is parsed; with 0 here, the next mask line opens a new DoList.
  rules.lineState = 0;
  bool before_route = false;
  bool after_route = false;
  // The two route forms have no base name, so they skip base setup and the modifiers but may still
  // take a "Flag".
  if (p.AcceptKw(Kw::kBeforeRoute)) {
    before_route = true;
  } else if (p.AcceptKw(Kw::kAfterRoute)) {
    after_route = true;
  } else if (p.Peek().kind == TokKind::kString) {
    std::string name = p.Next().str;
    sd->base = SetUpScannedBase(p, name);
    if (!sd->base) return kStmtFailed;
    if (ReadModifiers(p, sd.get()) != kStmtOk) return kStmtFailed;
  } else {
    return p.SyntaxError();
  }
  if (p.AcceptKw(Kw::kFlag)) {
    if (p.Peek().kind != TokKind::kString) return p.SyntaxError();
    sd->flagFile = p.Next().str;
    sd->hasFlagFile = true;
  }
  // Ownership passes to the list only after the whole statement has parsed; on each earlier return
  // the unique_ptr frees the unfinished object and the current ScanDir stays as it was.
  ScanDir* added = sd.release();
  AllScanDirs().Append(added);
  rules.currentScanDir = added;
  rules.currentDoList = nullptr;
  if (before_route) rules.beforeRoute = added;
  if (after_route) rules.afterRoute = added;
  // Makes this ScanDir's own settings block the current one, in place of the previous ScanDir's.
  SetCurrentScanDirSettings(&added->own);
  return kStmtOk;
}
