// The Action: statement:
//   "Action:" action [ "[" schedule "]" ]

#include <memory>
#include <string>

#include "base/msg_base.h"
#include "config/address_notation.h"
#include "config/base_setup.h"
#include "config/char_map.h"
#include "config/header_grammar.h"
#include "config/parser.h"
#include "config/rule_context.h"
#include "config/schedule_grammar.h"
#include "config/statements.h"
#include "core/file_util.h"
#include "core/settings.h"
#include "report/template.h"
#include "rules/action.h"
#include "rules/do_list.h"
#include "rules/mask.h"
#include "rules/scan_dir.h"

namespace {

// Reads one STRING into *out; a syntax error when the next token is none.
int ReadString(Parser& p, std::string* out) {
  // The token is only peeked at first, so one that is not a string is reported while still unread.
  if (p.Peek().kind != TokKind::kString) return p.SyntaxError();
  *out = p.Next().str;
  return kStmtOk;
}

// Loads the action's template from name; the template records the ScanDir of the action.
int LoadTemplate(Parser& p, Action* a, const std::string& name) {
  // The template is built aside and handed to the action only once Load has succeeded; after a
  // failure a->tmpl is as it was.
  auto tmpl = std::make_unique<Template>();
  tmpl->owner = OwnSettings(a->owner);
  if (!tmpl->Load(name)) return p.Error("Template file is not accesible.");
  a->tmpl = std::move(tmpl);
  return kStmtOk;
}

// Turns the null that SetUpDestinationBase gives on failure into kStmtFailed. No report is added
// here, unlike in LoadTemplate, which calls p.Error itself.
int ReadDestination(Parser& p, Action* a, const std::string& name) {
  a->destination = SetUpDestinationBase(p, name);
  return a->destination ? kStmtOk : kStmtFailed;
}

// The new header of Rewrite and NewMsg is held in a NormalMask and read by the same ReadHeader as
// a Mask: line. The third argument is true here and false for masks. a->header is set only after a
// complete read.
int ReadActionHeader(Parser& p, Action* a) {
  auto header = std::make_unique<NormalMask>();
  header->owner = a->owner;
  if (ReadHeader(p, header.get(), true, a->owner) != kStmtOk) return kStmtFailed;
  a->header = std::move(header);
  return kStmtOk;
}

// "Template file" "file" of WriteFile and AppendToFile.
int ReadTemplateAndFile(Parser& p, Action* a) {
  // Both strings are taken before the template is loaded, so a missing file name is a syntax error
  // even when the template is bad too.
  std::string tmpl_name;
  if (ReadString(p, &tmpl_name) != kStmtOk || ReadString(p, &a->file) != kStmtOk) {
    return kStmtFailed;
  }
  return LoadTemplate(p, a, tmpl_name);
}

// "Route" / "Poll" flavour address. The address is a node or point (an unset point is 0), or
// "%" or "%.0" for the message's own to-address; no other mark is allowed.
int ReadRouting(Parser& p, Action* a, bool route) {
  const char* invalid = route ? "Invalid routing address." : "Invalid poll address.";
  // Route is refused when the action's ScanDir has no base, which the message ties to @AfterRoute
  // and @BeforeRoute. Poll skips this test and is accepted there.
  if (route && a->owner && !a->owner->base) {
    return p.Error("You can not use the Action Route in 'ScanDir: @AfterRoute|@BeforeRoute'");
  }
  const Token t = p.Next();
  if (t.kind != TokKind::kKeyword) return p.SyntaxError();
  switch (t.kw) {
    case Kw::kDirect: a->flavour = kFlavourDirect; break;
    case Kw::kCrash: a->flavour = kFlavourCrash; break;
    case Kw::kHold: a->flavour = kFlavourHold; break;
    case Kw::kNormal: a->flavour = kFlavourNormal; break;
    default: return p.SyntaxError();
  }
  FtnAddr& addr = a->address;
  if (ReadAddress(p, &addr, invalid) != kStmtOk) return kStmtFailed;
  if (!addr.IsSet()) return p.Error(invalid);
  // An unset point becomes 0 before the to-address test below, which accepts a point of 0 as well
  // as kAddrTo.
  if (addr.point & kAddrUnset) addr.point = 0;
  const bool to_form = addr.zone == kAddrTo && addr.net == kAddrTo && addr.node == kAddrTo &&
                       (addr.point == kAddrTo || addr.point == 0);
  // Marks pass only when zone, net and node are all kAddrTo. A mix, such as kAddrTo for the zone
  // with a plain net number, does not count as the to-address.
  if (!to_form && addr.HasMarks()) return p.Error(invalid);
  return kStmtOk;
}

// Reads the action word and its arguments into *a.
int ReadAction(Parser& p, Action* a) {
  const Token t = p.Next();
  if (t.kind != TokKind::kKeyword) return p.SyntaxError();
  switch (t.kw) {
    case Kw::kDelete:
      a->kind = kActDelete;
      return kStmtOk;
    case Kw::kIgnore:
      a->kind = kActIgnore;
      return kStmtOk;
    case Kw::kAddNote: {
      a->kind = kActAddNote;
      std::string name;
      if (ReadString(p, &name) != kStmtOk) return kStmtFailed;
      return LoadTemplate(p, a, name);
    }
    case Kw::kMove:
    case Kw::kCopy: {
      a->kind = t.kw == Kw::kMove ? kActMove : kActCopy;
      std::string name;
      if (ReadString(p, &name) != kStmtOk) return kStmtFailed;
      return ReadDestination(p, a, name);
    }
    case Kw::kRewrite:
      a->kind = kActRewrite;
      return ReadActionHeader(p, a);
    case Kw::kDisplay:
      a->kind = kActDisplay;
      return ReadString(p, &a->text);
    case Kw::kFlag:
      a->kind = kActFlag;
      return ReadString(p, &a->file);
    case Kw::kDelFile:
      a->kind = kActDelFile;
      return ReadString(p, &a->file);
    case Kw::kNewMsg: {
      a->kind = kActNewMsg;
      std::string tmpl_name, base_name;
      // On the line the order is template, base, header. The work is done in another order: all
      // the arguments are read first, then the template is loaded, and the base is set up last, so
      // a bad header or template stops the line before SetUpDestinationBase runs.
      if (ReadString(p, &tmpl_name) != kStmtOk || ReadString(p, &base_name) != kStmtOk ||
          ReadActionHeader(p, a) != kStmtOk || LoadTemplate(p, a, tmpl_name) != kStmtOk ||
          ReadDestination(p, a, base_name) != kStmtOk) {
        a->header.reset();
        a->tmpl.reset();
        return kStmtFailed;
      }
      return kStmtOk;
    }
    case Kw::kWriteFile:
      a->kind = kActWriteFile;
      return ReadTemplateAndFile(p, a);
    case Kw::kAppendToFile:
      a->kind = kActAppendToFile;
      return ReadTemplateAndFile(p, a);
    case Kw::kCall: {
      a->kind = kActCall;
      std::string first;
      if (ReadString(p, &first) != kStmtOk) return kStmtFailed;
      // The meaning of the first string depends on whether a second follows. Call "cmd" puts cmd
      // into text; Call "a.tpl" "out.txt" "cmd" loads a.tpl as the template, with out.txt in file
      // and cmd in text. Exactly two strings are a syntax error.
      if (p.Peek().kind != TokKind::kString) {
        a->text = first;
        return kStmtOk;
      }
      if (ReadString(p, &a->file) != kStmtOk || ReadString(p, &a->text) != kStmtOk) {
        return kStmtFailed;
      }
      return LoadTemplate(p, a, first);
    }
    case Kw::kSplit: {
      a->kind = kActSplit;
      if (p.Peek().kind != TokKind::kNumber) return p.SyntaxError();
      const int32_t lines = p.Next().number;
      // Both ends are allowed: 1 and 65535 pass, 0 and 65536 are reported.
      if (lines < 1 || lines > 65535) {
        return p.Error("Parameter 'Lines' should be positive integer between 1 and 65535");
      }
      a->lines = lines;
      return kStmtOk;
    }
    case Kw::kRoute:
      a->kind = kActRoute;
      return ReadRouting(p, a, true);
    case Kw::kPoll:
      a->kind = kActPoll;
      return ReadRouting(p, a, false);
    case Kw::kDeleteAttach:
      a->kind = kActDeleteAttach;
      return kStmtOk;
    case Kw::kChangePath:
    case Kw::kMoveAttach:
    case Kw::kCopyAttach: {
      a->kind = t.kw == Kw::kChangePath  ? kActChangePath
                : t.kw == Kw::kMoveAttach ? kActMoveAttach
                                          : kActCopyAttach;
      if (ReadString(p, &a->file) != kStmtOk) return kStmtFailed;
      // ChangePath alone may name a directory that does not exist here; the other two need it to
      // be present when the configuration is read.
      if (t.kw != Kw::kChangePath && !DirExists(a->file)) {
        return p.Error("Target directory not found.");
      }
      // The new path goes into the 72-byte subject.
      if (t.kw != Kw::kCopyAttach && a->file.size() > 72) return p.Error("New path too long");
      if (t.kw != Kw::kCopyAttach && !a->file.empty()) g_cfg.attach_dirs.push_back(a->file);
      return kStmtOk;
    }
    case Kw::kRecode: {
      a->kind = kActRecode;
      std::string name, error;
      if (ReadString(p, &name) != kStmtOk) return kStmtFailed;
      // The action keeps the map that ReadCharMap puts into text, not the name it was read from.
      if (!ReadCharMap(name, &a->text, &error)) return p.Error(error);
      return kStmtOk;
    }
    default:
      return p.SyntaxError();
  }
}

}  // namespace

int ActionStatement(Parser& p) {
  RuleContext& rules = Rules();
  // An action needs a mask before it. State 1 passes too, so several Action: lines in a row add to
  // the same DoList.
  if (rules.lineState == 0 || !rules.currentDoList) return p.Error("Action without Mask.");
  // Set before the action is read, so even a line that fails ends the run of masks: the next mask
  // line starts a new DoList.
  rules.lineState = 1;
  auto a = std::make_unique<Action>();
  // The routing context is copied as it stands at this line; later changes to Rules() do not reach
  // this action.
  a->owner = rules.currentScanDir;
  a->beforeRoute = rules.beforeRoute;
  a->afterRoute = rules.afterRoute;
  if (ReadAction(p, a.get()) != kStmtOk) return kStmtFailed;
  // From here the list holds the action and the local pointer only borrows it. A failed ReadAction
  // returned earlier, with the unique_ptr freeing the action.
  Action* action = a.release();
  rules.currentDoList->actions.Append(action);
  // The schedule is optional and is read straight into the action already in the list. An opening
  // bracket must be followed by Daily or Weekly and, after the schedule, by a closing one.
  if (p.AcceptChar('[')) {
    if (!AtSchedule(p)) return p.SyntaxError();
    if (ReadSchedule(p, &action->times) != kStmtOk) return kStmtFailed;
    if (!p.AcceptChar(']')) return p.SyntaxError();
  }
  return kStmtOk;
}
