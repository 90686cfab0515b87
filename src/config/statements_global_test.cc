/*
 * Reads small configurations and compares the settings, lists and screen output they leave with
 * what is expected. Read does the work and keeps the captured screen in screen_; ExpectError and
 * ExpectAccepted wrap it, and Report builds the full error text to compare with. The statements
 * write to globals, so the state is reset around each test, and a test that reads twice must
 * decide whether the earlier values may stay. ExpectError resets by itself, while Read and
 * ExpectAccepted do not.
 */
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "config/config_test_util.h"
#include "config/parser.h"
#include "config/scandir_scope.h"
#include "core/fault_platform.h"
#include "core/log_stream.h"
#include "core/platform.h"
#include "core/settings.h"
#include "core/test_util.h"
#include "core/timestamp_file.h"
#include "msg/own_addr.h"
#include "nodelist/nodelist_set.h"
#include "nodelist/nodelists.h"
#include "pkt/passwords.h"

namespace {

class GlobalStatementsTest : public ::testing::Test {
 protected:
  void SetUp() override { Clean(); }
  void TearDown() override {
    // LogFile: leaves g_log open on a file in dir_. Closing it here covers a test that stopped
    // early at a failed ASSERT too.
    g_log.Close();
    Clean();
  }
  static void Clean() { ResetRun(); }

  // Reads text as the whole configuration; returns 1 when it was accepted. What reached the
  // screen is in screen_. `text` may name the temporary directory as $D.
  int Read(std::string text, uint32_t limit = 2) {
    // path_ is kept because Report quotes it. The text is handed on with $D still in it, together
    // with the directory that replaces it.
    path_ = dir_.File("test.cfg");
    LogCapture capture(limit);
    // The fault is set up on the platform that this capture provides, so it has to be installed
    // anew for each Read. fault_ itself stays set until the test changes it, and so it also
    // applies to later Reads.
    if (fault_) {
      capture.FixClock(1000);
      fault_(capture.Clock());
    }
    int r = ReadConfigText(path_, text, dir_.path());
    // The capture ends with this function, so its text has to be copied out before the return.
    screen_ = capture.Screen();
    return r;
  }

  // The error report for the last line of text, with the caret at column.
  std::string Report(std::string text, size_t column, const std::string& msg) {
    // The search starts from the beginning after each replacement, so it ends only because the
    // directory's own path does not contain "$D".
    for (size_t at; (at = text.find("$D")) != std::string::npos;) text.replace(at, 2, dir_.path());
    if (!text.empty() && text.back() == '\n') text.pop_back();
    size_t nl = text.rfind('\n');
    int line = 1;
    for (char c : text) line += c == '\n';
    std::string last = nl == std::string::npos ? text : text.substr(nl + 1);
    return "\nError in '" + path_ + "' Line: " + std::to_string(line) + "\n" + last + "\n" +
           std::string(column, ' ') + "^ " + msg + "\n";
  }

  // Checks that text is refused with msg reported for its last line, as the whole three-line
  // report; the caret stands at column, or at the end of that line when column is npos.
  void ExpectError(const std::string& text, const std::string& msg,
                   size_t column = std::string::npos) {
    SCOPED_TRACE(text);
    // Lets a caller use this straight after an accepted configuration, as Switches does; otherwise
    // the old values would cause repeat errors.
    Clean();
    EXPECT_EQ(0, Read(text));
    if (column == std::string::npos) {
      std::string t = text;
      for (size_t at; (at = t.find("$D")) != std::string::npos;) t.replace(at, 2, dir_.path());
      if (!t.empty() && t.back() == '\n') t.pop_back();
      size_t nl = t.rfind('\n');
      // This is the length of the last line, measured after $D was replaced, since the caret is
      // placed under the replaced text. "ab\ncdef" has size 7 and its newline at 2, so the column
      // is 7 - 2 - 1 = 4.
      column = nl == std::string::npos ? t.size() : t.size() - nl - 1;
    }
    // Lines written before the report (the LogFile: start line) may precede it.
    const std::string report = Report(text, column, msg);
    // Only the end of the screen is compared. When the screen holds less than the report, the
    // comparison starts at 0, because the unsigned subtraction would wrap round.
    EXPECT_EQ(report, screen_.substr(screen_.size() > report.size()
                                         ? screen_.size() - report.size() : 0))
        << screen_;
  }

  void ExpectAccepted(const std::string& text) {
    // There is no Clean here: the caller resets first if it has to, and can look at the settings
    // afterwards.
    SCOPED_TRACE(text);
    EXPECT_EQ(1, Read(text)) << screen_;
  }

  TempDir dir_;
  std::string path_;
  std::string screen_;
  // Empty means that no fault is installed.
  std::function<void(FaultPlatform*)> fault_;
};

TEST_F(GlobalStatementsTest, Switches) {
  struct Case {
    const char* word;
    bool* flag;
    const char* repeated;
  };
  // The flags are read through these pointers after Clean, so the reset has to change g_cfg in
  // place.
  const Case kCases[] = {
      {"AddToNullPkt", &g_cfg.add_to_null_pkt, "AddToNullPkt is already set."},
      {"CreateMissingBase", &g_cfg.create_missing_base, "CreateMissingBase already set."},
      {"ForceINTL", &g_cfg.force_intl, "ForceINTL already set."},
      {"NoLogIgnore", &g_cfg.no_log_ignore, "NoLogIgnore already set."},
      {"SetViaAlways", &g_cfg.set_via_always, "SetViaAlways already set."},
      {"SkipHiddenFiles", &g_cfg.skip_hidden_files, "SkipHiddenFiles already set."},
      {"SoftCheckInNodelists", &g_cfg.soft_check_in_nodelists,
       "SoftCheckInNodelists already set."},
      {"UseASO", &g_cfg.use_aso, "UseASO already set."},
      {"UseNewVia", &g_cfg.use_new_via, "NewVIA mode already set."},
      {"UseOwnZone", &g_cfg.use_own_zone, "UseOwnZone already set."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.word);
    Clean();
    EXPECT_FALSE(*c.flag);
    ExpectAccepted(std::string(c.word) + "\n");
    EXPECT_TRUE(*c.flag);
    ExpectError(std::string(c.word) + "\n" + c.word + "\n", c.repeated);
  }
}

TEST_F(GlobalStatementsTest, Errors) {
  // One character more than Origin: and Tearline: allow; AcceptedValues uses exactly 70.
  const std::string long71(71, 'x');
  // The caret stands at the end of the line unless a column is given: a check made before the
  // line was read to its end points behind the token read last (a number takes the character
  // behind it along).
  struct Case {
    std::string text;
    const char* msg;
    // Counted from 0. In "Address: 2:65536/1" the bad number ends after 9 + 7 = 16 characters, and
    // the '/' behind it makes 17. In "Password: "123456789" 2:345/6" the string ends after 10 + 11
    // = 21 characters and nothing is added.
    size_t column = std::string::npos;
  };
  // Where a statement appears twice, the second one often has a bad value as well, which fixes the
  // order of the checks: LogLevel: 70000 after LogLevel: 3 must be called a repeat, not out of
  // range. The two SysopName: pairs show the opposite order, with the empty name reported first. A
  // change in the order of checks in a statement will show up here.
  const Case kCases[] = {
      // Files.
      {"LogFile: \"\"", "Missed parameter: Log file name."},
      {"LogFile: \"$D/a.log\"\nLogFile: \"\"", "Log file already defined."},
      {"TimeStampFile: \"\"", "Missed parameter: Timestamp file name."},
      {"TimeStampFile: \"$D/t\"\nTimeStampFile: \"\"", "Timestamp file already defined."},
      {"TimeStampFile: \"$D/no/such/t\"", "Unable to create Timestamp file"},
      {"TrafficLog: \"\"", "Missed parameter: Traffic log file name."},
      {"TrafficLog: \"a\"\nTrafficLog: \"\"", "Traffic log already defined."},
      {"TrafficLogTemplate: \"\"", "Missed parameter: File name of Template for traffic Log."},
      {"TrafficLogTemplate: \"a\"\nTrafficLogTemplate: \"\"",
       "Template for Traffic log already defined."},
      {"Outbound: \"\"", "Missed parameter: Outbound directory name."},
      {"Outbound: \"a\"\nOutbound: \"\"", "Outbound directory already defined."},
      {"APktDir: \"$D\"\nOutbound: \"$D\"",
       "APKT directory and Outbound directory should be in different place."},
      {"APktDir: \"$D/\"\nOutbound: \"$D/\"",
       "APKT directory and Outbound directory should be in different place."},
      {"Outbound: \"$D\"\nAPktDir: \"$D/\"",
       "APKT directory and Outbound directory should be in different place."},
      {"APktDir: \"\"", "Missed parameter: directory name."},
      {"APktDir: \"$D/missing\"", "Directory not exists."},
      {"APktDir: \"$D/test.cfg\"", "Directory not exists."},
      {"APktDir: \"$D\"\nAPktDir: \"\"", "APktDir already defined."},
      {"NodelistPath: \"\"", "Missed parameter: Nodelists path."},
      {"NodelistPath: \"$D/missing\"", "Directory not found."},
      {"IndexFile: \"\"", "Missed parameter: Index file name."},
      {"FileInbound: \"\"", "Missed parameter: Inbound directory name."},
      {"FileInbound: \"$D/missing\"", "Unable to open file inbound directory."},
      {"FileInbound: \"$D\"\nFileInbound: \"\"", "File inbound directory aready defined."},
      // Numbers.
      {"LogLevel: 65536", "Parameter must be a number between 0 and 65535."},
      {"LogLevel: 3\nLogLevel: 70000", "LogLevel already set."},
      {"MaxAge: 0", "Parameter must be a number between 1 and 65535."},
      {"MaxAge: 65536", "Parameter must be a number between 1 and 65535."},
      {"MaxAge: 3\nMaxAge: 0", "Global MaxAge already defined."},
      {"MaxAttachSize: 0", "Parameter must be a number great than 0."},
      {"MaxAttachSize: 3\nMaxAttachSize: 0", "Global MaxAttachSize already defined."},
      {"MaxNodelistAge: 0", "Parameter must be a number great than 0."},
      {"MaxNodelistAge: 3\nMaxNodelistAge: 0", "Max nodelists age already set."},
      {"UTC: 13", "UTC offset must be a number between -12 and +12."},
      {"UTC: -13", "UTC offset must be a number between -12 and +12."},
      {"UTC: +3\nUTC: 99", "UTC offset already defined."},
      {"UTC: \"3\"", "Syntax error. Please, refer to documentation."},
      // Texts.
      {"SysopName: \"\"", "Missed parameter: Sysop name."},
      {"SysopName: \"a\"\nSysopName: \"\"", "Missed parameter: Sysop name."},
      {"SysopName: \"a\"\nSysopName: \"b\"", "Sysop name already defined."},
      {"Origin: \"\"", "Missed parameter: Origin string."},
      {"Origin: \"a\"\nOrigin: \"\"", "Origin already defined."},
      {"Origin: \"" + long71 + "\"", "Origin string too long. Max Origin length is a 70 characters."},
      {"Tearline: \"\"", "Missed parameter: Tearline string."},
      {"Tearline: \"a\"\nTearline: \"\"", "Tearline already defined."},
      {"Tearline: \"" + long71 + "\"",
       "Tearline string too long. Max Tearline length is a 70 characters."},
      {"LoopStr: \"\"", "Missed parameter: Loop string."},
      {"LoopStr: \"a\"\nLoopStr: \"\"", "Loop string already defined."},
      // Addresses.
      {"Address: 2:345/*", "You can't use mask in our address."},
      {"Address: *", "You can't use mask in our address."},
      {"Address: !2:345/6", "You can't use mask in our address."},
      {"Address: 2:345/6.&", "You can't use mask in our address."},
      {"Address: %.0", "You can't use mask in our address."},
      {"Address: 2:345/6\nAddress: *", "Address already defined."},
      {"Address:", "Invalid FTN Address."},
      {"Address: 2:65536/1", "Invalid FTN Address.", 17},
      {"Address: 65536:1/1", "Invalid FTN Address.", 15},
      {"Address: 1:1/65536", "Invalid FTN Address."},
      {"Address: 1:1/1.65536", "Invalid FTN Address."},
      {"Address: 2:345", "Syntax error. Please, refer to documentation."},
      {"Address: %.1", "Syntax error. Please, refer to documentation."},
      {"Address: !", "Syntax error. Please, refer to documentation."},
      {"Aka:", "Invalid our addres."},
      {"Aka: * *", "Our AKA Address should do not be a mask."},
      {"Aka: 2:345/6.1", "Invalid mask."},
      {"Aka: 2:70000/1 *", "Invalid our addres.", 13},
      {"Aka: 2:345/6.1 2:70000/1", "Invalid mask.", 23},
      {"Password: \"123456789\" 2:345/6",
       "Password too long. Max password length is a 8 characters.", 21},
      {"Password: \"\" 2:345/6", "Missed parameter: Password."},
      {"Password: \"\"", "Missed parameter: Password."},
      {"Password: \"abc\"", "Invalid addres."},
      {"Password: \"abc\" 2:345/70000", "Invalid addres."},
      // Modes and others.
      {"KillRoutedMessage: Hard", "Syntax error. Please, refer to documentation."},
      {"CheckPoints: Always", "Syntax error. Please, refer to documentation."},
      {"Semaphore: 1 \"a\"\nSemaphore: 2 \"b\"", "Semaphore is already set"},
      {"Nodelist: \"\"", "Missed parameter: nodelist name or mask."},
      {"Nodelist: \"\" 0", "Missed parameter: nodelist name or mask."},
      {"Nodelist: \"x\" 0", "Zone number must be between 1 and 65535"},
      {"Nodelist: \"x\" 65536", "Zone number must be between 1 and 65535"},
      {"Nodelist: \"$D/nosuch\"", "Unable to open Nodelist."},
      {"Nodelist: \"$D/nosuch.*\"", "Nodelist not found."},
      {"Nodelist: \"$D/nodir/n.*\"", "Nodelist not found."},
  };
  for (const Case& c : kCases) ExpectError(c.text + "\n", c.msg, c.column);
}

TEST_F(GlobalStatementsTest, ReportPointsBehindTheLastToken) {
  // The password length is checked right after the string, before the address is read.
  std::string text = "Password: \"123456789\" 2:345/6\n";
  EXPECT_EQ(0, Read(text));
  // The whole screen is compared here, not just its end as in ExpectError, so nothing else may
  // have been written.
  EXPECT_EQ(Report(text, 21, "Password too long. Max password length is a 8 characters."),
            screen_);
  text = "LogLevel: 70000\n";
  EXPECT_EQ(0, Read(text));
  // The number ends the line, so the column is 10 + 5 = 15, with nothing added for a character
  // behind it.
  EXPECT_EQ(Report(text, 15, "Parameter must be a number between 0 and 65535."), screen_);
}

TEST_F(GlobalStatementsTest, PerScanDirValues) {
  const struct {
    const char* text;
    const char* msg;
  } kCases[] = {
      {"MaxAge: 3\nMaxAge: 4", "MaxAge for this ScanDir already defined."},
      {"MaxAttachSize: 3\nMaxAttachSize: 4", "MaxAttachSize for this ScanDir already defined."},
      {"LoopStr: \"a\"\nLoopStr: \"b\"", "Loop string for this ScanDir already defined."},
      {"FileInbound: \"$D\"\nFileInbound: \"$D\"",
       "File inbound directory for this scandir aready defined."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    Clean();
    ScanDirSettings scope;
    // From here on the four statements store into this local object instead of g_cfg. The pointer
    // must not be used after the object is gone, so the next Read with global settings needs a
    // Clean first.
    SetCurrentScanDirSettings(&scope);
    EXPECT_EQ(0, Read(std::string(c.text) + "\n"));
    // Looks only for the message; the caret and the quoted line are covered by the Errors test.
    EXPECT_NE(std::string::npos, screen_.find(std::string("^ ") + c.msg + "\n")) << screen_;
  }

  // Global values first, then the ScanDir's own: both are kept apart.
  Clean();
  // These values reach g_cfg only because Clean also dropped the scope set by the last row of the
  // table.
  ASSERT_EQ(1, Read("MaxAge: 3\nMaxAttachSize: 5\nLoopStr: \"g\"\nFileInbound: \"$D\"\n"));
  ScanDirSettings scope;
  SetCurrentScanDirSettings(&scope);
  // Without a Clean in between, the global values are still set. The same statements are accepted
  // all the same, since the repeat checks now look at the scope. The '/' at the end of
  // FileInbound: is there to show that it is not doubled.
  ASSERT_EQ(1, Read("MaxAge: 7\nMaxAttachSize: 9\nLoopStr: \"s\"\nFileInbound: \"$D/\"\n"))
      << screen_;
  EXPECT_EQ(3, g_cfg.max_age);
  EXPECT_EQ(5, g_cfg.max_attach_size);
  EXPECT_EQ("g", g_cfg.loop_str);
  EXPECT_EQ(dir_.path() + "/", g_cfg.file_inbound);
  EXPECT_EQ(7, scope.max_age);
  EXPECT_EQ(9, scope.max_attach_size);
  EXPECT_EQ("s", scope.loop_str);
  EXPECT_TRUE(scope.has_file_inbound);
  EXPECT_EQ(dir_.path() + "/", scope.file_inbound);
}

TEST_F(GlobalStatementsTest, AcceptedValues) {
  // One configuration with values at or near the limits. LogLevel: 0 must count as set, "$D/out"
  // does not exist and is still accepted for Outbound:, and NodelistPath: and IndexFile: appear
  // twice because the later one replaces the earlier. Outbound: and APktDir: name different
  // directories, or the second would be refused.
  ASSERT_EQ(1, Read("LogLevel: 0\n"
                    "TrafficLog: \"t.log\"\n"
                    "TrafficLogTemplate: \"t.tpl\"\n"
                    "Outbound: \"$D/out\"\n"
                    "APktDir: \"$D\"\n"
                    "NodelistPath: \"$D\"\n"
                    "NodelistPath: \"$D/\"\n"
                    "IndexFile: \"a.ndl\"\n"
                    "IndexFile: \"b.ndl\"\n"
                    "MaxNodelistAge: 2\n"
                    "UTC: -3\n"
                    "SysopName: \"Sysop\"\n"
                    "Origin: \"" + std::string(70, 'o') + "\"\n"
                    "Tearline: \"" + std::string(70, 't') + "\"\n"
                    "KillRoutedMessage: Flag\n"
                    "CheckPoints: Soft\n"
                    "Semaphore: 30 \"sulvex.sem\"\n"
                    "Address: 2:345/100.0\n"))
      << screen_;
  EXPECT_EQ(0, g_cfg.log_level);
  EXPECT_EQ("t.log", g_cfg.traffic_log);
  EXPECT_EQ("t.tpl", g_cfg.traffic_log_template);
  EXPECT_EQ(dir_.path() + "/out/", g_cfg.outbound);
  EXPECT_EQ(dir_.path(), g_cfg.apkt_dir);  // as given
  EXPECT_EQ(dir_.path() + "/", g_cfg.nodelist_path);
  EXPECT_EQ("b.ndl", g_nodelists.IndexFile());
  EXPECT_EQ(2 * 86400, g_cfg.max_nodelist_age);
  EXPECT_EQ(-3, g_cfg.utc);
  EXPECT_EQ("Sysop", g_cfg.sysop_name);
  EXPECT_EQ(70u, g_cfg.origin.size());
  EXPECT_EQ(70u, g_cfg.tearline.size());
  EXPECT_EQ(kKillRoutedFlag, g_cfg.kill_routed_message);
  EXPECT_EQ(kCheckPointsSoft, g_cfg.check_points);
  EXPECT_EQ("sulvex.sem", g_cfg.semaphore_file);
  EXPECT_EQ(30, g_cfg.semaphore_wait);
  // Point 0 is the same as no point, so it is not printed.
  EXPECT_EQ("2:345/100", MainAddress().ToString());
  EXPECT_TRUE(MainAddress().IsPlain());
}

TEST_F(GlobalStatementsTest, LogLevelSetsTheLimit) {
  // Read works inside a LogCapture with a limit of its own, so this test calls ReadConfigText
  // directly and looks at g_log itself.
  uint32_t old = g_log.Limit();
  path_ = dir_.File("test.cfg");
  EXPECT_EQ(1, ReadConfigText(path_, "LogLevel: 7\n", dir_.path()));
  EXPECT_EQ(7u, g_log.Limit());
  // Put back by hand. The checks above are EXPECTs, so this line is reached even when one of them
  // fails.
  g_log.SetLimit(old);
}

TEST_F(GlobalStatementsTest, Defaults) {
  // The values that ResetRun leaves. The repeat checks of LogLevel:, MaxNodelistAge: and UTC:
  // depend on -1, -1 and 99 lying outside what the statements accept: 0 to 65535, 1 and up, and
  // -12 to 12.
  EXPECT_EQ(-1, g_cfg.log_level);
  EXPECT_EQ("sulvex.ndl", g_nodelists.IndexFile());
  EXPECT_EQ(-1, g_cfg.max_nodelist_age);
  EXPECT_EQ(99, g_cfg.utc);
  EXPECT_EQ(kBadExit, g_cfg.bad_messages);
  EXPECT_EQ(kKillRoutedAlways, g_cfg.kill_routed_message);
  EXPECT_EQ(kCheckPointsNever, g_cfg.check_points);
  EXPECT_FALSE(MainAddress().IsSet());
}

TEST_F(GlobalStatementsTest, UtcForms) {
  const struct {
    const char* text;
    // The row with 0 matters most: it has to be stored as a real offset, different from the
    // default of 99.
    int utc;
  } kCases[] = {{"UTC: 3", 3}, {"UTC: +3", 3}, {"UTC: -3", -3}, {"UTC: 12", 12},
                {"UTC: -12", -12}, {"UTC: 0", 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    Clean();
    ExpectAccepted(std::string(c.text) + "\n");
    EXPECT_EQ(c.utc, g_cfg.utc);
  }
}

TEST_F(GlobalStatementsTest, ModeWords) {
  const struct {
    const char* text;
    int* field;
    int value;
  } kCases[] = {
      {"KillRoutedMessage: Always", &g_cfg.kill_routed_message, kKillRoutedAlways},
      {"KillRoutedMessage: Never", &g_cfg.kill_routed_message, kKillRoutedNever},
      {"KillRoutedMessage: flag", &g_cfg.kill_routed_message, kKillRoutedFlag},
      {"CheckPoints: Never", &g_cfg.check_points, kCheckPointsNever},
      {"CheckPoints: Hard", &g_cfg.check_points, kCheckPointsHard},
      {"CheckPoints: Soft", &g_cfg.check_points, kCheckPointsSoft},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    Clean();
    *c.field = 77;
    // The 77 stored just above must not be one of the modes. Without it the rows for Always and
    // Never would pass even if the statement stored nothing, because those are the defaults. It
    // can be put there only because these two statements have no repeat check.
    ExpectAccepted(std::string(c.text) + "\n");
    EXPECT_EQ(c.value, *c.field);
  }
}

TEST_F(GlobalStatementsTest, OutboundAndAPktDirOrder) {
  // APktDir: first, Outbound: compares as written: a trailing '/' makes them differ.
  ExpectAccepted("APktDir: \"$D\"\nOutbound: \"$D/\"\n");
  EXPECT_EQ(dir_.path() + "/", g_cfg.outbound);
  Clean();
  // An Outbound: below the APKT directory is accepted, since whole names are compared and nesting
  // is not looked at.
  ExpectAccepted("Outbound: \"$D/out\"\nAPktDir: \"$D\"\n");
  Clean();
  ExpectAccepted("Outbound: \"$D/\"\n");
  EXPECT_EQ(dir_.path() + "/", g_cfg.outbound);  // not doubled
}

TEST_F(GlobalStatementsTest, LogFileOpensTheLog) {
  ASSERT_EQ(1, Read("LogFile: \"$D/sulvex.log\"\n")) << screen_;
  EXPECT_EQ("--- Sulvex 3.01/OS2 started.\n", screen_);
  EXPECT_TRUE(g_log.IsOpen());
  EXPECT_EQ(dir_.File("sulvex.log"), g_cfg.log_file);
  // Closed before the file is read, so that the line is sure to have reached it.
  g_log.Close();
  std::string text = ReadFileOrMissing(dir_.File("sulvex.log"));
  // In the file the line stands behind a prefix, hence the leading space in the search; on the
  // screen it stood alone.
  EXPECT_NE(std::string::npos, text.find(" --- Sulvex 3.01/OS2 started.\n")) << text;
}

TEST_F(GlobalStatementsTest, TimeStampFile) {
  // A missing file is created; LastTime is its modification time.
  ASSERT_EQ(1, Read("TimeStampFile: \"$D/stamp\"\n")) << screen_;
  EXPECT_TRUE(FileExists(dir_.File("stamp")));
  FileStat st;
  ASSERT_EQ(1, Os().Stat(dir_.File("stamp"), &st, nullptr));
  EXPECT_EQ(st.mtime, g_last_time);

  Clean();
  // Gives the existing file two different times, so that the 6000 below proves that the
  // modification time is used and not the access time.
  ASSERT_EQ(1, Os().SetTimes(dir_.File("stamp"), 5000, 6000, nullptr));
  ASSERT_EQ(1, Read("TimeStampFile: \"$D/stamp\"\n"));
  EXPECT_EQ(6000, g_last_time);

  // Its time cannot be read: one line of its own, no error report.
  Clean();
  // The file can still be opened or created, as only Stat fails. The statement therefore gets as
  // far as ReadLastTime and ends through p.Fail().
  fault_ = [](FaultPlatform* os) { os->FailOp(FaultPlatform::Op::kStat, "stamp", 5); };
  EXPECT_EQ(0, Read("TimeStampFile: \"$D/stamp\"\n"));
  EXPECT_EQ("Unable to get time from file '" + dir_.File("stamp") + "\"\n", screen_);
}

TEST_F(GlobalStatementsTest, AkaAndPasswordLists) {
  // The limit of 5 lets the trace lines of Aka: through to the screen, where they are compared
  // below.
  ASSERT_EQ(1, Read("Aka: 2:345/6.1 2:*/*.*\n"
                    "Aka: 1:100/1 *\n"
                    "Password: \"secret12\" 2:345/7\n"
                    "Password: \"pw\" 2:*/*.*\n",
                    5))
      << screen_;
  EXPECT_EQ("AddAka: 2:345/6.1 2:*/*.*\nAddAka: 1:100/1 *:*/*.*\n", screen_);
  std::string akas;
  // Joining the list into one string checks the number of entries, their order and their contents
  // at once.
  for (const tAka* a : AkaList()) akas += a->addr.ToString() + "=" + a->mask.ToString() + ";";
  EXPECT_EQ("2:345/6.1=2:*/*.*;1:100/1=*:*/*.*;", akas);
  std::string passwords;
  for (const tPasswd* p : PasswordList()) passwords += p->addr.ToString() + "=" + p->password + ";";
  EXPECT_EQ("2:345/7=SECRET12;2:*/*.*=PW;", passwords);
}

TEST_F(GlobalStatementsTest, AddressNotationForms) {
  // Through Aka:'s mask, which may carry every mark.
  const struct {
    const char* mask;
    const char* text;
  } kCases[] = {
      {"2:345/6", "2:345/6"},     {"2:345/6.7", "2:345/6.7"}, {"*:*/*", "*:*/*"},
      {"2:*/*.*", "2:*/*.*"},     {"2:345/100.&", "2:345/100.&"}, {"*", "*:*/*.*"},
      {"#", "#:#/#.#"},           {"@", "@:@/@.@"},           {"$", "$:$/$.$"},
      {"%", "%:%/%.%"},           {"%.0", "%:%/%"},           {"!2:345/*", "!2:345/*"},
      {"!#", "!#:#/#.#"},         {"2 : 345 / 6 . 7", "2:345/6.7"},
      {"65535:65535/65535.65535", "65535:65535/65535.65535"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.mask);
    Clean();
    ExpectAccepted(std::string("Aka: 1:1/1 ") + c.mask + "\n");
    // An ASSERT, because First() is used on the next line and needs an entry.
    ASSERT_FALSE(AkaList().Empty());
    EXPECT_EQ(c.text, AkaList().First()->mask.ToString());
  }
}

TEST_F(GlobalStatementsTest, Nodelists) {
  // The mask is written in lower case and the files in upper case, so matching has to ignore case.
  // NODELIST.TXT fits the mask too but has no day number; 127 has to win over 120.
  ASSERT_EQ(1, WriteFile(dir_.File("NODELIST.120"), ";A\n"));
  ASSERT_EQ(1, WriteFile(dir_.File("NODELIST.127"), ";A\n"));
  ASSERT_EQ(1, WriteFile(dir_.File("NODELIST.TXT"), ";A\n"));
  ASSERT_EQ(1, WriteFile(dir_.File("pnt345.lst"), ";A\n"));
  // Only the expected file gets this time, so finding 123456 in the entry shows that the time
  // belongs to the file picked.
  ASSERT_EQ(1, Os().SetTimes(dir_.File("NODELIST.127"), 1000, 123456, nullptr));
  // The second Nodelist: has no directory and is found through the NodelistPath: before it, so the
  // order of these lines matters. It gives no zone either, and 0 is stored.
  ASSERT_EQ(1, Read("LogLevel: 5\n"
                    "Nodelist: \"$D/nodelist.*\" 2\n"
                    "NodelistPath: \"$D\"\n"
                    "Nodelist: \"pnt345.lst\"\n",
                    5))
      << screen_;
  EXPECT_NE(std::string::npos, screen_.find("NTime : 123456\n")) << screen_;
  ASSERT_EQ(2u, NodelistSet().size());
  EXPECT_STREQ(dir_.File("NODELIST.127").c_str(), NodelistSet()[0].name);
  EXPECT_EQ(123456, NodelistSet()[0].time);
  EXPECT_EQ(2u, NodelistSet()[0].zone);
  EXPECT_STREQ(dir_.File("pnt345.lst").c_str(), NodelistSet()[1].name);
  EXPECT_EQ(0u, NodelistSet()[1].zone);

  // The file's time cannot be read: one line of its own, no error report.
  Clean();
  // The name is still resolved, and only the later Stat in StNodelist fails, which is why the
  // message is that statement's own line.
  fault_ = [](FaultPlatform* os) { os->FailOp(FaultPlatform::Op::kStat, "pnt345", 5); };
  EXPECT_EQ(0, Read("Nodelist: \"$D/pnt345.lst\"\n"));
  EXPECT_EQ("Unable to get information about nodelist '" + dir_.File("pnt345.lst") + "'.\n",
            screen_);
}

// Day numbers in the extensions: the newest day wins, also across the new year; a directory
// named as a nodelist cannot be read as one.
TEST_F(GlobalStatementsTest, NodelistMaskPicksTheNewestDay) {
  // The distance between the numbers decides whether the year has changed. From 100 to 266 are 166
  // days, and the higher number is newer; from 099 to 301 are 202 days and from 003 to 362 are
  // 359, and there the low number belongs to the new year.
  const struct {
    std::vector<std::string> files;
    std::string picked;
  } cases[] = {
      {{"NODELIST.355", "NODELIST.362"}, "NODELIST.362"},
      {{"NODELIST.362", "NODELIST.003"}, "NODELIST.003"},
      {{"NODELIST.099", "NODELIST.266", "NODELIST.301"}, "NODELIST.099"},
      {{"NODELIST.100", "NODELIST.266"}, "NODELIST.266"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picked);
    Clean();
    // A new directory for each row, since files left by an earlier row would match the mask as
    // well.
    TempDir d;
    for (const std::string& f : c.files) ASSERT_EQ(1, WriteFile(d.File(f), ";A\n"));
    // In the first row 365 would win over 362 if directories counted.
    ASSERT_EQ(1, Os().MakeDir(d.File("NODELIST.365"), nullptr));  // a directory is no file
    ASSERT_EQ(1, Read("Nodelist: \"" + d.File("NODELIST.*") + "\"\n")) << screen_;
    ASSERT_EQ(1u, NodelistSet().size());
    EXPECT_STREQ(d.File(c.picked).c_str(), NodelistSet()[0].name);
  }
  Clean();
  // The same rule for a name without a mask: it exists, but as a directory, so it is refused.
  ASSERT_EQ(1, Os().MakeDir(dir_.File("dir.001"), nullptr));
  ExpectError("Nodelist: \"$D/dir.001\"\n", "Unable to open Nodelist.");
}

// The index file holds a nodelist name in 512 bytes with its terminating zero: an existing
// file whose resolved name is longer is refused instead of being stored cut short.
TEST_F(GlobalStatementsTest, NodelistNameMustFitTheIndexRecord) {
  std::string dir = dir_.path();
  // The path is built from several levels because common file systems limit one name to 255 bytes.
  // Each round adds 201 characters until the directory alone reaches the size of the name field.
  while (dir.size() < kNodelistNameSize) {
    dir += "/" + std::string(200, 'd');
    ASSERT_EQ(1, Os().MakeDir(dir, nullptr));
  }
  const std::string name = dir + "/nodelist.001";
  // The file really exists, so only the length of its name can be the reason for the refusal.
  ASSERT_EQ(1, WriteFile(name, ";A\n"));
  ExpectError("Nodelist: \"" + name + "\"\n", "Unable to open Nodelist.");
  EXPECT_TRUE(NodelistSet().empty());

  // A name that fits exactly (511 characters) is taken whole.
  Clean();
  std::string fits_dir = dir_.File("f");
  ASSERT_EQ(1, Os().MakeDir(fits_dir, nullptr));
  // Two characters are set aside, for the '/' and the terminating zero, and the rest is left for
  // the file name. With a size of 512 and a directory of 60 characters, 450 are left; one more
  // level makes the directory 261 and leaves 249, which ends the loop. A round starts with more
  // than 250 left and uses 201, so at least 50 always remain and the unsigned subtraction cannot
  // wrap.
  while (kNodelistNameSize - 2 - fits_dir.size() > 250) {
    fits_dir += "/" + std::string(200, 'e');
    ASSERT_EQ(1, Os().MakeDir(fits_dir, nullptr));
  }
  const std::string fits =
      fits_dir + "/" + std::string(kNodelistNameSize - 2 - fits_dir.size(), 'n');
  // In the example above this is 261 + 1 + 249 = 511. It guards the test itself: a shorter name
  // would not reach the limit.
  ASSERT_EQ(kNodelistNameSize - 1, fits.size());
  ASSERT_EQ(1, WriteFile(fits, ";A\n"));
  ExpectAccepted("Nodelist: \"" + fits + "\"\n");
  ASSERT_EQ(1u, NodelistSet().size());
  // Compares the text up to the terminating zero, so it also shows that the zero follows the last
  // of the 511 characters.
  EXPECT_EQ(fits, NodelistSet()[0].name);
}

}  // namespace
