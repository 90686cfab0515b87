#include "core/wild_match.h"

#include <cstring>

namespace {

using Byte = unsigned char;

constexpr int kAbandon = -2;  // the text ran out: no later start can match either

// A pattern byte that stands for itself, unescaped.
bool IsPlain(Byte c) {
  return c != 0 && c != '*' && c != '?' && c != '#' && c != '$' && c != '[' && c != '\\';
}

// The matcher runs in two forms: exact (WildMatch) and folded (MatchPattern), where the
// pattern is already upper-cased and every text byte is upper-cased as it is read, which
// equals matching an upper-cased copy of the text without making one.
template <bool kFold>
inline Byte Text(Byte c) {
  if (!kFold) return c;
  return static_cast<Byte>(c - (static_cast<Byte>(c - 'a') < 26 ? 32 : 0));
}

// Finds, for increasing start positions, the next text position whose (folded) byte is c (not
// NUL): one memchr per byte value that can read as c, each result kept until passed.
template <bool kFold>
class LiteralScan {
 public:
  LiteralScan(const Byte* end, Byte c)
      : end_(end), a_(c), b_(kFold && c >= 'A' && c <= 'Z' ? static_cast<Byte>(c + 32) : c) {}

  // The first position at or after t holding the byte, or null. t never decreases.
  const Byte* Next(const Byte* t) {
    if (!na_ || na_ < t) na_ = Find(t, a_);
    if (a_ == b_) return na_ == end_ ? nullptr : na_;
    if (!nb_ || nb_ < t) nb_ = Find(t, b_);
    const Byte* n = na_ < nb_ ? na_ : nb_;
    return n == end_ ? nullptr : n;
  }

 private:
  const Byte* Find(const Byte* t, Byte c) const {
    const void* f = std::memchr(t, c, static_cast<size_t>(end_ - t));
    return f ? static_cast<const Byte*>(f) : end_;
  }

  const Byte* end_;
  Byte a_;
  Byte b_;
  const Byte* na_ = nullptr;
  const Byte* nb_ = nullptr;
};

// True when the n bytes at t read as the pattern bytes at p.
template <bool kFold>
bool SameRun(const Byte* t, const Byte* p, size_t n) {
  if (!kFold) return std::memcmp(t, p, n) == 0;
  for (size_t i = 0; i < n; ++i) {
    if (Text<kFold>(t[i]) != p[i]) return false;
  }
  return true;
}

// FindRun in a text of 64 bytes or more: searched for the byte p[anchor] (anchor < n), whose
// occurrences come in increasing order, so the first candidate whose run compares equal is
// the first occurrence. Each step moves the cursor forward by at least one byte.
template <bool kFold>
const Byte* FindRunLong(const Byte* t, const Byte* end, const Byte* p, size_t n, size_t anchor) {
  const Byte* last = end - n;  // the last start that leaves room for the run
  LiteralScan<kFold> scan(end, p[anchor]);
  for (const Byte* a = scan.Next(t + anchor); a && a <= last + anchor; a = scan.Next(a + 1)) {
    if (SameRun<kFold>(a - anchor, p, n)) return a - anchor;
  }
  return nullptr;
}

// The first position at or after t where the n pattern bytes p (n > 0) occur, or null.
template <bool kFold>
inline const Byte* FindRun(const Byte* t, const Byte* end, const Byte* p, size_t n,
                           size_t anchor = 0) {
  if (static_cast<size_t>(end - t) < n) return nullptr;
  if (end - t >= 64) return FindRunLong<kFold>(t, end, p, n, anchor);
  // Short texts (names, control lines): a plain loop beats memchr calls.
  const Byte* last = end - n;
  const Byte a = p[0];
  const Byte b = kFold && a >= 'A' && a <= 'Z' ? static_cast<Byte>(a + 32) : a;
  for (const Byte* at = t; at <= last; ++at) {
    if ((*at == a || *at == b) && SameRun<kFold>(at + 1, p + 1, n - 1)) return at;
  }
  return nullptr;
}

template <bool kFold>
int DoMatch(const Byte* t, const Byte* end, const Byte* p);

// The rest p of a pattern after a run of "*" (p not empty, not "*") tried at every text
// position from t on: the first non-zero result, or kAbandon when the text runs out. The
// result is never 0. Positions whose byte differs from a literal first pattern element fail
// at once, so they are skipped with memchr; a run of plain bytes followed by "*" can only
// succeed at its first occurrence (later ones are tried by that "*"), and one that ends the
// pattern only at the end of the text.
template <bool kFold>
int MatchAfterStar(const Byte* t, const Byte* end, const Byte* p) {
  Byte first;
  if (IsPlain(*p)) {
    size_t n = 1;
    while (IsPlain(p[n])) ++n;
    if (p[n] == 0) {
      return static_cast<size_t>(end - t) >= n && SameRun<kFold>(end - n, p, n) ? 1 : kAbandon;
    }
    if (p[n] == '*' && n > 1) {
      const Byte* at = FindRun<kFold>(t, end, p, n);
      if (!at) return kAbandon;
      return DoMatch<kFold>(at + n, end, p + n);
    }
    first = *p;
  } else if (*p == '\\') {
    first = p[1] != 0 ? p[1] : '\\';  // a trailing backslash stands for itself
  } else {
    for (; t < end; ++t) {
      const int m = DoMatch<kFold>(t, end, p);
      if (m != 0) return m;
    }
    return kAbandon;
  }
  LiteralScan<kFold> scan(end, first);
  for (t = scan.Next(t); t; t = scan.Next(t + 1)) {
    const int m = DoMatch<kFold>(t, end, p);
    if (m != 0) return m;
  }
  return kAbandon;
}

// Returns 1 (match), 0 (mismatch) or kAbandon. The text runs from t to end (*end == 0, no NUL
// before it); the pattern is NUL-terminated.
template <bool kFold>
int DoMatch(const Byte* t, const Byte* end, const Byte* p) {
  for (; *p; ++t, ++p) {
    if (*t == 0 && *p != '*') return kAbandon;
    const Byte c = Text<kFold>(*t);
    switch (*p) {
      case '?':
        break;
      case '#':
        if (c < '0' || c > '9') return 0;
        break;
      case '$':
        if (c <= 32) return 0;
        break;
      case '\\':
        if (p[1] != 0) ++p;  // a trailing backslash stands for itself
        if (c != *p) return 0;
        break;
      case '*': {
        while (p[1] == '*') ++p;
        ++p;
        if (*p == 0) return 1;
        return MatchAfterStar<kFold>(t, end, p);
      }
      case '[': {
        ++p;
        bool reverse = false;
        if (*p == '!') {
          reverse = true;
          ++p;
        }
        if (*p == 0) {  // "[" or "[!" ends the pattern: an empty set
          return reverse && t[1] == 0 ? 1 : 0;
        }
        bool matched = *p == c;  // the first character is literal
        Byte last = *p;
        while (p[1] != 0 && p[1] != ']') {
          ++p;
          if (*p == '-' && p[1] != ']' && p[1] != 0) {
            ++p;
            if (c >= last && c <= *p) matched = true;
          } else if (*p == c) {
            matched = true;
          }
          last = *p;
        }
        if (matched == reverse) return 0;
        if (p[1] == 0) return t[1] == 0 ? 1 : 0;  // an unterminated set ends the pattern
        ++p;  // on the "]"
        break;
      }
      default:
        if (c != *p) return 0;
        break;
    }
  }
  return *t == 0 ? 1 : 0;
}

template <bool kFold>
int WildMatchN(const char* text, size_t len, const char* pattern) {
  if (pattern[0] == '*' && pattern[1] == 0) return 1;
  const Byte* t = reinterpret_cast<const Byte*>(text);
  return DoMatch<kFold>(t, t + len, reinterpret_cast<const Byte*>(pattern)) == 1 ? 1 : 0;
}

// Copies n bytes from src to dst with the ASCII letters a-z upper-cased.
void UpperCopy(const char* src, size_t n, char* dst) {
  for (size_t i = 0; i < n; ++i) {
    dst[i] = static_cast<char>(Text<true>(static_cast<Byte>(src[i])));
  }
}

}  // namespace

int WildMatch(const char* text, const char* pattern) {
  if (pattern && std::strcmp(pattern, "*") == 0) return 1;
  if (!text || !pattern) return 0;
  return WildMatchN<false>(text, std::strlen(text), pattern);
}

int WildMatchResult(const char* text, const char* pattern) {
  const Byte* t = reinterpret_cast<const Byte*>(text);
  return DoMatch<false>(t, t + std::strlen(text), reinterpret_cast<const Byte*>(pattern));
}

namespace {

// PreparedPattern::shape values.
constexpr uint8_t kShapeWild = PreparedPattern::kShapeWild;
constexpr uint8_t kShapeExact = PreparedPattern::kShapeExact;
constexpr uint8_t kShapePrefix = PreparedPattern::kShapePrefix;
constexpr uint8_t kShapeSuffix = PreparedPattern::kShapeSuffix;
constexpr uint8_t kShapeContains = PreparedPattern::kShapeContains;

// The shape of a test pattern that WildMatch would run: a non-empty run of plain bytes with
// only stars before and after it gives the same result as a direct compare or search, since a
// plain byte matches only itself and a run of stars any sequence.
void ChooseShape(PreparedPattern* out) {
  const std::string& t = out->test;
  out->run_begin = 0;
  out->run_len = 0;
  size_t b = 0;
  while (b < t.size() && t[b] == '*') ++b;
  size_t e = b;
  while (e < t.size() && IsPlain(static_cast<Byte>(t[e]))) ++e;
  size_t stars_after = e;
  while (stars_after < t.size() && t[stars_after] == '*') ++stars_after;
  out->shape = kShapeWild;
  if (e == b || stars_after != t.size()) return;
  const bool lead = b > 0;
  const bool trail = e < t.size();
  out->shape = lead ? (trail ? kShapeContains : kShapeSuffix) : (trail ? kShapePrefix : kShapeExact);
  out->run_begin = b;
  out->run_len = e - b;
}

// How costly a byte is to search for in a long text: a byte that cannot fold needs one memchr
// pass, a letter two (then rarer letters come first), a blank is everywhere.
int SearchCost(Byte c) {
  static const char kByFrequency[] = "ETAOINSHRDLCUMWFGYPBVKJXQZ";
  if (c == ' ') return 100;
  if (c < 'A' || c > 'Z') return 0;
  return 60 - static_cast<int>(std::strchr(kByFrequency, c) - kByFrequency);
}

void ChooseAnchor(PreparedPattern* out) {
  out->run_anchor = 0;
  const Byte* run = reinterpret_cast<const Byte*>(out->test.data()) + out->run_begin;
  int best = 1000;
  for (size_t i = 0; i < out->run_len; ++i) {
    const int cost = SearchCost(run[i]);
    if (cost < best) {
      best = cost;
      out->run_anchor = i;
    }
  }
}

// The length of the text in t[0, size): up to its first NUL.
size_t BoundedLength(const Byte* t, size_t size) {
  const void* nul = std::memchr(t, 0, size);
  return nul ? static_cast<size_t>(static_cast<const Byte*>(nul) - t) : size;
}

// MatchPattern of the text t[0, size) up to its first NUL; kTerminated: t[size] is a readable
// NUL. The direct shapes never read past size. Since the run holds no NUL, a run compared
// equal lies before the text's first NUL.
template <bool kTerminated>
int MatchBounded(const char* text, size_t size, const PreparedPattern& prepared) {
  if (prepared.null) return 0;
  if (prepared.any) return 1;
  if (!text) return 0;
  const Byte* t = reinterpret_cast<const Byte*>(text);
  const Byte* run = reinterpret_cast<const Byte*>(prepared.test.data()) + prepared.run_begin;
  const size_t n = prepared.run_len;
  bool result;
  switch (prepared.shape) {
    case kShapeExact:
      result = size >= n && SameRun<true>(t, run, n) && (n == size || t[n] == 0);
      break;
    case kShapePrefix:
      result = size >= n && SameRun<true>(t, run, n);
      break;
    case kShapeSuffix: {
      const size_t len = size >= n ? BoundedLength(t, size) : 0;
      result = len >= n && SameRun<true>(t + len - n, run, n);
      break;
    }
    case kShapeContains: {
      if (n == 0) {
        result = true;
        break;
      }
      const Byte* at = FindRun<true>(t, t + size, run, n, prepared.run_anchor);
      // The first occurrence counts only before a NUL (none in a C string's own bytes).
      result = at != nullptr && std::memchr(t, 0, static_cast<size_t>(at - t)) == nullptr;
      break;
    }
    default: {
      const size_t len = BoundedLength(t, size);
      if (kTerminated || len < size) {
        result = DoMatch<true>(t, t + len, reinterpret_cast<const Byte*>(prepared.test.c_str())) == 1;
      } else {
        // A full field without a NUL: the matcher reads the NUL after the text.
        thread_local std::string copy;
        copy.assign(text, len);
        const Byte* c = reinterpret_cast<const Byte*>(copy.c_str());
        result = DoMatch<true>(c, c + len, reinterpret_cast<const Byte*>(prepared.test.c_str())) == 1;
      }
      break;
    }
  }
  return result != prepared.invert ? 1 : 0;
}

// The way DirectShapeResult tests the pattern, with the keys of the run's first and last byte.
void ChooseDirect(PreparedPattern* out) {
  using P = PreparedPattern;
  out->first_key = out->first_fold = out->final_key = out->final_fold = 0;
  if (out->null) {
    out->direct = P::kDirectNull;
  } else if (out->any) {
    out->direct = P::kDirectAny;
  } else if (out->shape == kShapeWild || out->run_len == 0) {
    out->direct = P::kDirectCall;
  } else if (out->shape == kShapeSuffix) {
    out->direct = P::kDirectSuffix;
  } else {
    out->direct = out->shape == kShapeContains ? P::kDirectContains : P::kDirectStart;
    const Byte first = static_cast<Byte>(out->test[out->run_begin]);
    const Byte final_byte = static_cast<Byte>(out->test[out->run_begin + out->run_len - 1]);
    // The run is upper-cased: a letter in it is read from either case of the text.
    out->first_fold = first >= 'A' && first <= 'Z' ? 0x20 : 0;
    out->first_key = static_cast<uint8_t>(first | out->first_fold);
    out->final_fold = final_byte >= 'A' && final_byte <= 'Z' ? 0x20 : 0;
    out->final_key = static_cast<uint8_t>(final_byte | out->final_fold);
  }
}

}  // namespace

void PreparePattern(const char* pattern, PreparedPattern* out) {
  out->null = pattern == nullptr;
  out->source = pattern ? pattern : "";
  out->any = out->source == "*";
  size_t start = 0;
  out->invert = !out->source.empty() && out->source[0] == '!';
  if (out->invert) start = 1;
  out->substring = start < out->source.size() && out->source[start] == '~';
  if (out->substring) ++start;
  out->test.resize(out->source.size() - start);
  UpperCopy(out->source.data() + start, out->test.size(), &out->test[0]);
  if (out->substring) {
    out->shape = kShapeContains;
    out->run_begin = 0;
    out->run_len = out->test.size();
  } else {
    ChooseShape(out);
  }
  ChooseAnchor(out);
  ChooseDirect(out);
}

// The text is never copied: the matcher upper-cases its bytes as it reads them.
int MatchPattern(const char* text, const PreparedPattern& prepared) {
  if (prepared.null) return 0;
  if (prepared.any) return 1;
  if (!text) return 0;
  return MatchBounded<true>(text, std::strlen(text), prepared);
}

int MatchPatternSized(const char* text, size_t size, const PreparedPattern& prepared) {
  return MatchBounded<true>(text, size, prepared);
}

int MatchPatternField(const char* field, size_t size, const PreparedPattern& prepared) {
  return MatchBounded<false>(field, size, prepared);
}

int MatchPattern(const char* text, const char* pattern) {
  if (!pattern) return 0;
  if (std::strcmp(pattern, "*") == 0) return 1;
  if (!text) return 0;
  thread_local PreparedPattern prepared;
  PreparePattern(pattern, &prepared);
  return MatchPattern(text, prepared);
}
