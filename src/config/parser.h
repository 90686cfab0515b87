#ifndef SULVEX_CONFIG_PARSER_H_
#define SULVEX_CONFIG_PARSER_H_

// The configuration reader: reads a file (and its includes) token by token and calls one
// statement handler per statement line, as soon as its keyword is read.

#include <cstddef>
#include <cstdint>
#include <string>

#include "config/keywords.h"
#include "config/token.h"

// What statement handlers see of the reader.
class Parser {
 public:
  virtual ~Parser() = default;
  // The next token, without consuming it (reading it moves the caret position).
  virtual const Token& Peek() = 0;
  // Consumes and returns the next token.
  virtual Token Next() = 0;
  // Consumes the next token when it is the character c / keyword k.
  bool AcceptChar(int c) {
    if (!Peek().IsChar(c)) return false;
    Next();
    return true;
  }
  bool AcceptKw(Kw k) {
    if (!Peek().IsKw(k)) return false;
    Next();
    return true;
  }
  // Flags mode: keywords are not recognised, letters come one by one (header flag fields).
  // It applies to tokens not yet read: switch it before peeking at the first flag.
  virtual void SetFlagsMode(bool on) = 0;
  // Writes the three-line configuration error report for msg and returns kStmtFailed.
  // The message "parse error" (any case) is shown as "Syntax error. Please, refer to documentation.".
  virtual int Error(const std::string& msg) = 0;
  int SyntaxError() { return Error("parse error"); }
  // Stops reading without a further report (for checks that already wrote their own line).
  virtual int Fail() = 0;
};

// A handler is called after its statement keyword was consumed. It reads its operands, runs
// its checks and effects, and returns kStmtOk or kStmtFailed (after Error or Fail). The reader
// then requires the end of the line (a syntax error otherwise).
using StmtHandler = int (*)(Parser& p);

// The statement handler of each keyword; nullptr where a keyword starts no statement (the
// reader then reports a syntax error). Include: is the reader's own and never in a table.
struct StatementTable {
  StmtHandler handler[static_cast<int>(Kw::kCount)];
};

struct StatementEntry {
  Kw kw;
  StmtHandler handler;
};

// The table of the entries (of two entries for one keyword, the later wins).
template <size_t N>
constexpr StatementTable MakeStatementTable(const StatementEntry (&entries)[N]) {
  StatementTable table{};
  for (const StatementEntry& e : entries) table.handler[static_cast<int>(e.kw)] = e.handler;
  return table;
}

// The statements of the configuration language (statement_table.cc).
extern const StatementTable kConfigStatements;

// Reads and parses the configuration file, calling the handlers of `table` (for the file
// and every file it includes). Returns 1 on success, 0 on failure (the report was written).
// Used for the main file and, by Include:, for included files; tests pass tables of their own.
int ReadConfiguration(const std::string& file_name,
                      const StatementTable& table = kConfigStatements);

// The name of the file being read (the include file while one is read), for error messages.
const std::string& CurrentConfigFileName();

// Forgets the reader's state between readings: the error report's count, source and file name.
void ResetConfigReader();

// Include files may nest this deep (the main file is depth 0); deeper is a configuration error.
inline constexpr int kMaxIncludeDepth = 16;

#endif  // SULVEX_CONFIG_PARSER_H_
