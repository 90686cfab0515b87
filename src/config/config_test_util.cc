/*
 * Gives configuration tests a replaceable environment, statement handlers that record what they
 * parsed, and helpers that write a text to disk and read it back as configuration. The handlers
 * append to one list, TestStatements::Seen(), which a TestStatements object clears at both ends of
 * its life. RuleConfigTest::Read forgets earlier state, clears the captured log and goes through
 * ReadConfigText; Report builds the text to compare with that log.
 */
#include "config/config_test_util.h"

#include "config/parser.h"
#include "config/rule_context.h"
#include "config/scandir_scope.h"
#include "core/settings.h"
#include "nodelist/nodelist_set.h"
#include "rules/scan_dir.h"


// Os() is evaluated before SetOs runs, so the base is the platform in use until now; in the other
// order the calls would be forwarded to this object itself.
EnvPlatform::EnvPlatform() : ForwardingPlatform(Os()) { SetOs(this); }

// Puts back the platform found at construction, as null when that was PosixOs(). Nested objects
// must therefore be destroyed in the reverse order of their construction.
EnvPlatform::~EnvPlatform() { SetOs(&base() == &PosixOs() ? nullptr : &base()); }

// A variable set to an empty value is still found here and hides the one of the base platform.
int EnvPlatform::GetEnv(const std::string& name, std::string* value) {
  auto it = vars_.find(name);
  if (it == vars_.end()) return base().GetEnv(name, value);
  *value = it->second;
  return 1;
}

namespace {

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

int LogLevelHandler(Parser& p) {
  Token t = p.Next();
  if (t.kind != TokKind::kNumber) return p.SyntaxError();
  TestStatements::Seen().push_back(BaseName(CurrentConfigFileName()) + ":" +
                                   std::to_string(t.number));
  return kStmtOk;
}

int LogFileHandler(Parser& p) {
  Token t = p.Next();
  if (t.kind != TokKind::kString) return p.SyntaxError();
  if (t.str[0] == '\0') return p.Error("Missed parameter: Log file name.");
  TestStatements::Seen().push_back(std::string("S:") + t.str);
  return kStmtOk;
}

int UtcHandler(Parser& p) {
  int sign = 1;
  // The lexer never includes a sign in a number, so "-5" arrives as '-' and 5 and is recorded as
  // "U:-5".
  if (p.AcceptChar('-')) {
    sign = -1;
  } else {
    p.AcceptChar('+');
  }
  if (p.Peek().kind != TokKind::kNumber) return p.SyntaxError();
  TestStatements::Seen().push_back("U:" + std::to_string(sign * p.Next().number));
  return kStmtOk;
}

int MaskHandler(Parser& p) {
  if (p.Next().kind != TokKind::kString) return p.SyntaxError();
  // Must come before the first Peek: outside flags mode the lexer could take the flags for a
  // keyword. It is switched off again below so that later statements find their keywords.
  p.SetFlagsMode(true);
  std::string flags;
  while (p.Peek().kind == TokKind::kChar || p.Peek().kind == TokKind::kNumber) {
    Token t = p.Next();
    // A number gets a "#" in front to tell it from flag letters: the flags A12 are recorded as
    // "F:A#12".
    flags += t.kind == TokKind::kChar ? std::string(1, static_cast<char>(t.ch))
                                      : "#" + std::to_string(t.number);
  }
  p.SetFlagsMode(false);
  TestStatements::Seen().push_back("F:" + flags);
  return kStmtOk;
}

int AddressHandler(Parser& p) {
  if (p.Peek().kind != TokKind::kEol) return p.SyntaxError();
  return p.Error("Address at end.");
}

int OriginHandler(Parser& p) {
  p.Error("first");
  return p.Error("second");
}

constexpr StatementEntry kTestEntries[] = {
    {Kw::kLogLevel, LogLevelHandler},
    {Kw::kLogFile, LogFileHandler},
    {Kw::kUTC, UtcHandler},
    {Kw::kMask, MaskHandler},
    {Kw::kAddress, AddressHandler},
    {Kw::kOrigin, OriginHandler},
};
constexpr StatementTable kTestTable = MakeStatementTable(kTestEntries);

}  // namespace

TestStatements::TestStatements() { Seen().clear(); }

TestStatements::~TestStatements() {
  Seen().clear();
  ResetConfigReader();
}

const StatementTable& TestStatements::Table() { return kTestTable; }

std::vector<std::string>& TestStatements::Seen() {
  static std::vector<std::string> seen;
  return seen;
}

void RuleConfigTest::Forget() { ResetRun(); }

std::string RuleConfigTest::Expand(std::string text) const {
  for (size_t at = text.find("$D"); at != std::string::npos; at = text.find("$D")) {
    text.replace(at, 2, dir_.path());
  }
  return text;
}

// The search restarts at the beginning after each replacement, so dir must not contain "$D"
// itself.
int ReadConfigText(const std::string& path, const std::string& text, const std::string& dir) {
  std::string expanded = text;
  for (size_t at; (at = expanded.find("$D")) != std::string::npos;) {
    expanded.replace(at, 2, dir);
  }
  // EXPECT because the ASSERT macros need a void function; after a failed write the reading still
  // goes ahead.
  EXPECT_EQ(1, WriteFile(path, expanded));
  return ReadConfiguration(path);
}

int RuleConfigTest::Read(const std::string& lines) {
  Forget();
  log_.ClearScreen();
  return ReadConfigText(file(), lines, dir_.path());
}

// Mirrors the layout of WriteConfigErrorReport, so both must change together. The caret position
// counts characters of the line after "$D" has been replaced.
std::string RuleConfigTest::Report(int line, const std::string& text, size_t pos,
                                   const std::string& msg) const {
  return "\nError in '" + file() + "' Line: " + std::to_string(line) + "\n" + Expand(text) +
         "\n" + std::string(pos, ' ') + "^ " + msg + "\n";
}
