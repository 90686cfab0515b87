/*
 * Checks the lexer's token stream and the keyword lookup against small files written for each
 * case. The fixture stores the bytes in a temporary directory, opens them through Os() and hands
 * the open file to a Lexer, which then owns it. A table of inputs is compared as rendered text of
 * the whole stream; the other lexer tests call Lex() step by step to watch the line number, the
 * position, the flags mode and the lifetime of string pointers. The keyword test needs no file and
 * works on FindKeyword and KeywordText alone.
 */
#include "config/lexer.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/keywords.h"
#include "core/platform.h"
#include "core/test_util.h"

namespace {

class LexerTest : public ::testing::Test {
 protected:
  // A lexer over a file holding bytes.
  std::unique_ptr<Lexer> Open(const std::string& bytes) {
    std::string path = dir_.File("lex.cfg");
    EXPECT_EQ(1, WriteFile(path, bytes));
    std::unique_ptr<File> file;
    EXPECT_EQ(1, Os().Open(path, OpenMode::kRead, &file, nullptr));
    return std::make_unique<Lexer>(std::move(file), path);
  }

  // All tokens up to the end of input, as text: K(..) N(..) S(..) C(..) EOL INV EOF.
  static std::string Dump(Lexer* lx) {
    std::string out;
    // The bound turns a lexer that never reaches kEof into a failed comparison ending in "..."
    // instead of a test that hangs.
    for (int guard = 0; guard < 100000; ++guard) {
      Token t = lx->Lex();
      if (!out.empty()) out += ' ';
      switch (t.kind) {
        case TokKind::kKeyword: out += std::string("K(") + KeywordText(t.kw) + ")"; break;
        case TokKind::kNumber: out += "N(" + std::to_string(t.number) + ")"; break;
        // The text is copied at once, because the pointer is good only until the lexer reads its
        // next line.
        case TokKind::kString: out += std::string("S(") + t.str + ")"; break;
        case TokKind::kChar:
          // Codes from 128 up are written as numbers, so byte 0xff must arrive as 255 and show as
          // C#255; a negative code would not match.
          out += t.ch < 0x80 ? "C(" + std::string(1, static_cast<char>(t.ch)) + ")"
                             : "C#" + std::to_string(t.ch);
          break;
        case TokKind::kEol: out += "EOL"; break;
        case TokKind::kInvalid: out += "INV"; break;
        case TokKind::kEof: return out + "EOF";
      }
    }
    return out + "...";
  }

  TempDir dir_;
};

TEST_F(LexerTest, Tokens) {
  struct Case {
    std::string in;
    std::string tokens;
  };
  // In LogLevel:3 and LogFile:"x" no blank ends the word behind the colon, so its letters and the
  // colon come singly before the number or string. The NUL case passes its length, 11, because a
  // plain literal would end at the zero byte.
  const Case kCases[] = {
      {"", "EOF"},
      {"LogLevel: 3\n", "K(LogLevel:) N(3) EOL EOF"},
      {"loglevel: 3", "K(LogLevel:) N(3) EOL EOF"},     // any case; last line without LF
      {"LOGLEVEL:\t3\n", "K(LogLevel:) N(3) EOL EOF"},
      {"LogLevel:3\n", "C(L) C(o) C(g) C(L) C(e) C(v) C(e) C(l) C(:) N(3) EOL EOF"},
      {"LogFile:\"x\"\n", "C(L) C(o) C(g) C(F) C(i) C(l) C(e) C(:) S(x) EOL EOF"},
      // A keyword starts any token; not behind a number.
      {"\"a\" Hold \"b\"Hold\n", "S(a) K(Hold) S(b) K(Hold) EOL EOF"},
      {"3Hold 3 Hold\n", "N(3) C(H) C(o) C(l) C(d) N(3) K(Hold) EOL EOF"},
      {"Hold:\n", "C(H) C(o) C(l) C(d) C(:) EOL EOF"},
      {"@BeforeRoute *Mask: +BodyMask:\n", "K(@BeforeRoute) K(*Mask:) K(+BodyMask:) EOL EOF"},
      // Numbers: no sign; a huge one stays at the largest value instead of wrapping.
      {"0 007 -12 4294967297\n", "N(0) N(7) C(-) N(12) N(2147483647) EOL EOF"},
      {"2147483647 2147483648\n", "N(2147483647) N(2147483647) EOL EOF"},
      {"12ab\n", "N(12) C(a) C(b) EOL EOF"},
      // Comments.
      {"1 (a comment) 2\n", "N(1) N(2) EOL EOF"},
      {"1 (spans\nlines \"x\nand)2\n3\n", "N(1) N(2) EOL N(3) EOL EOF"},
      {"1 (never closed\n2\n", "N(1) EOF"},
      {"1 \\ rest \"x (y\n2\n", "N(1) EOL N(2) EOL EOF"},
      {"\\ only\n", "EOL EOF"},
      {"(c)Hold\n", "K(Hold) EOL EOF"},
      // Strings: no escapes, no keywords inside, unterminated ones are invalid.
      {"\"a b\\\" \"\"\n", "S(a b\\) S() EOL EOF"},
      {"\"Hold \" \"(x)\"\n", "S(Hold ) S((x)) EOL EOF"},
      {"\"abc\n\"d\"\n", "INV EOL S(d) EOL EOF"},
      {"\"abc", "INV EOL EOF"},
      {"\"%41%%%\"\n", "S(A%) EOL EOF"},
      // Line ends: LF, CR LF, lone CR (the rest of the line is dropped), NUL cuts the line.
      {"1\r\n2\r3\n4\n", "N(1) EOL N(2) EOL N(4) EOL EOF"},
      {std::string("Ho\0ld\nHold\n", 11), "C(H) C(o) EOL K(Hold) EOL EOF"},
      {"\n\n", "EOL EOL EOF"},
      {"\xff\x80!\n", "C#255 C#128 C(!) EOL EOF"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    auto lx = Open(c.in);
    EXPECT_EQ(c.tokens, Dump(lx.get()));
  }
}

// The input has no line end, yet an EOL comes before the first EOF. Asking again after the end
// must not count further lines.
TEST_F(LexerTest, EndOfInputRepeats) {
  auto lx = Open("1");
  EXPECT_EQ(TokKind::kNumber, lx->Lex().kind);
  EXPECT_EQ(TokKind::kEol, lx->Lex().kind);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(TokKind::kEof, lx->Lex().kind);
  EXPECT_EQ(1, lx->LineNumber());
}

TEST_F(LexerTest, FlagsModeSendsLetters) {
  auto lx = Open("Hold Hold -Hold\n");
  EXPECT_TRUE(lx->Lex().IsKw(Kw::kHold));
  lx->SetFlagsMode(true);
  std::string letters;
  Token t = lx->Lex();
  // The mode is still on when '-' arrives and is switched off before the next Lex(), so the third
  // Hold comes back whole as a keyword. That token ends the loop and stays in t for the last
  // check.
  for (; t.kind == TokKind::kChar; t = lx->Lex()) {
    letters += static_cast<char>(t.ch);
    if (t.ch == '-') lx->SetFlagsMode(false);  // applies to the next token
  }
  EXPECT_EQ("Hold-", letters);
  EXPECT_TRUE(t.IsKw(Kw::kHold));
}

TEST_F(LexerTest, LongLineIsSplit) {
  auto lx = Open(std::string(5000, 'x') + "\nHold\n");
  int chars = 0;
  Token t = lx->Lex();
  for (; t.kind == TokKind::kChar; t = lx->Lex()) ++chars;
  EXPECT_EQ(4095, chars);
  EXPECT_EQ(TokKind::kEol, t.kind);
  EXPECT_EQ(1, lx->LineNumber());
  for (chars = 0, t = lx->Lex(); t.kind == TokKind::kChar; t = lx->Lex()) ++chars;
  EXPECT_EQ(905, chars);
  EXPECT_EQ(2, lx->LineNumber());
  EXPECT_TRUE(lx->Lex().IsKw(Kw::kHold));
  EXPECT_EQ(3, lx->LineNumber());
  EXPECT_STREQ("Hold", lx->LineText());
}

TEST_F(LexerTest, PositionIsBehindLastToken) {
  auto lx = Open("ab \"cd\" 12x\n");
  lx->Lex();
  EXPECT_EQ(1u, lx->Position());
  lx->Lex();
  lx->Lex();
  EXPECT_EQ(7u, lx->Position());
  lx->Lex();  // the number reads the character behind it
  // The x at index 10 has been read to find the end of 12, so the position is 11 and not 10.
  EXPECT_EQ(11u, lx->Position());
  EXPECT_STREQ("ab \"cd\" 12x", lx->LineText());
}

TEST_F(LexerTest, StringsOfOneLineStayValidTogether) {
  std::string line;
  // 1300 strings of three characters make 3900, which still fits one line of 4095. Stored with
  // their zeros they take 2600 of the 4096 bytes.
  for (int i = 0; i < 1300; ++i) line += "\"" + std::to_string(i % 10) + "\"";
  auto lx = Open(line + "\n");
  std::vector<const char*> values;
  // The loop stops at the EOL, before another line is read, so the collected pointers may still be
  // compared below.
  for (Token t = lx->Lex(); t.kind == TokKind::kString; t = lx->Lex()) values.push_back(t.str);
  ASSERT_EQ(1300u, values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    ASSERT_EQ(std::to_string(i % 10), values[i]);
  }
}

TEST(KeywordsTest, EveryKeywordIsFoundIgnoringCase) {
  for (int i = 1; i < static_cast<int>(Kw::kCount); ++i) {
    Kw kw = static_cast<Kw>(i);
    std::string text = KeywordText(kw);
    SCOPED_TRACE(text);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(kw, FindKeyword(text.data(), static_cast<unsigned>(text.size())));
    std::string lower = text, upper = text;
    for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    for (char& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    EXPECT_EQ(kw, FindKeyword(lower.data(), static_cast<unsigned>(lower.size())));
    EXPECT_EQ(kw, FindKeyword(upper.data(), static_cast<unsigned>(upper.size())));
    // One character less must match nothing: LogLevel without its colon is no keyword. It also
    // shows that the length passed decides, not the end of the text.
    EXPECT_EQ(Kw::kNone, FindKeyword(text.data(), static_cast<unsigned>(text.size() - 1)));
  }
  // The loop would also pass if two keywords had their texts swapped in both directions; these
  // fixed pairs would not.
  EXPECT_STREQ("LogLevel:", KeywordText(Kw::kLogLevel));
  EXPECT_STREQ("UseASO", KeywordText(Kw::kUseASO));
  EXPECT_EQ(Kw::kNone, FindKeyword("Mask", 4));
  EXPECT_EQ(Kw::kNone, FindKeyword("", 0));
}

}  // namespace
