// Mask lines: Mask:, KludgeMask: and BodyMask:, each plain, with "*" and with "+".

#include <memory>
#include <string>

#include "config/header_grammar.h"
#include "config/parser.h"
#include "config/rule_context.h"
#include "config/statements.h"
#include "rules/do_list.h"
#include "rules/mask.h"
#include "rules/scan_dir.h"

namespace {

// text := STRING | "*"
int ReadText(Parser& p, std::string* out) {
  Token t = p.Next();
  if (t.kind == TokKind::kString) {
    *out = t.str ? t.str : "";
    return kStmtOk;
  }
  if (t.IsChar('*')) {
    *out = "*";
    return kStmtOk;
  }
  return p.SyntaxError();
}

// count := [ "!" ] NUMBER | "*"
int ReadCount(Parser& p, CountCond* out) {
  if (p.AcceptChar('*')) {
    *out = kCountAny;
    return kStmtOk;
  }
  const bool negated = p.AcceptChar('!');
  Token t = p.Next();
  if (t.kind != TokKind::kNumber) return p.SyntaxError();
  if (static_cast<uint32_t>(t.number) > 65535) {
    return p.Error("Parameter shoul be less that 65535");
  }
  *out = t.number | (negated ? kCountNot : 0);
  return kStmtOk;
}

// The owner of a new mask: the current ScanDir; null after the report when there is none.
ScanDir* Owner(Parser& p, const Mask& m) {
  ScanDir* s = Rules().currentScanDir;
  if (!s) p.Error(std::string("'") + m.Name() + ":' without 'ScanDir:'");
  return s;
}

// Completes a mask line: sets the group mark and appends the mask to the current DoList, which
// a mask line after the ScanDir: line or after an Action: line starts anew.
void Place(std::unique_ptr<Mask> m, uint8_t group) {
  RuleContext& r = Rules();
  m->group = group;
  if (r.lineState == 0 || r.lineState == 1 || !r.currentDoList) {
    DoList* d = new DoList;
    r.currentScanDir->doLists.Append(d);
    r.currentDoList = d;
  }
  r.lineState = 2;
  r.currentDoList->masks.Append(m.release());
}

int NormalMaskLine(Parser& p, uint8_t group) {
  std::unique_ptr<NormalMask> m(new NormalMask);
  m->owner = Owner(p, *m);
  if (!m->owner) return kStmtFailed;
  if (ReadHeader(p, m.get(), false, m->owner) != kStmtOk) return kStmtFailed;
  Place(std::move(m), group);
  return kStmtOk;
}

int KludgeMaskLine(Parser& p, uint8_t group) {
  std::unique_ptr<KludgeMask> m(new KludgeMask);
  m->owner = Owner(p, *m);
  if (!m->owner) return kStmtFailed;
  if (ReadText(p, &m->name) != kStmtOk || ReadText(p, &m->value) != kStmtOk ||
      ReadCount(p, &m->count) != kStmtOk) {
    return kStmtFailed;
  }
  Place(std::move(m), group);
  return kStmtOk;
}

int BodyMaskLine(Parser& p, uint8_t group) {
  std::unique_ptr<BodyMask> m(new BodyMask);
  m->owner = Owner(p, *m);
  if (!m->owner) return kStmtFailed;
  if (ReadText(p, &m->text) != kStmtOk || ReadCount(p, &m->lines) != kStmtOk ||
      ReadCount(p, &m->size) != kStmtOk) {
    return kStmtFailed;
  }
  Place(std::move(m), group);
  return kStmtOk;
}

}  // namespace

int StMask(Parser& p) { return NormalMaskLine(p, kGroupPlain); }
int StStarMask(Parser& p) { return NormalMaskLine(p, kGroupStar); }
int StPlusMask(Parser& p) { return NormalMaskLine(p, kGroupPlus); }
int StKludgeMask(Parser& p) { return KludgeMaskLine(p, kGroupPlain); }
int StStarKludgeMask(Parser& p) { return KludgeMaskLine(p, kGroupStar); }
int StPlusKludgeMask(Parser& p) { return KludgeMaskLine(p, kGroupPlus); }
int StBodyMask(Parser& p) { return BodyMaskLine(p, kGroupPlain); }
int StStarBodyMask(Parser& p) { return BodyMaskLine(p, kGroupStar); }
int StPlusBodyMask(Parser& p) { return BodyMaskLine(p, kGroupPlus); }
