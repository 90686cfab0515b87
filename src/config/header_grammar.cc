// name address name address text flags: the header of Mask: lines and of Rewrite and NewMsg.

#include "config/header_grammar.h"

#include <string>

#include "config/address_notation.h"
#include "core/settings.h"
#include "nodelist/nodelist_set.h"
#include "rules/mask.h"
#include "rules/scan_dir.h"

namespace {

bool Carries(const FtnAddr& a, uint32_t marks) {
  return ((a.zone | a.net | a.node | a.point) & marks) != 0;
}

// name := STRING | "$" | "*" | "%"
int ReadName(Parser& p, std::string* out) {
  Token t = p.Next();
  if (t.kind == TokKind::kString) {
    *out = t.str ? t.str : "";
    return kStmtOk;
  }
  if (t.IsChar('$') || t.IsChar('*') || t.IsChar('%')) {
    *out = std::string(1, static_cast<char>(t.ch));
    return kStmtOk;
  }
  return p.SyntaxError();
}

// An address with its check: masks refuse "$" and "%" (the header template's own marks),
// headers refuse the negation, "#" and "&" (marks that only test).
int ReadHeaderAddress(Parser& p, FtnAddr* out, bool action_header, const char* invalid_msg) {
  if (ReadAddress(p, out) != kStmtOk) return kStmtFailed;
  if (!out->IsSet()) return p.SyntaxError();
  const uint32_t refused = action_header ? (kAddrNegation | kAddrListed | kAddrPointCheck)
                                         : (kAddrFrom | kAddrTo);
  if (Carries(*out, refused)) return p.Error(invalid_msg);
  return kStmtOk;
}

// Checks a letter (or the loop count, kLoopFlagLetter) when it is read.
int CheckFlag(Parser& p, char letter, bool action_header, const ScanDir* owner,
              const NormalMask& m) {
  const bool mask_only = letter == 'A' || letter == 'E' || letter == 'e' || letter == 'g' ||
                         letter == 'x' || letter == kLoopFlagLetter;
  if (mask_only && action_header) {
    const std::string what = letter == kLoopFlagLetter ? "loop flag" : std::string(1, letter);
    return p.Error("You can use '" + what + "' flag only in 'Mask:'.");
  }
  if (letter == 'A' && (!owner || owner->own.max_attach_size == 0) &&
      g_cfg.max_attach_size == 0) {
    return p.Error("Not one (global or local) MaxAttachSize is not defined.");
  }
  if (letter == 'g' && (!owner || owner->own.max_age == 0) && g_cfg.max_age == 0) {
    return p.Error("Not one (global or local) MaxAge is not defined.");
  }
  if (letter == kLoopFlagLetter && FlagValue(m, kLoopFlagLetter) != 0) {
    return p.Error("Only one loop count should be in mask.");
  }
  return kStmtOk;
}

// flags := "*" | flag-item { flag-item }; flag-item := [ "+" | "-" ] ( letter | NUMBER ).
// Read in flags mode; stops in front of the first token that is no flag item (the end of the
// line, or the "[" of an action schedule).
int ReadFlags(Parser& p, NormalMask* m, bool action_header, const ScanDir* owner) {
  if (p.AcceptChar('*')) return kStmtOk;
  uint32_t sign = 1;  // 1 present, 2 absent
  bool any = false;
  for (;;) {
    bool signed_item = false;
    if (p.Peek().IsChar('+') || p.Peek().IsChar('-')) {
      sign = p.Next().ch == '+' ? 1 : 2;
      signed_item = true;
    }
    const Token& t = p.Peek();
    if (t.kind == TokKind::kNumber) {
      const int32_t n = p.Next().number;
      if (CheckFlag(p, kLoopFlagLetter, action_header, owner, *m) != kStmtOk) return kStmtFailed;
      m->loopCount = n;
      SetFlagValue(m, kLoopFlagLetter, sign);
    } else if (t.kind == TokKind::kChar && t.ch < 128 &&
               FlagFieldOf(static_cast<char>(t.ch)).word != 0 && t.ch != kLoopFlagLetter) {
      const char letter = static_cast<char>(p.Next().ch);
      if (CheckFlag(p, letter, action_header, owner, *m) != kStmtOk) return kStmtFailed;
      SetFlagValue(m, letter, sign);
    } else if (signed_item || !any || (t.kind == TokKind::kChar && t.ch != '[')) {
      return p.SyntaxError();
    } else {
      return kStmtOk;
    }
    any = true;
  }
}

}  // namespace

int ReadHeader(Parser& p, NormalMask* out, bool action_header, const ScanDir* owner) {
  if (ReadName(p, &out->fromName) != kStmtOk) return kStmtFailed;
  if (ReadHeaderAddress(p, &out->fromAddr, action_header, "Invalid 'From' Address.") != kStmtOk)
    return kStmtFailed;
  if (ReadName(p, &out->toName) != kStmtOk) return kStmtFailed;
  if (ReadHeaderAddress(p, &out->toAddr, action_header, "Invalid 'To' Address.") != kStmtOk)
    return kStmtFailed;
  if (Carries(out->toAddr, kAddrListed) && NodelistSet().empty())
    return p.Error("You can't use '#' mask without nodelist.");
  if ((out->toAddr.point & kAddrPointCheck) && NodelistSet().empty())
    return p.Error("You can't use '&' mask without nodelist.");

  // text := STRING | "*". Taken without looking further, so that the flags after it are read
  // in flags mode.
  Token t = p.Next();
  if (t.kind == TokKind::kString) {
    out->subject = t.str ? t.str : "";
  } else if (t.IsChar('*')) {
    out->subject = "*";
  } else {
    return p.SyntaxError();
  }
  p.SetFlagsMode(true);
  const int r = ReadFlags(p, out, action_header, owner);
  p.SetFlagsMode(false);
  return r;
}
