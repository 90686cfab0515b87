/*
 * Checks the schedule reader against a fixed clock, using a small Parser that reads one line from
 * a temporary file. Each case runs the real Lexer and then compares either the entries, written
 * out as text by Text, or the first error message. Because the clock stands still, the absolute
 * dates in the tables can be spelled out.
 */
#include "config/schedule_grammar.h"

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>

#include "config/lexer.h"
#include "core/fido_date.h"
#include "core/platform.h"
#include "core/test_util.h"

namespace {

// A reader over one line of text that records the first error message instead of reporting.
class LineParser final : public Parser {
 public:
  LineParser(const TempDir& dir, const std::string& text) {
    // The added newline gives the line an end-of-line token, which the tests look for after a
    // schedule.
    const std::string path = dir.File("line.cfg");
    WriteFile(path, text + "\n");
    std::unique_ptr<File> f;
    Os().Open(path, OpenMode::kRead, &f, nullptr);
    lexer_ = std::make_unique<Lexer>(std::move(f), path);
  }
  const Token& Peek() override {
    // One token of lookahead: repeated calls return the same token, and the Lexer moves on only
    // after Next has taken it.
    if (!has_peek_) peek_ = lexer_->Lex();
    has_peek_ = true;
    return peek_;
  }
  Token Next() override {
    if (has_peek_) {
      has_peek_ = false;
      return peek_;
    }
    return lexer_->Lex();
  }
  void SetFlagsMode(bool on) override { lexer_->SetFlagsMode(on); }
  int Error(const std::string& msg) override {
    // Later messages are ignored, so a test sees the error that stopped the reader first.
    if (error.empty()) error = msg;
    return kStmtFailed;
  }
  int Fail() override { return kStmtFailed; }

  std::string error;

 private:
  std::unique_ptr<Lexer> lexer_;
  Token peek_;
  bool has_peek_ = false;
};

std::string Text(const IndBiList<tTimes>& list) {
  std::string out;
  for (const tTimes* t : list) {
    if (!out.empty()) out += " | ";
    out += FidoDateText(t->start);
    // An end of 0 marks an entry without an end, so only its start is printed.
    if (t->end != 0) {
      out += " - ";
      out += FidoDateText(t->end);
    }
  }
  return out;
}

class ScheduleGrammarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::tm tm{};  // Wednesday 16 Dec 2026, 10:30 local time
    tm.tm_year = 126;
    tm.tm_mon = 11;
    tm.tm_mday = 16;
    tm.tm_hour = 10;
    tm.tm_min = 30;
    tm.tm_isdst = -1;
    // The weekly cases depend on this date being a Wednesday: the week then runs from Sunday the
    // 13th to Saturday the 19th.
    log_.FixClock(Os().MakeLocalTime(&tm));
  }

  TempDir dir_;
  LogCapture log_;
};

// Entries do not depend on the time of day: at 10:30, "Daily 10:00" still gives today's 10:00,
// although it has passed. The case with P.12:00 between two plain times shows that a periodic item
// adds its own entries and nothing extra.
TEST_F(ScheduleGrammarTest, BuildsEntriesOfTodayAndThisWeek) {
  struct Case {
    const char* text;
    const char* entries;
  };
  const Case kCases[] = {
      {"Daily", "16 Dec 26  00:00:00"},
      {"Daily 10:00", "16 Dec 26  10:00:00"},
      {"Daily P.06:00",
       "16 Dec 26  00:00:00 | 16 Dec 26  06:00:00 | 16 Dec 26  12:00:00 | 16 Dec 26  18:00:00"},
      {"Daily p.07:00",
       "16 Dec 26  00:00:00 | 16 Dec 26  07:00:00 | 16 Dec 26  14:00:00 | 16 Dec 26  21:00:00"},
      {"Daily 08:00-18:00", "16 Dec 26  08:00:00 - 16 Dec 26  18:00:59"},
      {"Daily 22:00-02:00",
       "16 Dec 26  22:00:00 - 16 Dec 26  23:59:59 | 16 Dec 26  00:00:00 - 16 Dec 26  02:00:59"},
      {"Daily 01:15 P.12:00 23:59",
       "16 Dec 26  01:15:00 | 16 Dec 26  00:00:00 | 16 Dec 26  12:00:00 | 16 Dec 26  23:59:00"},
      {"Weekly", "13 Dec 26  00:00:00"},
      {"Weekly 3 6", "16 Dec 26  00:00:00 | 19 Dec 26  00:00:00"},
      {"Weekly 1-5", "14 Dec 26  00:00:00 - 18 Dec 26  23:59:59"},
      // A range whose end day comes first is split at today's midnight.
      {"Weekly 5-1",
       "18 Dec 26  00:00:00 - 16 Dec 26  23:59:59 | 16 Dec 26  00:00:00 - 14 Dec 26  23:59:59"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    LineParser p(dir_, c.text);
    IndBiList<tTimes> list;
    ASSERT_TRUE(AtSchedule(p));
    EXPECT_EQ(kStmtOk, ReadSchedule(p, &list));
    EXPECT_EQ("", p.error);
    EXPECT_EQ(c.entries, Text(list));
    // The reader must leave the end of the line unread, for its caller to find.
    EXPECT_EQ(TokKind::kEol, p.Peek().kind);
  }
}

// An item list has no closing mark of its own; it ends at the first token that cannot start an
// item. The bracket must therefore still be there for the Action: statement, which checks for it
// itself.
TEST_F(ScheduleGrammarTest, StopsBeforeWhatFollows) {
  LineParser p(dir_, "Daily 10:00 ] Renumber");
  IndBiList<tTimes> list;
  ASSERT_EQ(kStmtOk, ReadSchedule(p, &list));
  EXPECT_TRUE(p.Peek().IsChar(']'));
  EXPECT_EQ("16 Dec 26  10:00:00", Text(list));
}

// Range errors carry their own text, while a missing piece gives the general "parse error".
// "P.24:00" fails on the hour before its period is looked at.
TEST_F(ScheduleGrammarTest, RefusesWrongItems) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case kCases[] = {
      {"Daily 24:00", "Hour should be between 00 and 23"},
      {"Daily 23:60", "Minutes should be between 00 and 59"},
      {"Daily 10:00-25:00", "Hour should be between 00 and 23"},
      {"Daily P.00:00", "Time of pereodical event should be between 00:01 and 23:59"},
      {"Daily P.24:00", "Hour should be between 00 and 23"},
      {"Weekly 7", "Day of week should be between 0 and 6"},
      {"Weekly 1-9", "Day of week should be between 0 and 6"},
      {"Daily 12", "parse error"},
      {"Daily 12:", "parse error"},
      {"Daily P 06:00", "parse error"},
      {"Daily 10:00-", "parse error"},
      {"Weekly 1-", "parse error"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    LineParser p(dir_, c.text);
    IndBiList<tTimes> list;
    EXPECT_EQ(kStmtFailed, ReadSchedule(p, &list));
    EXPECT_EQ(c.error, p.error);
  }
}

}  // namespace
