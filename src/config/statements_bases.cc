// TempMail: and BadMessages: statements: the two global settings that hold a message base.

#include <string>
#include <utility>

#include "config/base_setup.h"
#include "base/global_bases.h"
#include "config/parser.h"
#include "config/statements.h"
#include "core/settings.h"

// TempMail: STRING
int TempMailStatement(Parser& p) {
  Token t = p.Next();
  if (t.kind != TokKind::kString) return p.SyntaxError();
  std::string name = t.str ? t.str : "";
  // A second TempMail: reports the repeat even when its name is empty, because this test comes
  // before the empty-name test.
  if (g_bases.temp_mail) return p.Error("Directory for TempMail already defined.");
  if (name.empty()) return p.Error("Missed parameter: TempMail base name.");
  std::unique_ptr<MSGBASE> base = SetUpTempMailBase(p, name);
  // Nothing is reported here. SetUpTempMailBase gets the parser and makes the report itself, such
  // as "Unable to open TempMail base."
  if (!base) return kStmtFailed;
  g_bases.temp_mail.reset(base.release());
  return kStmtOk;
}

// BadMessages: Skip | Exit | Delete | Move STRING
int BadMessagesStatement(Parser& p) {
  Token t = p.Next();
  if (t.kind != TokKind::kKeyword) return p.SyntaxError();
  uint8_t mode;
  switch (t.kw) {
    case Kw::kSkip: mode = kBadSkip; break;
    case Kw::kExit: mode = kBadExit; break;
    case Kw::kDelete: mode = kBadDelete; break;
    case Kw::kMove: mode = kBadMove; break;
    default: return p.SyntaxError();
  }
  std::string name;
  // Move alone takes an operand. It is read before the repeat check, so a second Move without a
  // string is a syntax error, not a repeat.
  if (mode == kBadMove) {
    Token s = p.Next();
    if (s.kind != TokKind::kString) return p.SyntaxError();
    name = s.str ? s.str : "";
  }
  if (g_cfg.has_bad_messages) return p.Error("BadMessages: already defined.");
  g_cfg.has_bad_messages = true;
  g_cfg.bad_messages = mode;
  // The other modes need no base and leave g_bases.bad_mail as it was.
  if (mode != kBadMove) return kStmtOk;
  if (name.empty()) return p.Error("Missed Message base name.");
  std::unique_ptr<MSGBASE> base = SetUpBadMailBase(p, name);
  if (!base) return kStmtFailed;
  g_bases.bad_mail.reset(base.release());
  return kStmtOk;
}
