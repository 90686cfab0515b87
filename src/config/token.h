#ifndef SULVEX_CONFIG_TOKEN_H_
#define SULVEX_CONFIG_TOKEN_H_

// The words of the configuration reader: the tokens the lexer cuts a line into, and the
// results of statement handlers.

#include <cstdint>

#include "config/keywords.h"

// Statement handlers return these (never the 1/0 of ordinary operations).
enum StmtResult : int { kStmtOk = 0, kStmtFailed = -1 };

enum class TokKind { kKeyword, kNumber, kString, kEol, kChar, kEof, kInvalid };

struct Token {
  TokKind kind = TokKind::kEof;
  Kw kw = Kw::kNone;          // kKeyword
  int32_t number = 0;         // kNumber (no sign, no overflow check)
  const char* str = nullptr;  // kString: the expanded text, valid until the line is done
  int ch = 0;                 // kChar: the character (unsigned value)

  bool IsChar(int c) const { return kind == TokKind::kChar && ch == c; }
  bool IsKw(Kw k) const { return kind == TokKind::kKeyword && kw == k; }
};

#endif  // SULVEX_CONFIG_TOKEN_H_
