#include "msg/ftn_addr.h"


#include "core/log_stream.h"

namespace {

bool IsUnsetPart(uint32_t w) { return (w & kAddrUnset) != 0; }
// Any mark other than unset.
bool HasMark(uint32_t w) { return (w & kAddrMarkMask & ~kAddrUnset) != 0; }

// Reads one part at *c: a mark character, a decimal number (65536 or more gives unset, the
// digits are still consumed) or nothing (unset, nothing consumed).
uint32_t ReadPart(const char** c) {
  switch (**c) {
    case '*': ++*c; return kAddrWildcard;
    case '#': ++*c; return kAddrListed;
    case '%': ++*c; return kAddrTo;
    case '$': ++*c; return kAddrFrom;
    case '@': ++*c; return kAddrOwn;
    case '&': ++*c; return kAddrPointCheck;
    default: break;
  }
  if (**c < '0' || **c > '9') return kAddrUnset;
  uint32_t value = 0;
  while (**c >= '0' && **c <= '9') {
    if (value <= kAddrNumberMask) value = value * 10 + static_cast<uint32_t>(**c - '0');
    ++*c;
  }
  return value > kAddrNumberMask ? kAddrUnset : value;
}

// Moves the cursor to the next blank, control character or end of the text.
void SkipToken(const char** c) {
  while (static_cast<unsigned char>(**c) > 32) ++*c;
}

// Reads a part that must be followed by sep (zone ':' and net '/'): on success the cursor
// moves past the separator; otherwise the part is unset and the cursor stays.
uint32_t ReadPrefixPart(const char** c, char sep) {
  const char* probe = *c;
  uint32_t part = ReadPart(&probe);
  if (IsUnsetPart(part) || part == kAddrPointCheck || *probe != sep) return kAddrUnset;
  *c = probe + 1;
  return part;
}

// Appends the text of one part to out; returns the new end.
char* PartText(uint32_t w, char* out) {
  if ((w & kAddrMarkMask) == 0) {
    // The usual part, a plain number: at most 5 digits (16 bits), written from the last one
    // into their place, without a formatted print (addresses are turned into text several
    // times for every message routed).
    unsigned v = w & kAddrNumberMask;
    const int n = v < 10 ? 1 : v < 100 ? 2 : v < 1000 ? 3 : v < 10000 ? 4 : 5;
    char* p = out + n;
    do {
      *--p = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    return out + n;
  }
  if (w & kAddrNegation) *out++ = '!';
  char mark = 0;
  if (w & kAddrWildcard) mark = '*';
  else if (w & kAddrUnset) mark = '?';
  else if (w & kAddrListed) mark = '#';
  else if (w & kAddrFrom) mark = '$';
  else if (w & kAddrTo) mark = '%';
  else if (w & kAddrOwn) mark = '@';
  else if (w & kAddrPointCheck) mark = '&';
  if (mark) {
    *out++ = mark;
    return out;
  }
  char digits[5];
  int n = 0;
  unsigned v = static_cast<unsigned>(w & kAddrNumberMask);
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0) *out++ = digits[--n];
  return out;
}

// A plain decimal number at *c below 65536, as ReadPart reads it; false (cursor unmoved) for
// anything else.
bool ReadPlainNumber(const char** c, uint32_t* value) {
  const char* p = *c;
  if (*p < '0' || *p > '9') return false;
  uint32_t v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    v = v * 10 + static_cast<uint32_t>(*p - '0');
    if (v > kAddrNumberMask) return false;
  }
  *c = p;
  *value = v;
  return true;
}

// The form nearly every address in a message has, "zone:net/node" ended by a blank or the end
// of the text, or "zone:net/node.point" ended by a blank, a control character or the end, in
// plain numbers below 65536. Reads it from c (past its leading blanks) as the general rules of
// FtnAddr::Parse do, without their many tests; false for any other text. A hot path of
// message reading: four addresses per netmail.
bool ParseUsualForm(const char** cursor, FtnAddr* a) {
  const char* c = *cursor;
  uint32_t zone = 0, net = 0, node = 0, point = 0;
  if (!ReadPlainNumber(&c, &zone) || *c != ':') return false;
  ++c;
  if (!ReadPlainNumber(&c, &net) || *c != '/') return false;
  ++c;
  if (!ReadPlainNumber(&c, &node)) return false;
  if (*c == '.') {
    ++c;
    if (!ReadPlainNumber(&c, &point) || static_cast<unsigned char>(*c) > 32) return false;
  } else if (*c != ' ' && *c != '\0') {
    return false;
  }
  *a = FtnAddr(zone, net, node, point);
  *cursor = c;
  return true;
}

}  // namespace

int FtnAddr::Parse(const char** cursor) {
  const char* c = *cursor;
  Clear();
  if (*c == '\0') return 0;

  while (*c == ' ') ++c;
  if (ParseUsualForm(&c, this)) {
    *cursor = c;
    return 1;
  }
  bool negated = false;
  if (*c == '!') {
    negated = true;
    ++c;
  }

  zone = ReadPrefixPart(&c, ':');
  net = ReadPrefixPart(&c, '/');

  if (*c == '.') {
    ++c;
    node = kAddrUnset;
  } else {
    const char* probe = c;
    uint32_t part = ReadPart(&probe);
    if (part == kAddrPointCheck) {
      node = kAddrUnset;
    } else if (!IsUnsetPart(part) && *probe != '\0' && *probe != ' ' && *probe != '.' &&
               *probe != '@') {
      c = probe;
      node = kAddrUnset;
    } else {
      c = probe;
      node = part;
    }
  }

  if (*c == '.') {
    ++c;
    point = ReadPart(&c);
  } else {
    point = kAddrUnset;
  }

  if (HasMark(node) && IsUnsetPart(zone) && IsUnsetPart(net) && IsUnsetPart(point)) {
    zone = net = point = node;
  }
  if (!IsUnsetPart(zone) && IsUnsetPart(net)) {
    zone = node = point = kAddrUnset;
    SkipToken(&c);
  }
  if (!IsUnsetPart(net) && IsUnsetPart(node)) {
    zone = net = point = kAddrUnset;
    SkipToken(&c);
  }
  if (*c == '@') SkipToken(&c);
  if (static_cast<unsigned char>(*c) > 32) {
    Clear();
    SkipToken(&c);
  }
  if ((node & kAddrTo) && !(point & kAddrTo)) zone = net = kAddrTo;
  if (IsUnsetPart(point) && !IsUnsetPart(zone) && !IsUnsetPart(net) && !IsUnsetPart(node)) {
    point = 0;
  }
  if (negated) zone |= kAddrNegation;

  *cursor = c;
  return 1;
}

const char* FtnAddr::Text() const {
  // "!" + 5 digits per part, 3 separators, NUL.
  static char buffer[kTextSize];
  *AppendText(buffer) = '\0';
  return buffer;
}

char* FtnAddr::AppendText(char* out) const {
  out = PartText(zone, out);
  *out++ = ':';
  out = PartText(net, out);
  *out++ = '/';
  out = PartText(node, out);
  if (point != 0 && !IsUnsetPart(point)) {
    *out++ = '.';
    out = PartText(point, out);
  }
  return out;
}

std::string FtnAddr::ToString() const { return Text(); }

bool FtnAddr::IsPlain() const { return IsSet() && !HasMarks(); }

LogStream& operator<<(LogStream& log, const FtnAddr& addr) { return log << addr.Text(); }
