/*
 * Runs whole configuration files through ReadConfiguration and checks which statements ran and
 * what was logged. Most reads use a table of test statements that record their operands in a
 * shared list, so a test compares that list with the expected order and the captured screen with
 * the exact error report. Include files are written beside the main file and named by full path.
 * The death tests read in a child process, because a string buffer overflow ends the process, and
 * the last test feeds random input.
 */
#include "config/parser.h"

#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/config_test_util.h"
#include "core/fault_platform.h"
#include "core/log_stream.h"
#include "core/platform.h"
#include "core/settings.h"
#include "core/test_util.h"

namespace {

const char kSyntax[] = "Syntax error. Please, refer to documentation.";

// Builds the report as the reader must print it. The caret column pos is the lexer's position, the
// index behind the last character read: for bogus only the b was read, so pos is 1 and the caret
// stands under the o.
std::string Report(const std::string& file, int line, const std::string& text, size_t pos,
                   const std::string& msg) {
  return "\nError in '" + file + "' Line: " + std::to_string(line) + "\n" + text + "\n" +
         std::string(pos, ' ') + "^ " + msg + "\n";
}

std::string Joined(const std::vector<std::string>& v) {
  std::string out;
  for (const std::string& s : v) out += (out.empty() ? "" : "|") + s;
  return out;
}

class ParserTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    std::string path = dir_.File(name);
    EXPECT_EQ(1, WriteFile(path, bytes));
    return path;
  }
  std::string Seen() const { return Joined(TestStatements::Seen()); }
  // Reads the file with the test statements.
  static int Read(const std::string& path) {
    // With this table LogLevel: is recorded instead of reaching the settings in g_cfg.
    return ReadConfiguration(path, TestStatements::Table());
  }

  TempDir dir_;
  LogCapture log_;
  TestStatements statements_;
};

TEST_F(ParserTest, AcceptedFiles) {
  struct Case {
    std::string text;
    std::string seen;
  };
  // Flag fields are recorded without blanks and numbers in them with a #, so "-kr 12 *" becomes
  // -kr#12*. In the LogFile: case %41% gives A, %% gives a percent sign and the unknown variable
  // gives nothing, which leaves A%B. In the long case 11 characters and 4084 blanks fill the first
  // 4095, so the second statement starts exactly where the line is split.
  const Case kCases[] = {
      {"", ""},
      {"\n\n  \n\t\n(comment)\n\\ line comment\n", ""},
      {"loglevel: 3\n", "main.cfg:3"},
      {"LOGLEVEL: 3 (comment\nspanning lines) \n", "main.cfg:3"},
      {"LogLevel: (comment\nmore) 4\n", "main.cfg:4"},
      {"LogLevel: 5 \\ comment \"x\n", "main.cfg:5"},
      {"LogLevel: 1\r\nLogLevel: 2", "main.cfg:1|main.cfg:2"},
      {"LogFile: \"%41%%%B%NOSUCHVAR%\"\n", "S:A%B"},
      {"UTC: -3\nUTC: +3\nUTC: 3\n", "U:-3|U:3|U:3"},
      {"Mask: \"s\" +Hold -kr 12 *\n", "F:+Hold-kr#12*"},
      {"Mask: \"s\" *\nUTC: 1\n", "F:*|U:1"},  // keywords again after the flags
      // A 5000-character line: its rest is read as the next line.
      {"LogLevel: 7" + std::string(4084, ' ') + "LogLevel: 8" + std::string(905, ' ') + "\n",
       "main.cfg:7|main.cfg:8"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    // The list is shared by all reads and keeps growing, so it is emptied before each case.
    TestStatements::Seen().clear();
    log_.ClearScreen();
    EXPECT_EQ(1, Read(Write("main.cfg", c.text)));
    EXPECT_EQ(c.seen, Seen());
    EXPECT_EQ("", log_.Screen());
  }
}

TEST_F(ParserTest, ErrorReports) {
  struct Case {
    std::string text;
    int line;
    std::string line_text;
    size_t pos;
    std::string msg;
  };
  // Where the statement itself is complete, the error comes from the reader's check for the line
  // end: in "LogLevel: 3 4" the 4 is read there, which puts the caret at 13. An unclosed comment
  // makes that check meet the end of input instead.
  const Case kCases[] = {
      {"LogLevel:3\n", 1, "LogLevel:3", 1, kSyntax},  // no keyword without the blank
      {"LogFile: \"abc\n", 1, "LogFile: \"abc", 13, kSyntax},  // unterminated string
      {"\n\nbogus\n", 3, "bogus", 1, kSyntax},
      {"\"str\"\n", 1, "\"str\"", 5, kSyntax},
      {"UseASO\n", 1, "UseASO", 6, kSyntax},  // a keyword without a handler
      {"Hold\n", 1, "Hold", 4, kSyntax},      // a keyword that starts no statement
      {"LogLevel: 3 4\n", 1, "LogLevel: 3 4", 13, kSyntax},  // more than the statement
      {"LogLevel: \"x\"\n", 1, "LogLevel: \"x\"", 13, kSyntax},
      {"LogLevel: -3\n", 1, "LogLevel: -3", 11, kSyntax},
      {"LogLevel: 1\nLogLevel: 2 x\nLogLevel: 3\n", 2, "LogLevel: 2 x", 13, kSyntax},
      {"LogLevel: 3 (never closed\n", 1, "LogLevel: 3 (never closed", 25, kSyntax},
      {"LogFile: \"\"\n", 1, "LogFile: \"\"", 11, "Missed parameter: Log file name."},
      {"UTC: +\n", 1, "UTC: +", 6, kSyntax},
      {"Address:\n", 1, "Address:", 8, "Address at end."},
      {"Origin:\n", 1, "Origin:", 7, "first"},  // only the first report
      {"Include: \"\"\n", 1, "Include: \"\"", 11, "Missed parameter: Include file name."},
      {"Include: \"/nonexistent/x.cfg\"\n", 1, "Include: \"/nonexistent/x.cfg\"", 29,
       "File is not exists."},
      // Devices and FIFOs would never end (or never start) being read.
      {"Include: \"/dev/zero\"\n", 1, "Include: \"/dev/zero\"", 20,
       "Include file is not a regular file."},
      {"Include: 3\n", 1, "Include: 3", 10, kSyntax},
      {"Include:\n", 1, "Include:", 8, kSyntax},
      {std::string(5000, 'x') + "\n", 1, std::string(4095, 'x'), 1, kSyntax},
      // A long string is cut with its line: unterminated, no overflow.
      {"LogFile: \"" + std::string(5000, 'x') + "\"\n", 1,
       "LogFile: \"" + std::string(4085, 'x'), 4095, kSyntax},
      {std::string("Log\0Level: 3\n", 13), 1, "Log", 1, kSyntax},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    log_.ClearScreen();
    std::string path = Write("main.cfg", c.text);
    EXPECT_EQ(0, Read(path));
    // The whole screen is compared, so a second report or any stray log line fails the case too.
    EXPECT_EQ(Report(path, c.line, c.line_text, c.pos, c.msg), log_.Screen());
  }
}

// The table decides which handler a keyword reaches: the test table's records it, the
// language's own (the default) sets the run's settings, and Include: keeps the table.
TEST_F(ParserTest, TheTableGivenIsTheOneRead) {
  std::string inc = Write("inc.cfg", "MaxAge: 9\n");
  std::string main = Write("main.cfg", "MaxAge: 5\nInclude: \"" + inc + "\"\n");
  EXPECT_EQ(0, Read(main));  // MaxAge: is no test statement
  EXPECT_EQ(Report(main, 1, "MaxAge: 5", 7, kSyntax), log_.Screen());

  std::string levels = Write("levels.cfg", "LogLevel: 0\n");
  EXPECT_EQ(1, Read(levels));
  EXPECT_EQ("levels.cfg:0", Seen());
  // The statement was only recorded: a 0 stored in the settings would have replaced the -1.
  EXPECT_EQ(-1, g_cfg.log_level);

  TestStatements::Seen().clear();
  log_.ClearScreen();
  // The main file sets 5 and the included file then fails on its 9. That error can only come from
  // the language's own handler, so the include was read with the same table as its parent.
  EXPECT_EQ(0, ReadConfiguration(main));  // the second MaxAge: comes from the include
  EXPECT_EQ(Report(inc, 1, "MaxAge: 9", 9, "Global MaxAge already defined."), log_.Screen());
  EXPECT_EQ(5, g_cfg.max_age);
  EXPECT_EQ("", Seen());
}

TEST_F(ParserTest, NothingIsReadAfterAnError) {
  std::string path = Write("main.cfg", "LogLevel: 1\nbad\nLogLevel: 2\n");
  EXPECT_EQ(0, Read(path));
  EXPECT_EQ("main.cfg:1", Seen());
}

TEST_F(ParserTest, MissingAndUnopenableFiles) {
  std::string missing = dir_.File("none.cfg");
  EXPECT_EQ(0, Read(missing));
  EXPECT_EQ("Configuration file '" + missing + "' not found.\n", log_.Screen());

  log_.ClearScreen();
  EXPECT_EQ(0, Read(dir_.path()));  // a directory is no configuration file
  EXPECT_EQ("Configuration file '" + dir_.path() + "' not found.\n", log_.Screen());

  log_.ClearScreen();
  EXPECT_EQ(0, Read("/dev/zero"));
  EXPECT_EQ("Configuration file '/dev/zero' is not a regular file.\n", log_.Screen());
  // The FIFO has no writer, so opening it for reading would block; it has to be refused by the
  // file type before the open.
  ASSERT_EQ(0, RunShellScript("mkfifo fifo.cfg", dir_.path()).status);
  log_.ClearScreen();
  EXPECT_EQ(0, Read(dir_.File("fifo.cfg")));
  EXPECT_EQ("Configuration file '" + dir_.File("fifo.cfg") + "' is not a regular file.\n",
            log_.Screen());

  log_.ClearScreen();
  std::string path = Write("main.cfg", "LogLevel: 1\n");
  FaultPlatform faults(Os());
  ScopedPlatform swap_os(&faults);
  // Only the open fails here; the access and type checks before it still pass. A file without read
  // permission would not reach this message, because the access check would report it as not
  // found.
  faults.FailOp(FaultPlatform::Op::kOpenRead, "main.cfg", EACCES);
  EXPECT_EQ(0, Read(path));
  swap_os.Restore();
  EXPECT_EQ("Unable to open configuration file '" + path + "': Permission denied.\n",
            log_.Screen());
  EXPECT_EQ("", Seen());
}

TEST_F(ParserTest, NestedIncludesReadInPlace) {
  std::string b = Write("b.cfg", "LogLevel: 3");
  std::string a = Write("a.cfg", "LogLevel: 2\nInclude: \"" + b + "\"\n");
  // b.cfg is named twice, which is allowed: the cycle check looks only at files still being read,
  // and b.cfg has left the stack before main.cfg names it again.
  std::string main = Write("main.cfg", "LogLevel: 1\nInclude: \"" + a + "\" (comment)\n" +
                                           "LogLevel: 4\nInclude: \"" + b + "\"\n");
  EXPECT_EQ(1, Read(main));
  EXPECT_EQ("main.cfg:1|a.cfg:2|b.cfg:3|main.cfg:4|b.cfg:3", Seen());
  EXPECT_EQ("", log_.Screen());
  // After the read the stack is empty and the name comes from the error report's state, which only
  // the outermost read sets.
  EXPECT_EQ(main, CurrentConfigFileName());
}

TEST_F(ParserTest, ErrorInIncludedFileNamesThatFile) {
  std::string a = Write("a.cfg", "LogLevel: 1\n\n  bad\nLogLevel: 2\n");
  std::string main = Write("main.cfg", "Include: \"" + a + "\"\nLogLevel: 9\n");
  EXPECT_EQ(0, Read(main));
  // The including file adds no report of its own; it fails silently once the included file has
  // reported.
  EXPECT_EQ(Report(a, 3, "  bad", 3, kSyntax), log_.Screen());
  EXPECT_EQ("a.cfg:1", Seen());
}

TEST_F(ParserTest, MainFileLinesCountOnAfterInclude) {
  std::string a = Write("a.cfg", "LogLevel: 1\nLogLevel: 2\nLogLevel: 3\n");
  std::string main = Write("main.cfg", "Include: \"" + a + "\"\nLogLevel: 4\n  LogLevel:\n");
  EXPECT_EQ(0, Read(main));
  // Each file has its own lexer and line count, and the error source returns to the main file's
  // lexer after the include. The three lines of a.cfg therefore don't shift the number 3.
  EXPECT_EQ(Report(main, 3, "  LogLevel:", 11, kSyntax), log_.Screen());
  EXPECT_EQ("a.cfg:1|a.cfg:2|a.cfg:3|main.cfg:4", Seen());
}

TEST_F(ParserTest, IncludeLineMustEndAfterTheName) {
  std::string a = Write("a.cfg", "LogLevel: 1\n");
  std::string line = "Include: \"" + a + "\" x";
  std::string main = Write("main.cfg", line + "\n");
  EXPECT_EQ(0, Read(main));
  EXPECT_EQ(Report(main, 1, line, line.size(), kSyntax), log_.Screen());
  // The rest of the line is checked before the included file is opened, so none of its statements
  // has run.
  EXPECT_EQ("", Seen());
}

TEST_F(ParserTest, IncludeCyclesAreRefused) {
  std::string self_path = dir_.File("self.cfg");
  std::string self_line = "Include: \"" + self_path + "\"";
  Write("self.cfg", "LogLevel: 1\n" + self_line + "\n");
  EXPECT_EQ(0, Read(self_path));
  EXPECT_EQ(Report(self_path, 2, self_line, self_line.size(), "Include file includes itself."),
            log_.Screen());

  log_.ClearScreen();
  TestStatements::Seen().clear();
  // The two files name each other, so the path of main.cfg is needed before the file is written.
  std::string main = dir_.File("main.cfg");
  std::string back_line = "Include: \"" + main + "\"";
  std::string a = Write("a.cfg", back_line + "\n");
  Write("main.cfg", "Include: \"" + a + "\"\n");
  EXPECT_EQ(0, Read(main));
  // The report belongs to a.cfg, whose line closes the circle. Its caret stands behind the closing
  // quote, since the name is checked before the line end is read.
  EXPECT_EQ(Report(a, 1, back_line, back_line.size(), "Include file includes itself."),
            log_.Screen());
}

TEST_F(ParserTest, IncludeNestingIsBounded) {
  // f0 includes f1 ... includes f20: f16 is the deepest file that may be read.
  const int kFiles = 21;
  std::vector<std::string> lines(kFiles);
  for (int i = 0; i < kFiles; ++i) {
    // The last file includes nothing and gets an empty second line.
    if (i + 1 < kFiles) lines[i] = "Include: \"" + dir_.File("f" + std::to_string(i + 1)) + "\"";
    Write("f" + std::to_string(i), "LogLevel: " + std::to_string(i) + "\n" + lines[i] + "\n");
  }
  EXPECT_EQ(0, Read(dir_.File("f0")));
  const int kDeepest = kMaxIncludeDepth;
  EXPECT_EQ(Report(dir_.File("f" + std::to_string(kDeepest)), 2, lines[kDeepest],
                   lines[kDeepest].size(), "Include files nested too deep."),
            log_.Screen());
  // While f16 is read the stack holds 17 readers, which is more than 16, so f17 is refused; at f15
  // it held 16 and f16 was let in. The statements of f0 to f16 ran, 17 in all.
  EXPECT_EQ(static_cast<size_t>(kDeepest + 1), TestStatements::Seen().size());
}

// The string buffer overflow ends the process; the child writes its log into a file.
class ParserDeathTest : public ParserTest {
 protected:
  void ExpectOverflow(const std::string& text) {
    std::string path = Write("main.cfg", text);
    // A fresh name for each child keeps the text of an earlier one from satisfying the check. The
    // counter is raised in the parent, since changes made in the child are lost with it.
    std::string log_path = dir_.File("child" + std::to_string(++children_) + ".log");
    EXPECT_EXIT(
        {
          g_log.Open(log_path);
          Read(path);
        },
        ::testing::ExitedWithCode(255), "");
    std::string log_text;
    ReadFile(log_path, &log_text);
    EXPECT_NE(std::string::npos,
              log_text.find("Internal error #1. Please, contact with author!\n"))
        << log_text;
    // The overflow must end the process inside the lexer, before the reader can write an ordinary
    // configuration error.
    EXPECT_EQ(std::string::npos, log_text.find("Error in"));
  }

  int children_ = 0;
};

TEST_F(ParserDeathTest, StringBufferOverflowIsFatal) {
  // 4084 characters fit; a string of 4094 leaves no room for more, whatever follows.
  std::string fits = "LogFile: \"" + std::string(4084, 'x') + "\"\n";
  // Ten characters before the text and the closing quote after it make 10 + 4084 + 1 = 4095, the
  // longest piece read at once. The line end then comes as an empty line of its own, which is
  // skipped.
  EXPECT_EQ(1, Read(Write("fits.cfg", fits)));
  EXPECT_EQ("S:" + std::string(4084, 'x'), Seen());

  // Without a keyword in front, the quote leaves 4094 characters of the piece to the string. Both
  // inputs reach that number: the first ends there, the second is cut there.
  ExpectOverflow("\"" + std::string(4094, 'x') + "\n");
  ExpectOverflow("\"" + std::string(5000, 'x') + "\"\n");
}

TEST_F(ParserDeathTest, ExpandedStringOverflowIsFatal) {
  EnvPlatform env;
  env.Set("BIG", std::string(3000, 'y'));
  EXPECT_EQ(1, Read(Write("fits.cfg", "LogFile: \"%BIG%\"\n")));
  // The strings of a line share one buffer of 4096 bytes, so 3000 fit once but not twice. The
  // second string is read by the check for the line end, and the overflow strikes before that
  // check can report a syntax error.
  ExpectOverflow("LogFile: \"%BIG%\" \"%BIG%\"\n");
}

// Arbitrary bytes and fragments of the language: never a crash, and a failure always comes
// with exactly one report.
TEST_F(ParserTest, RandomInputIsRejectedOrAccepted) {
  // The seed is fixed, so a failing round produces the same two files on every run.
  std::mt19937 rng(20240611);
  const std::string main = dir_.File("main.cfg");
  const std::string other = dir_.File("other.cfg");
  // Both files can include themselves and each other; the cycle check is what keeps such a round
  // finite. The line end is listed three times to make it more frequent, so that more lines get
  // completed.
  const std::vector<std::string> kFragments = {
      "LogLevel: ", "LogFile: ", "UTC: ", "Mask: ", "Address:", "Origin: ", "Include: ",
      "Hold ", "\"", "\"x\" ", "\"%41%%%\" ", "(", ")", "\\", "%", " ", "\t", "\n", "\n",
      "\n", "\r", "+", "-", "*", "12 ", "4294967296", std::string(1, '\0'), "\xff\xfe",
      "Include: \"" + main + "\"\n", "Include: \"" + other + "\"\n", "LogLevel: 3\n",
      "LogFile: \"a\"\n"};
  for (int round = 0; round < 400; ++round) {
    std::string texts[2];
    for (std::string& text : texts) {
      if (rng() % 4 == 0) {  // plain random bytes
        size_t len = rng() % 3000;
        for (size_t i = 0; i < len; ++i) text += static_cast<char>(rng() % 256);
      } else {
        size_t n = rng() % 60;
        for (size_t i = 0; i < n; ++i) text += kFragments[rng() % kFragments.size()];
      }
    }
    ASSERT_EQ(1, WriteFile(main, texts[0]));
    ASSERT_EQ(1, WriteFile(other, texts[1]));
    log_.ClearScreen();
    int r = Read(main);
    const std::string& screen = log_.Screen();
    size_t reports = 0;
    // The search starts again one character behind each hit, so every report header is counted
    // once.
    for (size_t at = screen.find("\nError in '"); at != std::string::npos;
         at = screen.find("\nError in '", at + 1)) {
      ++reports;
    }
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(r ? 0u : 1u, reports) << screen;
  }
}

}  // namespace
