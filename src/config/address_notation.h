#ifndef SULVEX_CONFIG_ADDRESS_NOTATION_H_
#define SULVEX_CONFIG_ADDRESS_NOTATION_H_

// The configuration's address notation, read token by token:
//   address := [ "!" ] form
//   form    := part ":" part "/" part [ "." point ] | "*" | "#" | "@" | "$" | "%" | "%" "." NUMBER
//   part    := NUMBER | "*"        point := NUMBER | "*" | "&"

#include "config/parser.h"
#include "msg/ftn_addr.h"

// Reads one address into *out, which is reset to all parts unset first. When no address
// stands at the cursor nothing is consumed, *out stays unset and the result is kStmtOk: the
// caller tests out->IsSet() and reports its own "not given" message. Returns kStmtFailed after
// the error report: "parse error" for a broken form or "%." followed by a number other than 0,
// bad_number_msg for a number above 65535 in any part.
int ReadAddress(Parser& p, FtnAddr* out, const char* bad_number_msg = "Invalid FTN Address.");

#endif  // SULVEX_CONFIG_ADDRESS_NOTATION_H_
