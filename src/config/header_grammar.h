#ifndef SULVEX_CONFIG_HEADER_GRAMMAR_H_
#define SULVEX_CONFIG_HEADER_GRAMMAR_H_

// The header grammar of Mask: lines and of the Rewrite and NewMsg actions:
//   name address name address text flags

#include "config/parser.h"

class NormalMask;
class ScanDir;

// Reads a header into *out with its checks. action_header: the header of Rewrite/NewMsg
// (header-template mode). owner: the ScanDir the line belongs to (for the MaxAge/MaxAttachSize
// checks of g and A). Returns kStmtOk or kStmtFailed after the report.
int ReadHeader(Parser& p, NormalMask* out, bool action_header, const ScanDir* owner);

#endif  // SULVEX_CONFIG_HEADER_GRAMMAR_H_
