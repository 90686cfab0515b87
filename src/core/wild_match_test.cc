#include "core/wild_match.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>

namespace {

// Straightforward references: the matcher as first written (every start position after a
// "*" tried in turn, 1 / 0 / -2 results) and the pattern test on upper-cased copies.
int RefDoMatch(const unsigned char* t, const unsigned char* p) {
  for (; *p; ++t, ++p) {
    if (*t == 0 && *p != '*') return -2;
    switch (*p) {
      case '?':
        break;
      case '#':
        if (*t < '0' || *t > '9') return 0;
        break;
      case '$':
        if (*t <= 32) return 0;
        break;
      case '\\':
        if (p[1] != 0) ++p;
        if (*t != *p) return 0;
        break;
      case '*': {
        while (p[1] == '*') ++p;
        ++p;
        if (*p == 0) return 1;
        for (; *t; ++t) {
          int m = RefDoMatch(t, p);
          if (m != 0) return m;
        }
        return -2;
      }
      case '[': {
        ++p;
        bool reverse = false;
        if (*p == '!') {
          reverse = true;
          ++p;
        }
        if (*p == 0) return reverse && t[1] == 0 ? 1 : 0;
        bool matched = *p == *t;
        unsigned char last = *p;
        while (p[1] != 0 && p[1] != ']') {
          ++p;
          if (*p == '-' && p[1] != ']' && p[1] != 0) {
            ++p;
            if (*t >= last && *t <= *p) matched = true;
          } else if (*p == *t) {
            matched = true;
          }
          last = *p;
        }
        if (matched == reverse) return 0;
        if (p[1] == 0) return t[1] == 0 ? 1 : 0;
        ++p;
        break;
      }
      default:
        if (*t != *p) return 0;
        break;
    }
  }
  return *t == 0 ? 1 : 0;
}

int RefDoMatch(const std::string& t, const std::string& p) {
  return RefDoMatch(reinterpret_cast<const unsigned char*>(t.c_str()),
                    reinterpret_cast<const unsigned char*>(p.c_str()));
}

std::string RefUpper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

int RefMatchPattern(const char* text, const std::string& pattern) {
  if (pattern == "*") return 1;
  if (!text) return 0;
  const std::string t = RefUpper(text);
  std::string p = RefUpper(pattern);
  const bool invert = !p.empty() && p[0] == '!';
  if (invert) p.erase(0, 1);
  int result;
  if (!p.empty() && p[0] == '~') {
    result = t.find(p.c_str() + 1) != std::string::npos ? 1 : 0;
  } else {
    result = p == "*" || RefDoMatch(t, p) == 1 ? 1 : 0;
  }
  return invert ? 1 - result : result;
}

// Random texts and patterns over a few bytes, so that matches, mismatches and abandons all
// occur often; patterns use every element, also unterminated sets and trailing backslashes.
class RandomCases {
 public:
  explicit RandomCases(unsigned seed) : rng_(seed) {}

  std::string Text(const char* alphabet, int max_len) {
    std::string s;
    const size_t n = std::strlen(alphabet);
    for (int i = Below(max_len + 1); i > 0; --i) s += alphabet[Below(static_cast<int>(n))];
    return s;
  }

  std::string Pattern(const char* alphabet, int max_elements) {
    static const char* const kSets[] = {"[AB]", "[!A]", "[A-C]", "[]A]", "[-A]", "[A-]",
                                        "[!]", "[", "[!", "[B", "[0-9", "[\xE0-\xEF]"};
    std::string p;
    const size_t n = std::strlen(alphabet);
    for (int i = Below(max_elements + 1); i > 0; --i) {
      switch (Below(10)) {
        case 0:
        case 1:
          p += '*';
          break;
        case 2:
          p += "?#$"[Below(3)];
          break;
        case 3:
          p += kSets[Below(sizeof kSets / sizeof kSets[0])];
          break;
        case 4:
          p += '\\';
          if (Below(4) != 0) p += "*A?["[Below(4)];
          break;
        default:
          p += alphabet[Below(static_cast<int>(n))];
          break;
      }
    }
    return p;
  }

  int Below(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }

 private:
  std::mt19937 rng_;
};

TEST(WildMatchTest, Patterns) {
  struct Case {
    const char* text;
    const char* pattern;
    int match;
  };
  const Case kCases[] = {
      // "*" alone matches everything, the empty text included.
      {"", "*", 1},
      {"ANYTHING", "*", 1},
      {"", "", 1},
      {"A", "", 0},
      {"", "?", 0},
      {"", "A", 0},
      {"", "**", 1},
      {"", "*A", 0},
      // Literal bytes, exact case.
      {"ABC", "ABC", 1},
      {"ABC", "abc", 0},
      {"ABC", "AB", 0},
      {"AB", "ABC", 0},
      // Stars.
      {"0A1B2C3D.PKT", "*.PKT", 1},
      {"0A1B2C3D.PK", "*.PKT", 0},
      {".PKT", "*.PKT", 1},
      {"A.PKT.PKT", "*.PKT", 1},
      {"ABC", "A*", 1},
      {"ABC", "A***C", 1},
      {"ABC", "*B*", 1},
      {"ABC", "*D*", 0},
      {"AXBXC", "*X*X*", 1},
      {"AXBC", "*X*X*", 0},
      {"ABAB", "*AB", 1},
      {"ABA", "*AB", 0},
      // "?", "#" and "$".
      {"ABC", "A?C", 1},
      {"AC", "A?C", 0},
      {"A7C", "A#C", 1},
      {"AXC", "A#C", 0},
      {"00000001.MSG", "########.MSG", 1},
      {"A C", "A$C", 0},
      {"A\tC", "A$C", 0},
      {"A!C", "A$C", 1},
      {"A\xE9" "C", "A$C", 1},  // bytes above 127 are above blank too
      // Sets and ranges.
      {"B", "[ABC]", 1},
      {"D", "[ABC]", 0},
      {"D", "[!ABC]", 1},
      {"A", "[!ABC]", 0},
      {"M", "[A-Z]", 1},
      {"m", "[A-Z]", 0},
      {"5", "[0-9A-F]", 1},
      {"E", "[0-9A-F]", 1},
      {"G", "[0-9A-F]", 0},
      {"-", "[A-]", 1},   // "-" before "]" is literal
      {"]", "[]A]", 1},   // first character of a set is literal
      {"-", "[-A]", 1},
      {"!", "[!!]", 0},
      {"X", "[!!]", 1},
      {"\xE9", "[\xE0-\xEF]", 1},  // unsigned byte compare
      {"A", "[\xE0-\xEF]", 0},
      {"x.PKT", "*.[Pp][Kk][Tt]", 1},
      {"x.pKt", "*.[Pp][Kk][Tt]", 1},
      {"x.PKX", "*.[Pp][Kk][Tt]", 0},
      // An unterminated set ends at the end of the pattern.
      {"B", "[ABC", 1},
      {"BX", "[ABC", 0},
      {"", "[ABC", 0},
      // Escapes.
      {"*", "\\*", 1},
      {"A", "\\*", 0},
      {"?X", "\\?X", 1},
      {"[", "\\[", 1},
      {"\\", "\\", 1},
      {"A#", "A\\#", 1},
      {"A1", "A\\#", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.pattern) + " vs " + c.text);
    EXPECT_EQ(c.match, WildMatch(c.text, c.pattern));
  }
}

TEST(WildMatchTest, NullArguments) {
  EXPECT_EQ(1, WildMatch(nullptr, "*"));
  EXPECT_EQ(0, WildMatch(nullptr, "A"));
  EXPECT_EQ(0, WildMatch("A", nullptr));
}

// Many stars against a long text that almost matches: the abandon rule keeps this quick.
TEST(WildMatchTest, AbandonsWhenTheTextRunsOut) {
  std::string text(200, 'A');
  EXPECT_EQ(0, WildMatch(text, "*A*A*A*A*A*A*A*A*A*A*A*A*B"));
  EXPECT_EQ(1, WildMatch(text + "B", "*A*A*A*A*A*A*A*A*A*A*A*A*B"));
}

// The matcher skips ahead after a "*"; its results, -2 included, must be those of trying every
// position.
TEST(WildMatchTest, AgreesWithTryingEveryPosition) {
  RandomCases gen(12345);
  int abandons = 0;
  int matches = 0;
  for (int i = 0; i < 60000; ++i) {
    const std::string text = gen.Text(i % 2 ? "AB" : "AB1 -]\\*?[\xE9", 14);
    const std::string pattern = gen.Pattern(i % 2 ? "AB" : "AB1-]", 7);
    const int want = RefDoMatch(text, pattern);
    abandons += want == -2;
    matches += want == 1;
    ASSERT_EQ(want, WildMatchResult(text.c_str(), pattern.c_str()))
        << "text '" << text << "' pattern '" << pattern << "'";
    ASSERT_EQ(pattern == "*" || want == 1 ? 1 : 0, WildMatch(text, pattern))
        << "text '" << text << "' pattern '" << pattern << "'";
  }
  EXPECT_GT(abandons, 5000);  // the cases do exercise every result
  EXPECT_GT(matches, 5000);
}

// Long texts: the skipping paths (a literal after "*", a literal run before "*" or at the end).
TEST(WildMatchTest, SkippingAgreesOnLongTexts) {
  RandomCases gen(777);
  for (int i = 0; i < 4000; ++i) {
    const std::string text = gen.Text("ABC", 200);
    std::string pattern = "*" + gen.Pattern("ABC", 3);
    while (gen.Below(2)) pattern += "*" + gen.Text("ABC", 4);
    ASSERT_EQ(RefDoMatch(text, pattern), WildMatchResult(text.c_str(), pattern.c_str()))
        << "text '" << text << "' pattern '" << pattern << "'";
  }
}

TEST(MatchPatternTest, AgreesWithUpperCasedCopies) {
  RandomCases gen(99);
  static const char* const kMarks[] = {"", "", "!", "~", "!~"};
  PreparedPattern prepared;
  for (int i = 0; i < 30000; ++i) {
    const std::string text = gen.Text("aAbB1 ~!*@[`{z", 10);
    const std::string pattern = kMarks[gen.Below(5)] + gen.Pattern("aAbB~!", 5);
    const char* t = gen.Below(20) == 0 ? nullptr : text.c_str();
    const int want = RefMatchPattern(t, pattern);
    ASSERT_EQ(want, MatchPattern(t, pattern.c_str())) << "text '" << text << "' pattern '"
                                                      << pattern << "'";
    ASSERT_EQ(want, MatchPattern(t, PreparedFor(pattern, &prepared)))
        << "text '" << text << "' pattern '" << pattern << "'";
  }
}

// Long mixed-case texts through the skipping paths, where both letter cases of a literal are
// sought; bytes next to the letters ("@", "[", "`", "{") must not fold.
TEST(MatchPatternTest, SkippingAgreesOnLongMixedCaseTexts) {
  RandomCases gen(4242);
  static const char* const kMarks[] = {"", "!", "~"};
  for (int i = 0; i < 4000; ++i) {
    const std::string text = gen.Text("aAbBzZ@[`{", 200);
    std::string pattern = "*" + gen.Pattern("aAbBzZ@`{", 3);
    while (gen.Below(2)) pattern += "*" + gen.Text("aBz@`{", 4);
    if (gen.Below(3) == 0) pattern = kMarks[gen.Below(3)] + gen.Text("aAbBzZ@`{", 5);
    ASSERT_EQ(RefMatchPattern(text.c_str(), pattern), MatchPattern(text.c_str(), pattern.c_str()))
        << "text '" << text << "' pattern '" << pattern << "'";
  }
}

// The sized and field forms see the text up to its first NUL, as the C-string form does:
// texts with NULs inside, fields filled to the last byte (nothing after them is read: the field
// sits at the end of a buffer the sanitizers guard), short and long texts, every shape.
TEST(MatchPatternTest, SizedAndFieldFormsAgreeWithTheCString) {
  RandomCases gen(2024);
  static const char* const kMarks[] = {"", "", "!", "~", "!~"};
  static const char* const kShapes[] = {"%", "%*", "*%", "*%*", "*%*%", "?%*"};
  PreparedPattern prepared;
  for (int i = 0; i < 40000; ++i) {
    std::string text = gen.Text("aAbBzZ1 @`{", i % 3 == 0 ? 150 : 12);
    if (gen.Below(4) == 0 && !text.empty()) text[gen.Below(static_cast<int>(text.size()))] = '\0';
    std::string pattern = kShapes[gen.Below(6)];
    const std::string run = gen.Text("aAbBzZ1 @`{", 4);
    for (size_t at; (at = pattern.find('%')) != std::string::npos;) pattern.replace(at, 1, run);
    if (gen.Below(3) == 0) pattern = gen.Pattern("aAbBzZ", 4);
    pattern = kMarks[gen.Below(5)] + pattern;
    const int want = RefMatchPattern(text.c_str(), pattern);
    const PreparedPattern& p = PreparedFor(pattern, &prepared);
    ASSERT_EQ(want, MatchPattern(text.c_str(), text.size(), p))
        << "text '" << text << "' pattern '" << pattern << "'";
    ASSERT_EQ(want, MatchPattern(text, p)) << "text '" << text << "' pattern '" << pattern << "'";
    std::unique_ptr<char[]> field(new char[text.size()]);
    std::memcpy(field.get(), text.data(), text.size());
    ASSERT_EQ(want, MatchPatternField(field.get(), text.size(), p))
        << "field '" << text << "' pattern '" << pattern << "'";
  }
  PreparePattern("*", &prepared);
  EXPECT_EQ(1, MatchPattern(nullptr, 0, prepared));
  PreparePattern("*a*", &prepared);
  EXPECT_EQ(0, MatchPattern(nullptr, 0, prepared));
  PreparePattern("!*a*", &prepared);
  EXPECT_EQ(0, MatchPattern(nullptr, 0, prepared));
  EXPECT_EQ(1, MatchPattern("b", 1, prepared));
}

// Runs of one to three bytes (first and last byte folding or not, neighbours of letters that
// must not fold) placed at the start, the end, in the middle, after a NUL or nowhere, in texts
// on both sides of the 64 bytes where short texts stop being searched in line.
TEST(MatchPatternTest, PlainRunsAgreeAtTheirBounds) {
  static const char* const kRuns[] = {"a", "@", "`", "Za", "a{", "z@Z", "{b`"};
  static const char* const kShapes[] = {"%", "%*", "*%", "*%*", "~%", "!*%*", "!%*"};
  static const size_t kSizes[] = {0, 1, 2, 3, 62, 63, 64, 65};
  PreparedPattern prepared;
  for (const char* run : kRuns) {
    std::string flipped = run;
    for (char& c : flipped) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    for (const char* shape : kShapes) {
      std::string pattern = shape;
      pattern.replace(pattern.find('%'), 1, run);
      const PreparedPattern& p = PreparedFor(pattern, &prepared);
      for (size_t size : kSizes) {
        for (int place = 0; place < 5; ++place) {
          std::string text(size, '-');
          const size_t n = flipped.size();
          if (size >= n && place < 4) {
            const size_t at = place == 0 ? 0 : place == 1 ? size - n : (size - n) / 2;
            text.replace(at, n, flipped);
            if (place == 3 && at > 0) text[at - 1] = '\0';
          }
          ASSERT_EQ(RefMatchPattern(text.c_str(), pattern),
                    MatchPattern(text.c_str(), text.size(), p))
              << "size " << size << " place " << place << " pattern '" << pattern << "'";
          // A field without room after it: nothing past its size may be read.
          std::unique_ptr<char[]> field(new char[size]);
          std::memcpy(field.get(), text.data(), size);
          const int want = RefMatchPattern(text.c_str(), pattern);
          ASSERT_EQ(want, MatchPatternField(field.get(), size, p))
              << "field size " << size << " place " << place << " pattern '" << pattern << "'";
          const int direct = DirectShapeResult(field.get(), size, p);
          if (direct >= 0) {
            ASSERT_EQ(want, direct)
                << "direct size " << size << " place " << place << " pattern '" << pattern << "'";
          }
          // The in-line test decides every plain run in a short text but "*RUN".
          if (size < 64 && std::strcmp(shape, "*%") != 0) {
            ASSERT_GE(direct, 0) << "size " << size << " pattern '" << pattern << "'";
          }
        }
      }
    }
  }
}

// Searching for a run whose bytes repeat, overlap or fold never stalls: every search ends
// (a stuck cursor would hang here) with the answer of the plain search on upper-cased copies.
TEST(MatchPatternTest, RunSearchesAlwaysMoveOn) {
  EXPECT_EQ(1, MatchPattern("Hello world", std::string("*LO WO*")));
  EXPECT_EQ(1, MatchPattern(std::string(70, 'x') + "Hello world", std::string("*LO WO*")));
  EXPECT_EQ(0, MatchPattern(std::string(70, 'l') + "o w", std::string("*LO WO*")));
  RandomCases gen(31337);
  PreparedPattern prepared;
  for (int i = 0; i < 20000; ++i) {
    const std::string text = gen.Text("lLoO wW1", i % 2 ? 200 : 40);
    const std::string run = gen.Text("lLoO wW1", 6);
    const std::string pattern = (i % 3 ? "*" : "~") + run + (i % 3 ? "*" : "");
    ASSERT_EQ(RefMatchPattern(text.c_str(), pattern),
              MatchPattern(text, PreparedFor(pattern, &prepared)))
        << "text '" << text << "' pattern '" << pattern << "'";
  }
}

TEST(MatchPatternTest, PreparedFollowsAChangedPattern) {
  PreparedPattern prepared;
  EXPECT_EQ(0, MatchPattern("x", prepared));  // never prepared: no pattern
  std::string pattern = "*joe*";
  EXPECT_EQ(1, MatchPattern("Big Joe", PreparedFor(pattern, &prepared)));
  pattern = "!*joe*";
  EXPECT_EQ(0, MatchPattern("Big Joe", PreparedFor(pattern, &prepared)));
  pattern = "*";
  EXPECT_EQ(1, MatchPattern(nullptr, PreparedFor(pattern, &prepared)));
  PreparePattern(nullptr, &prepared);
  EXPECT_EQ(0, MatchPattern("x", prepared));
  // A shorter text after a longer one must not see its tail.
  EXPECT_EQ(1, MatchPattern(std::string(5000, 'a') + "b", std::string("*B")));
  EXPECT_EQ(1, MatchPattern("ab", std::string("AB")));
  EXPECT_EQ(0, MatchPattern("a", std::string("AB")));
}

TEST(MatchPatternTest, Patterns) {
  struct Case {
    const char* text;
    const char* pattern;
    int match;
  };
  const Case kCases[] = {
      {nullptr, "*", 1},
      {nullptr, "John*", 0},
      {nullptr, "!John", 0},
      {"", "*", 1},
      {"John Doe", "john doe", 1},
      {"john doe", "JOHN*", 1},
      {"John Doe", "!*doe*", 0},
      {"John Smith", "!*doe*", 1},
      {"Jane DOE", "!*Doe*", 0},
      {"Re: hello world", "~WORLD", 1},
      {"Re: hello world", "~w*d", 0},  // no wildcards after "~"
      {"Re: hello world", "!~world", 0},
      {"Re: hello", "!~world", 1},
      {"anything", "~", 1},
      {"a*b", "~*", 1},
      {"Line one\rLine two\r", "*TWO*", 1},
      {"", "!", 0},  // "!" inverts the empty pattern, which only the empty text matches
      {"x", "!", 1},
      {"\xE9t\xE9", "\xC9T\xC9", 0},  // only ASCII letters change case
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.pattern) + " vs " + (c.text ? c.text : "(null)"));
    EXPECT_EQ(c.match, MatchPattern(c.text, c.pattern));
  }
  EXPECT_EQ(0, MatchPattern("x", nullptr));
}

}  // namespace
