#ifndef SULVEX_CONFIG_PARSER_H_
#define SULVEX_CONFIG_PARSER_H_

// The configuration reader: reads a file (and its includes) token by token and calls one
// statement handler per statement line, as soon as its keyword is read.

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

// Registers the handler of a statement keyword (one handler per keyword).
void RegisterStatement(Kw kw, StmtHandler handler);

// Reads and parses the configuration file. Returns 1 on success, 0 on failure (the report
// was written). Used for the main file and, by Include:, for included files.
int ReadConfiguration(const std::string& file_name);

// The name of the file being read (the include file while one is read), for error messages.
const std::string& CurrentConfigFileName();

// Forgets every registered handler state that a test may have changed (reader state only).
// The handler table is emptied; the next reading registers all statements again.
void ResetConfigReader();

// Tests: empties the handler table and keeps it so (the reader then does not register the
// real statements), so that a test may register handlers of its own. ResetConfigReader undoes it.
void ClearStatementHandlers();

// Include files may nest this deep (the main file is depth 0); deeper is a configuration error.
inline constexpr int kMaxIncludeDepth = 16;

#endif  // SULVEX_CONFIG_PARSER_H_
