/*
 * Checks template expansion from single macros up to whole files. One group of tests calls
 * ExpandText on a message and compares the string; the other takes a Template through Load,
 * Process, Write and ToBody and compares the output, the files and the log. The fixture supplies a
 * well-filled message and a nearly empty one, a fixed clock in UTC and a temporary directory.
 * Settings, own addresses and nodelists are global, so the fixture resets the run before and after
 * each test.
 */
#include "report/template.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "core/fault_platform.h"
#include "core/log_stream.h"
#include "core/platform.h"
#include "core/settings.h"
#include "core/test_util.h"
#include "msg/cmsg.h"
#include "msg/own_addr.h"
#include "nodelist/nodelist_set.h"

namespace {

constexpr int64_t kNow = 952265229;  // 5 March 2000 14:07:09 UTC
constexpr int64_t kDay = 86400;

// The field is cleared first, so shorter text ends in a NUL. Text as long as the field or longer
// is cut at size and leaves no NUL.
void SetField(char* field, size_t size, const std::string& text) {
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), text.size() < size ? text.size() : size);
}

class TemplateTest : public ::testing::Test {
 protected:
  TemplateTest() {
    // Several expectations need unset globals, such as "NA" for @MaxAge, so nothing may be left
    // over from an earlier test.
    ResetRun();
    // This is the address that @MyAddr is expected to give for both messages.
    MainAddress().Parse("2:345/6");
    log_.FixClock(kNow);

    msg_.Reset();
    SetField(msg_.fromName, sizeof msg_.fromName, "John Smith");
    SetField(msg_.toName, sizeof msg_.toName, "Ann");
    SetField(msg_.subject, sizeof msg_.subject, "Hi there");
    msg_.fromAddr.Parse("2:345/6");
    msg_.toAddr.Parse("2:345/7.1");
    msg_.flags |= kMsgPvt | kMsgLoc;
    // Exactly three days before the fixed clock, which makes @MsgAge 3.
    msg_.written = kNow - 3 * kDay;
    msg_.kludges.Add("\001MSGID: 2:345/6 1a2b3c4d");
    msg_.kludges.Add("\001REPLY: 2:345/7 deadbeef");
    msg_.kludges.Add("\001PID: x");
    const char body[] = "Line one\rLine two\r";
    // The minus 1 leaves out the NUL of the literal. The body is two lines of 9 bytes each, hence
    // 18 for @MsgSize and 2 for @MsgLines.
    msg_.SetBody(body, sizeof body - 1);
    // Tearline and origin are stored among the vias. @MsgVias has to skip them, while @MsgTearline
    // and @MsgOrigin have to find them there.
    msg_.vias.Add("--- GoldED");
    msg_.vias.Add(" * Origin: Our BBS (2:345/6)");
    msg_.vias.Add("SEEN-BY: 345/6 7");
    msg_.vias.Add("\001Via 2:345/6 @20000302 Sulvex");

    bare_.Reset();
    bare_.fromAddr.Parse("2:5020/1");
    bare_.toAddr.Parse("2:5020/2");
    // Half a day must round down to an age of 0 days; it also moves the written time to 02:07:09.
    bare_.written = kNow - kDay / 2;
  }
  ~TemplateTest() override { ResetRun(); }

  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_.File(name);
    // EXPECT instead of ASSERT, because a gtest ASSERT cannot be used in a function that returns a
    // value.
    EXPECT_EQ(1, WriteFile(path, bytes));
    return path;
  }

  ScopedTimeZone tz_{"UTC"};  // first member: the zone is set before anything else
  LogCapture log_;
  TempDir dir_;
  cMSG msg_;
  cMSG bare_;
};

// One table serves two passes. The first expands against msg_ with nothing configured and shows
// the fallbacks for settings; the second expands against bare_ with settings made and shows the
// fallbacks for missing message data.
TEST_F(TemplateTest, EveryMacro) {
  struct Case {
    const char* text;
    const char* full;  // for msg_
    const char* bare;  // for bare_, with settings made
  };
  const Case kCases[] = {
      {"@Nodelists", "", "NODELIST.127, PNT345.LST"},
      {"@ToName", "Ann", ""},
      {"@FromName", "John Smith", ""},
      {"@Subject", "Hi there", ""},
      {"@MsgHeader",
       "From: John Smith (2:345/6)\nTo  : Ann (2:345/7.1)\nSubj: Hi there\n"
       "Date: 02 Mar 00  14:07:09\nAttr: Pvt Loc",
       "From:  (2:5020/1)\nTo  :  (2:5020/2)\nSubj: \nDate: 05 Mar 00  02:07:09\nAttr: "},
      {"@MsgKludges", "@MSGID: 2:345/6 1a2b3c4d\n@REPLY: 2:345/7 deadbeef\n@PID: x",
       "@VIA 2:5020/1 two\n@MSGID:"},
      {"@MsgVias", "SEEN+BY: 345/6 7\n@Via 2:345/6 @20000302 Sulvex", "@Via 2:5020/1 one"},
      {"@MsgAttr", "Pvt Loc", ""},
      {"@Sysop", "", "Joe Sysop"},
      {"@FromAddr", "2:345/6", "2:5020/1"},
      {"@ToAddr", "2:345/7.1", "2:5020/2"},
      {"@MyAddr", "2:345/6", "2:345/6"},
      {"@MsgBody", "Line one\rLine two", ""},
      {"@MsgDate", "02 Mar 00  14:07:09", "05 Mar 00  02:07:09"},
      {"@Date", "05 Mar 2000 14:07:09", "05 Mar 2000 14:07:09"},
      {"@MsgAge", "3", "0"},
      {"@MaxAge", "NA", "14"},
      {"@MsgOrigin", " + Origin: Our BBS (2:345/6)", ""},
      {"@MsgTearline", "-+- GoldED", ""},
      {"@MsgNOrigin", " * Origin: Our BBS (2:345/6)",
       " * Origin: Default Sulvex origin. (2:5020/1)"},
      {"@MsgNTearline", "--- GoldED", "--- Sulvex 3.01/OS2"},
      {"@MsgAttachSize", "0", "0"},
      {"@MaxAttachSize", "NA", "4096"},
      {"@Origin", " * Origin:  (2:345/6)", " * Origin: Our Station (2:5020/1)"},
      {"@Tearline", "--- Sulvex 3.01/OS2", "--- My Tear"},
      {"@MsgLoops", "0", "2"},
      {"@MsgAreaName", "Unknown", "R50.SYSOP"},
      {"@MsgSize", "18", "0"},
      {"@MsgLines", "2", "0"},
      {"@MsgRoutedVia", "", "2:5020/99"},
      {"@MsgID", "2:345/6 1a2b3c4d", "Unknown"},
      {"@MsgReply", "2:345/7 deadbeef", "Unknown"},
  };
  // This pass has to run before the assignments below, since the full column expects settings to
  // be unset.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.full, ExpandText(&msg_, c.text));
  }
  g_cfg.has_sysop_name = true;
  g_cfg.sysop_name = "Joe Sysop";
  g_cfg.max_age = 14;
  g_cfg.max_attach_size = 4096;
  g_cfg.has_origin = true;
  g_cfg.origin = "Our Station";
  g_cfg.has_tearline = true;
  g_cfg.tearline = "My Tear";
  g_cfg.has_loop_str = true;
  // The Via and VIA lines added below both contain this string, which accounts for the 2 expected
  // from @MsgLoops.
  g_cfg.loop_str = "5020/1";
  NodelistInfo n1, n2;
  // The names carry a directory, yet @Nodelists is expected to list the file names alone.
  std::strcpy(n1.name, "/nl/NODELIST.127");
  std::strcpy(n2.name, "/nl/PNT345.LST");
  NodelistSet().push_back(n1);
  NodelistSet().push_back(n2);
  bare_.vias.Add("\001Via 2:5020/1 one");
  // Upper-case VIA among the kludges: the name must come out in the case in which it was stored.
  bare_.kludges.Add("\001VIA 2:5020/1 two");
  // A MSGID line without a value: @MsgKludges still shows it, but @MsgID must say "Unknown".
  bare_.kludges.Add("\001MSGID:");
  // Without this flag @MsgAreaName would give "Unknown" despite the area name set below.
  bare_.flags |= kMsgEcho;
  SetField(bare_.areaName, sizeof bare_.areaName, "R50.SYSOP");
  SetField(bare_.routedVia, sizeof bare_.routedVia, "2:5020/99");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.bare, ExpandText(&bare_, c.text));
  }
}

// Covers where a macro name ends and what is copied unchanged: a doubled "@", an "@" with no
// letter after it, unknown names, and two macros with nothing between them.
TEST_F(TemplateTest, MacroSyntax) {
  struct Case {
    const char* text;
    const char* out;
  };
  const Case kCases[] = {
      {"@@Subject", "@Subject"},  {"@subject", "Hi there"},     {"@SUBJECT1", "Hi there1"},
      {"@SubjectX", "@SubjectX"}, {"x@", "x@"},                 {"@", "@"},
      {"@ x", "@ x"},             {"@Foo!", "@Foo!"},           {"a@@b", "a@b"},
      {"@@@Subject", "@Hi there"}, {"[@ToName]", "[Ann]"},      {"@ToName@FromName", "AnnJohn Smith"},
      {"", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.out, ExpandText(&msg_, c.text));
  }
}

TEST_F(TemplateTest, NeutralLinesAndBody) {
  bare_.vias.Add("SEEN-BY: 5020/1");
  bare_.vias.Add(" * Origin: x (2:5020/1)");  // left out, but the line feed before it stays
  bare_.kludges.Add("\001FLAGS");
  bare_.kludges.Add("NAMELESS");
  EXPECT_EQ("SEEN+BY: 5020/1\n", ExpandText(&bare_, "@MsgVias"));
  EXPECT_EQ("@FLAGS\nNAMELESS", ExpandText(&bare_, "@MsgKludges"));
  // Holds CR LF, LF CR and two CRs at the end. Each pair must become one LF, and just one of the
  // final CRs may go.
  const char body[] = "A\r\nB\n\rC\r\r";
  bare_.SetBody(body, sizeof body - 1);
  EXPECT_EQ("A\nB\nC\r", ExpandText(&bare_, "@MsgBody"));
}

// The quotes belong to the values. Text of the template itself, including the unknown @Foo and the
// lone "@", must stay unquoted.
TEST_F(TemplateTest, ShellQuoting) {
  SetField(msg_.subject, sizeof msg_.subject, "it's; rm -rf /");
  EXPECT_EQ("run 'it'\\''s; rm -rf /' 'Ann' @Foo @",
            ExpandText(&msg_, "run @Subject @ToName @Foo @", MacroQuoting::kShell));
  // An empty value must still leave '' behind, or the program called would get one argument fewer.
  EXPECT_EQ("x '' y", ExpandText(&msg_, "x @MsgRoutedVia y", MacroQuoting::kShell));
}

TEST_F(TemplateTest, ProcessWriteAndToBody) {
  ScanDirSettings owner;
  // With nonzero values of its own the owner takes precedence over the global settings, hence 7
  // and 1000 in the last line.
  owner.max_age = 7;
  owner.max_attach_size = 1000;
  owner.has_loop_str = true;
  // The MSGID, origin and SEEN-BY lines of msg_ contain this string as well as its Via line, yet a
  // count of 1 is expected.
  owner.loop_str = "345/6";
  Template t;
  // Mixes both line ends and leaves the last line without one. The output must use LF throughout,
  // also for the CRs inside the body value, and must not gain a line end.
  ASSERT_EQ(1, t.Load(Write("t.tpl", "Hello @ToName\r\nBody:\n@MsgBody\n"
                                     "@MaxAge @MaxAttachSize @MsgLoops @")));
  t.source = t.destination = &msg_;
  t.owner = &owner;
  ASSERT_EQ(1, t.Process());
  // The CR of the CR LF line end is no line of its own.
  const std::string expected = "Hello Ann\nBody:\nLine one\nLine two\n7 1000 1 @";
  EXPECT_EQ(expected, t.Output());
  ASSERT_EQ(1, t.Process());  // appends
  EXPECT_EQ(expected + expected, t.Output());
  // Reset empties the output but keeps the template file and the messages, so Process works again
  // without another Load.
  t.Reset();
  EXPECT_EQ("", t.Output());
  ASSERT_EQ(1, t.Process());

  const std::string out = dir_.File("out.txt");
  ASSERT_EQ(1, t.Write(out, false));
  // True appends, giving two copies in the file; the later call with false starts the file anew
  // and leaves one.
  ASSERT_EQ(1, t.Write(out, true));
  EXPECT_EQ(expected + expected, ReadFileOrMissing(out));
  ASSERT_EQ(1, t.Write(out, false));
  EXPECT_EQ(expected, ReadFileOrMissing(out));

  cMSG fresh;
  fresh.Reset();
  // The message body gets CR line ends where the output has LF, and the empty flag must be clear
  // afterwards.
  EXPECT_EQ(1, t.ToBody(&fresh));
  EXPECT_EQ("Hello Ann\rBody:\rLine one\rLine two\r7 1000 1 @", fresh.body);
  EXPECT_EQ(0u, fresh.flags & kMsgEmpty);
  EXPECT_EQ("", log_.Screen());
}

// A template line is read in pieces of at most 4095 characters and each piece is expanded by
// itself, so a macro that straddles the border stays as text. The second line of the file shows
// that the next line starts afresh.
TEST_F(TemplateTest, LongLinesAreExpandedInPieces) {
  Template t;
  // The 4095th character of the line is the "@": the macro name falls into the next piece.
  ASSERT_EQ(1, t.Load(Write("long.tpl", std::string(4094, 'a') + "@Subject\n@Subject")));
  t.source = t.destination = &msg_;
  ASSERT_EQ(1, t.Process());
  EXPECT_EQ(std::string(4094, 'a') + "@Subject\nHi there", t.Output());
  Template u;
  // One character fewer puts "@S" at the end of the first piece. "S" is no macro, so both halves
  // are copied and join up again.
  ASSERT_EQ(1, u.Load(Write("long2.tpl", std::string(4093, 'a') + "@Subject")));
  u.source = u.destination = &msg_;
  ASSERT_EQ(1, u.Process());
  EXPECT_EQ(std::string(4093, 'a') + "@S" + "ubject", u.Output());
}

// The failures run in a fixed order because the log is compared as a whole at the end.
TEST_F(TemplateTest, Failures) {
  Template t;
  t.source = t.destination = &msg_;
  EXPECT_EQ(0, t.Process());
  // A failed Load leaves the file name empty and adds no line to the expected log; reporting is up
  // to the caller.
  EXPECT_EQ(0, t.Load(dir_.File("missing.tpl")));
  EXPECT_EQ("", t.FileName());
  const std::string path = Write("gone.tpl", "x");
  ASSERT_EQ(1, t.Load(path));
  FaultPlatform fault(Os());
  // Declared after fault, so it is destroyed first and the faulty platform is no longer installed
  // when fault goes.
  ScopedPlatform swap_os(&fault);
  fault.FailOp(FaultPlatform::Op::kOpenRead, "gone.tpl", EACCES);
  EXPECT_EQ(0, t.Process());
  // The injected error must be gone, so that the next failure comes from the file really being
  // absent.
  fault.ClearFaults();
  ASSERT_EQ(1, Os().Remove(path, nullptr));
  EXPECT_EQ(0, t.Process());  // vanished since the configuration was read
  const std::string dir_path = dir_.File("a_dir.tpl");
  ASSERT_EQ(1, Os().MakeDir(dir_path, nullptr));
  ASSERT_EQ(1, t.Load(dir_path));
  EXPECT_EQ(0, t.Process());  // a directory opens but cannot be read

  Template w;
  ASSERT_EQ(1, w.Load(Write("w.tpl", "some text")));
  w.source = w.destination = &msg_;
  ASSERT_EQ(1, w.Process());
  const std::string no_dir = dir_.File("no/such/dir/f.txt");
  EXPECT_EQ(0, w.Write(no_dir, false));
  EXPECT_EQ(0, w.Write(no_dir, true));
  // Set after w.tpl has been written and processed. Three bytes are fewer than the 9 of "some
  // text", so the file can be created but not filled.
  fault.SetWriteLimit(3);
  const std::string full = dir_.File("full.txt");
  EXPECT_EQ(0, w.Write(full, false));
  EXPECT_EQ("Template file not set\n"
            "Unable to open template file '" + path + "': Permission denied\n"
            "Template file '" + path + "' is not exists.\n"
            "Error reading template file '" + dir_path + "': Is a directory\n"
            "Unable to create file '" + no_dir + "': No such file or directory\n"
            "Unable to append to file '" + no_dir + "': No such file or directory\n"
            "Unable to write to file '" + full + "': No space left on device\n",
            log_.Screen());
}

}  // namespace
