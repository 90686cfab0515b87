/*
 * Parses one address by looking at a single token and choosing a form from it. The one-character
 * forms put the same mark into all four parts through SetAll, while the written-out form goes part
 * by part through ReadPart. The result is stored only once a form has been read completely, so
 * after an error *out is still cleared.
 */
#include "config/address_notation.h"

namespace {

// Reads a NUMBER within 0..65535 into *part. Returns kStmtOk, or kStmtFailed after the report.
int ReadNumberPart(Parser& p, uint32_t* part, const char* bad_number_msg) {
  Token t = p.Next();
  if (t.kind != TokKind::kNumber) return p.SyntaxError();
  // The number is checked before it is narrowed to 32 bits, so a negative or huge value cannot
  // wrap into the range.
  if (t.number < 0 || t.number > 65535) return p.Error(bad_number_msg);
  *part = static_cast<uint32_t>(t.number);
  return kStmtOk;
}

// part := NUMBER | "*"
int ReadPart(Parser& p, uint32_t* part, const char* bad_number_msg) {
  if (p.AcceptChar('*')) {
    *part = kAddrWildcard;
    return kStmtOk;
  }
  return ReadNumberPart(p, part, bad_number_msg);
}

void SetAll(FtnAddr* a, uint32_t mark) { a->zone = a->net = a->node = a->point = mark; }

}  // namespace

int ReadAddress(Parser& p, FtnAddr* out, const char* bad_number_msg) {
  // Clearing first is what lets a caller recognise "no address" afterwards.
  out->Clear();
  bool negated = p.AcceptChar('!');
  const Token& t = p.Peek();
  if (t.IsChar('#') || t.IsChar('@') || t.IsChar('$')) {
    int c = p.Next().ch;
    SetAll(out, c == '#' ? kAddrListed : c == '@' ? kAddrOwn : kAddrFrom);
  } else if (t.IsChar('%')) {
    p.Next();
    if (p.AcceptChar('.')) {
      Token n = p.Next();
      if (n.kind != TokKind::kNumber || n.number != 0) return p.SyntaxError();
      out->zone = out->net = out->node = kAddrTo;
      out->point = 0;
    } else {
      SetAll(out, kAddrTo);
    }
  } else if (t.kind == TokKind::kNumber || t.IsChar('*')) {
    // Noted now, because t refers to the parser's token and ReadPart is about to consume it.
    bool lone_star = t.IsChar('*');
    uint32_t zone = 0, net = 0, node = 0, point = 0;
    if (ReadPart(p, &zone, bad_number_msg) != kStmtOk) return kStmtFailed;
    if (lone_star && !p.Peek().IsChar(':')) {
      SetAll(out, kAddrWildcard);
    } else {
      if (!p.AcceptChar(':')) return p.SyntaxError();
      if (ReadPart(p, &net, bad_number_msg) != kStmtOk) return kStmtFailed;
      if (!p.AcceptChar('/')) return p.SyntaxError();
      if (ReadPart(p, &node, bad_number_msg) != kStmtOk) return kStmtFailed;
      if (p.AcceptChar('.')) {
        if (p.AcceptChar('&')) {
          point = kAddrPointCheck;
        } else if (ReadPart(p, &point, bad_number_msg) != kStmtOk) {
          return kStmtFailed;
        }
      }
      out->zone = zone;
      out->net = net;
      out->node = node;
      out->point = point;
    }
  } else {
    // The "!" has already been consumed, so this can no longer count as nothing read.
    if (negated) return p.SyntaxError();
    return kStmtOk;  // no address here
  }
  // Done last, since each form assigns the zone and would overwrite the mark.
  if (negated) out->zone |= kAddrNegation;
  return kStmtOk;
}
