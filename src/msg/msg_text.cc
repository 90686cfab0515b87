// Splitting a stored message text into control lines, body and trailing lines (cMSG::ParseText
// and the two line parsers). Linear in the text: each byte is looked at a bounded number of
// times, and allocation happens per line.

#include <cstring>
#include <string>
#include <string_view>

#include "core/log_stream.h"
#include "core/settings.h"
#include "msg/cmsg.h"
#include "msg/find_byte.h"
#include "msg/kludge_names.h"
#include "msg/own_addr.h"

namespace {

// The line at *cursor: up to the next CR or end. Moves *cursor past it and past every CR and
// LF that follows. Returns the end of the line (its CR, or end); *len is its length without
// the blanks at its end. Always inlined into the two line parsers (GCC kept one copy out of
// line): the call and its spilled registers cost about a sixth of a line's work.
__attribute__((always_inline)) inline const char* TakeLine(const char** cursor, const char* end,
                                                           size_t* len) {
  const char* begin = *cursor;
  // Control and trailing lines are mostly short: their CR is sought inline first.
  const char* cr = FindByteNear(begin, static_cast<size_t>(end - begin), kCr, 32);
  const char* line_end = cr ? cr : end;
  const char* c = line_end;
  while (c < end && (*c == kCr || *c == kLf)) ++c;
  *cursor = c;
  size_t n = static_cast<size_t>(line_end - begin);
  while (n > 0 && begin[n - 1] == ' ') --n;
  *len = n;
  return line_end;
}

// Writes "<what> p == '<name>', p2 == '<value>'" at level 105 (value empty when absent).
void TraceSplit(const char* what, const Kludge& k) {
  g_log.Level(kLogTrace) << what << " p == '" << k.name << "', p2 == '" << k.value << "'"
                         << '\n';
}

bool Tracing() { return g_log.Limit() >= 5; }

// The decimal value of the digits at the start of s, modulo 65536 (so that no digit string can
// overflow); 0 when s does not start with a digit.
uint32_t PointValue(const std::string& s) {
  uint32_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') break;
    v = (v * 10 + static_cast<uint32_t>(c - '0')) & kAddrNumberMask;
  }
  return v;
}

bool IsUnset(uint32_t part) { return (part & kAddrUnset) != 0; }

// Whether an address read from a message text may go into the record. Texts come from other
// systems: an address carrying a mask mark ("*", "!", "#", "$", "%", "@", "&") is no address,
// so that no text can give a message a wildcard or negated address that would match any mask.
bool Usable(const FtnAddr& a) { return a.IsSet() && !a.HasMarks(); }

// Sets the FLAGS bits of the words of value.
uint32_t FlagsOfWords(const std::string& value) {
  struct Word {
    FoldedName text;
    uint32_t flag;
  };
  static constexpr Word kWords[] = {
      {FoldedName("DIR"), kMsgDir}, {FoldedName("IMM"), kMsgImm}, {FoldedName("TFS"), kMsgTfs},
      {FoldedName("KFS"), kMsgKfs}, {FoldedName("PVT"), kMsgPvt}, {FoldedName("HLD"), kMsgHld},
      {FoldedName("CRA"), kMsgCra}, {FoldedName("K/S"), kMsgKs}, {FoldedName("SNT"), kMsgSnt},
      {FoldedName("RCV"), kMsgRcv}, {FoldedName("FIL"), kMsgAtt}, {FoldedName("FRQ"), kMsgFrq},
      {FoldedName("RRQ"), kMsgRrq}, {FoldedName("CFM"), kMsgCfm}, {FoldedName("LOK"), kMsgLok},
      {FoldedName("A/S"), kMsgAs},
  };
  uint32_t bits = 0;
  const char* p = value.data();
  const char* end = p + value.size();
  while (p < end) {
    while (p < end && *p == ' ') ++p;
    const char* w = p;
    while (p < end && *p != ' ') ++p;
    size_t n = static_cast<size_t>(p - w);
    if (n != 3) continue;
    for (const Word& word : kWords) {
      if (word.text.Is(w, n)) {
        bits |= word.flag;
        break;
      }
    }
  }
  return bits;
}

void TakeIntl(cMSG* m, const std::string& value) {
  const char* c = value.c_str();
  FtnAddr to;
  to.Parse(&c);
  if (Tracing()) g_log.Level(kLogTrace) << "Parse INTL: ToAddr   == '" << to << "'" << '\n';
  if (Usable(to)) {
    m->toAddr.zone = to.zone;
    m->toAddr.net = to.net;
    m->toAddr.node = to.node;
  }
  FtnAddr from;
  from.Parse(&c);
  if (Tracing()) g_log.Level(kLogTrace) << "Parse INTL: FromAddr == '" << from << "'" << '\n';
  if (Usable(from)) {
    m->fromAddr.zone = from.zone;
    m->fromAddr.net = from.net;
    m->fromAddr.node = from.node;
  }
}

void TakeMsgId(cMSG* m, const std::string& value) {
  FtnAddr id;
  id.Parse(value.c_str());
  if (!Usable(id)) return;
  if (Tracing()) g_log.Level(kLogTrace) << "MSGID is valid. FTN addr == '" << id << "'" << '\n';
  if (IsUnset(m->toAddr.zone)) m->toAddr.zone = id.zone;
  FtnAddr& f = m->fromAddr;
  if (IsUnset(f.zone)) f.zone = id.zone;
  if (IsUnset(f.net)) f.net = id.net;
  if (IsUnset(f.node)) f.node = id.node;
  if (IsUnset(f.point)) f.point = id.point;
}

constexpr FoldedName kFoldedVia(kNameVia);
constexpr FoldedName kFoldedFmpt(kNameFmpt);
constexpr FoldedName kFoldedTopt(kNameTopt);
constexpr FoldedName kFoldedIntl(kNameIntl);
constexpr FoldedName kFoldedFlags(kNameFlags);
constexpr FoldedName kFoldedMsgId(kNameMsgId);

// True when the name of the line s[0, len) (the text before its first blank) is ^AVIA: the name
// has no blank in it, so the line begins with it and has a blank or nothing right after.
bool IsViaLine(const char* s, size_t len) {
  const size_t n = kFoldedVia.size();
  return len >= n && kFoldedVia.Is(s, n) && (len == n || s[n] == ' ');
}

// Acts on one control line already appended to a list. The names sought differ in length but
// for three of five, so the length picks the candidates.
void TakeKludge(cMSG* m, const Kludge& k) {
  const std::string& name = k.name;
  switch (name.size()) {
    case kNameFmpt.size():  // FMPT, TOPT and INTL alike
      if (kFoldedFmpt.Is(name)) {
        m->fromAddr.point = PointValue(k.value);
      } else if (kFoldedTopt.Is(name)) {
        m->toAddr.point = PointValue(k.value);
      } else if (kFoldedIntl.Is(name)) {
        TakeIntl(m, k.value);
      }
      break;
    case kNameFlags.size():
      if (kFoldedFlags.Is(name)) m->flags |= FlagsOfWords(k.value);
      break;
    case kNameMsgId.size():
      if (kFoldedMsgId.Is(name)) TakeMsgId(m, k.value);
      break;
    default:
      break;
  }
}
static_assert(kNameFmpt.size() == kNameTopt.size() && kNameFmpt.size() == kNameIntl.size() &&
                  kNameFmpt.size() != kNameFlags.size() && kNameFmpt.size() != kNameMsgId.size() &&
                  kNameFlags.size() != kNameMsgId.size(),
              "TakeKludge picks the names by length");

// The control line at *cursor (see cMSG::ParseKludgeLine). Returns the end of the line taken
// (its CR or end), or null when the text at the cursor held no line.
const char* ParseOneKludge(cMSG* m, const char** cursor, const char* end) {
  if (*cursor >= end) return nullptr;
  const char* begin = *cursor;
  size_t len = 0;
  const char* line_end = TakeLine(cursor, end, &len);
  if (len == 0) return line_end;
  // Split once into the list the line belongs to: ^AVIA lines go to vias, all others to kludges.
  Kludges& list = IsViaLine(begin, len) ? m->vias : m->kludges;
  const Kludge* k = list.Append(begin, len);
  if (Tracing()) TraceSplit("Split kludge.", *k);
  if (&list == &m->kludges) TakeKludge(m, *k);
  return line_end;
}

// Fills an unset zone from the own address chosen for the address with a wildcard zone.
void FillZone(FtnAddr* a) {
  if (!IsUnset(a->zone)) return;
  FtnAddr probe = *a;
  probe.zone = kAddrWildcard;
  a->zone = AkaFor(probe).zone;
}

void FillUnsetZones(cMSG* m) {
  FillZone(&m->fromAddr);
  FillZone(&m->toAddr);
}

// True when the line at s belongs to the trailing lines by its start.
bool IsTailLine(const char* s, const char* end) {
  size_t n = static_cast<size_t>(end - s);
  auto starts = [s, n](const char* prefix, size_t len) {
    return n >= len && std::memcmp(s, prefix, len) == 0;
  };
  return (n >= 1 && s[0] == kSoh) || starts("SEEN-BY:", 8) || starts(" * Origin:", 10) ||
         starts("--- ", 4) || starts("---\r", 4);
}

// The last c in s[0, n), or null. The C library's memrchr looks at many bytes at a step, where a
// loop looks at one: walking back over the last lines of every message is a hot path.
const char* FindLast(const char* s, size_t n, char c) {
  return static_cast<const char*>(memrchr(s, c, n));
}

// The trailing lines TailStart found, last line first: line i is t[begin[i], end[i]), with no
// CR in it, only CRs between it and the line after, and its end a CR or the end of the text.
// The forward split of the trailing lines (up to a CR, then past every CR and LF) gives the
// same lines, as no trailing line begins with CR or LF; handing them over spares seeking
// every CR a second time. A tail of more than kMax lines is split forward again.
struct TailLines {
  static constexpr size_t kMax = 16;
  size_t count = 0;  // kMax + 1: more lines than are kept
  size_t begin[kMax];
  size_t end[kMax];
};

// Where the trailing lines begin: the start of the earliest of the lines at the end of the
// text that all look like trailing lines (the first line of the text never counts), else len.
// The lines are kept in *lines.
size_t TailStart(const char* t, size_t len, TailLines* lines) {
  size_t tail = len;
  size_t p = len - 1;
  for (;;) {
    while (p > 0 && t[p] == kCr) --p;
    // The CR before the line that ends at p, seeking no lower than t[1].
    const char* cr = p > 0 ? FindLast(t + 1, p, kCr) : nullptr;
    if (cr == nullptr) break;
    const size_t line_end = p + 1;
    p = static_cast<size_t>(cr - t);
    if (!IsTailLine(t + p + 1, t + len)) break;
    tail = p + 1;
    if (lines->count < TailLines::kMax) {
      lines->begin[lines->count] = tail;
      lines->end[lines->count] = line_end;
      ++lines->count;
    } else {
      lines->count = TailLines::kMax + 1;
    }
  }
  return tail;
}

// The trailing line begin[0, len) (blanks at its end removed): appended to the vias; an origin
// line gives the address in its last brackets.
void TakeTailLine(cMSG* m, const char* begin, size_t len) {
  if (len == 0) return;
  const Kludge* k = m->vias.Append(begin, len);
  if (Tracing()) TraceSplit("Split Via.", *k);
  if (!k->name.empty() || !IsOriginValue(k->value)) return;
  const std::string& v = k->value;
  const char* open = FindLast(v.data(), v.size(), '(');
  if (open == nullptr) return;
  const char* close = FindLast(v.data(), v.size(), ')');
  const char* stop = (close != nullptr && close > open) ? close : v.data() + v.size();
  // The text between the brackets, NUL-terminated for the parser: in a local buffer when it
  // fits (origin addresses are short), so that no string is made per message.
  const size_t n = static_cast<size_t>(stop - open - 1);
  char buf[64];
  std::string long_text;
  const char* text = buf;
  if (n < sizeof(buf)) {
    std::memcpy(buf, open + 1, n);
    buf[n] = '\0';
  } else {
    long_text.assign(open + 1, n);
    text = long_text.c_str();
  }
  FtnAddr origin;
  origin.Parse(text);
  if (Usable(origin)) m->fromAddr = origin;
}

}  // namespace

void cMSG::ParseKludgeLine(const char** cursor, const char* end) {
  ParseOneKludge(this, cursor, end);
}

void cMSG::ParseTailLine(const char** cursor, const char* end) {
  if (*cursor >= end) return;
  const char* begin = *cursor;
  size_t len = 0;
  TakeLine(cursor, end, &len);
  TakeTailLine(this, begin, len);
}

const char* cMSG::ParseAreaLine(const char** cursor, const char* end) {
  const char* text = *cursor;
  const size_t len = static_cast<size_t>(end - text);
  if (len < 5 || std::memcmp(text, "AREA:", 5) != 0) return nullptr;
  size_t n = len - 5 < sizeof(areaName) - 1 ? len - 5 : sizeof(areaName) - 1;
  std::memcpy(areaName, text + 5, n);
  areaName[n] = '\0';
  if (char* lf = std::strchr(areaName, kLf)) *lf = '\0';
  if (char* cr = std::strchr(areaName, kCr)) *cr = '\0';
  flags |= kMsgEcho;
  return ParseOneKludge(this, cursor, end);
}

bool cMSG::ParseTextApart(const char* text, size_t len, const char* trailer,
                          size_t trailer_len) {
  // What keeps the join's parse within each part: the text's last line ends with its CR (so
  // the join's lines are the text's lines, then the trailer's), and no control line at its
  // start could run on into the trailer. At least two bytes: the search for the CR before a
  // line never looks at the first byte, so a text of one CR would hide the trailer's first
  // line.
  // The trailer begins with a line, not a CR: else, after a text that ends in no trailing
  // line, the join's trailing lines would begin after that CR, beyond the text.
  if (text == nullptr || trailer == nullptr || len < 2 || trailer_len == 0 || *trailer == kCr) {
    return false;
  }
  if (text[len - 1] != kCr || text[0] == kSoh || (len >= 5 && std::memcmp(text, "AREA:", 5) == 0)) {
    return false;
  }
  if (std::memchr(text, '\0', len) != nullptr) return false;
  if (std::memchr(trailer, '\0', trailer_len) != nullptr) return false;
  // Each line of the trailer (the bytes between CRs) looks like a trailing line, judged on
  // the rest of the trailer as on the rest of the join. (A line that began with LF would not,
  // so that the forward split, which passes over an LF after a CR, sees the same lines.)
  const char* const tend = trailer + trailer_len;
  size_t trailer_lines = 0;
  for (const char* s = trailer; s < tend;) {
    if (*s == kCr) {
      ++s;
      continue;
    }
    if (!IsTailLine(s, tend)) return false;
    const char* cr = static_cast<const char*>(std::memchr(s, kCr, static_cast<size_t>(tend - s)));
    s = cr != nullptr ? cr : tend;
    ++trailer_lines;
  }
  if (trailer_lines == 0) return false;

  // As ParseTextWithoutNul with no control lines: the body begins at the start. The join's
  // trailing lines are the text's followed by the trailer's, all of which are trailing lines,
  // so they begin where the text's begin (at the text's end when it has none).
  TailLines lines;
  const size_t tail_start = TailStart(text, len, &lines);
  if (tail_start > 0 && lines.count + trailer_lines <= TailLines::kMax) {
    for (size_t i = lines.count; i-- > 0;) {  // the earliest line first
      size_t n = lines.end[i] - lines.begin[i];
      const char* line = text + lines.begin[i];
      while (n > 0 && line[n - 1] == ' ') --n;
      TakeTailLine(this, line, n);
    }
    for (const char* s = trailer; s < tend;) {
      if (*s == kCr) {
        ++s;
        continue;
      }
      const char* cr = static_cast<const char*>(std::memchr(s, kCr, static_cast<size_t>(tend - s)));
      const char* line_end = cr != nullptr ? cr : tend;
      size_t n = static_cast<size_t>(line_end - s);
      while (n > 0 && s[n - 1] == ' ') --n;
      TakeTailLine(this, s, n);
      s = line_end;
    }
  } else {
    const char* tail = text + tail_start;
    while (tail < text + len) ParseTailLine(&tail, text + len);
    const char* t = trailer;
    while (t < tend) ParseTailLine(&t, tend);
  }
  if (tail_start > 0) SetBody(text, tail_start);
  if (g_cfg.use_own_zone) FillUnsetZones(this);
  return true;
}

void cMSG::ParseText(const char* text, size_t len) {
  if (text == nullptr || len == 0) {
    len = 0;
  } else if (const void* nul = std::memchr(text, '\0', len)) {
    len = static_cast<size_t>(static_cast<const char*>(nul) - text);
  }
  ParseTextWithoutNul(text, len);
}

void cMSG::ParseTextWithoutNul(const char* text, size_t len, TextBytes bytes) {
  if (text == nullptr || len == 0) {
    if (g_cfg.use_own_zone) FillUnsetZones(this);
    return;
  }
  const char* end = text + len;
  const char* cursor = text;
  const char* last_line_end = nullptr;  // end of the last control line taken

  if (len >= 5 && std::memcmp(text, "AREA:", 5) == 0) last_line_end = ParseAreaLine(&cursor, end);
  while (cursor < end && *cursor == kSoh) last_line_end = ParseOneKludge(this, &cursor, end);

  // The body begins right after the CR that ended the last control line, so that empty lines
  // at its top stay in it.
  size_t body_start = 0;
  if (last_line_end != nullptr) {
    body_start = static_cast<size_t>(last_line_end - text);
    if (body_start < len) ++body_start;
  }
  TailLines lines;
  size_t tail_start = TailStart(text, len, &lines);
  if (lines.count == 0) {
    // No trailing lines.
  } else if (tail_start > body_start && lines.count <= TailLines::kMax) {
    for (size_t i = lines.count; i-- > 0;) {  // the earliest line first
      size_t n = lines.end[i] - lines.begin[i];
      const char* line = text + lines.begin[i];
      while (n > 0 && line[n - 1] == ' ') --n;  // as TakeLine cuts them
      TakeTailLine(this, line, n);
    }
  } else {
    if (tail_start <= body_start) tail_start = body_start;
    const char* tail = text + tail_start;
    while (tail < end) ParseTailLine(&tail, end);
  }
  if (body_start < tail_start) {
    if (bytes == TextBytes::kKept) {
      ShowBody(text + body_start, tail_start - body_start);
    } else {
      SetBody(text + body_start, tail_start - body_start);
    }
  }

  if (g_cfg.use_own_zone) FillUnsetZones(this);
}
