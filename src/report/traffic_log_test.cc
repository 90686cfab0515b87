/*
 * Runs WriteTrafficLog against a temporary directory and compares the log file and the captured
 * error messages. The tests go through both ways of making an entry, fixed layout and template,
 * and through the failures of each. A test first names its files with LogTo and TemplateFrom,
 * which change global settings; the fixture resets these before and after each test. Clock and
 * time zone are fixed, so whole entries can be compared as text.
 */
#include "report/traffic_log.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "core/fault_platform.h"
#include "core/log_stream.h"
#include "core/platform.h"
#include "core/settings.h"
#include "core/test_util.h"
#include "msg/cmsg.h"
#include "msg/ftn_addr.h"

namespace {

constexpr int64_t kNow = 952265229;  // 5 March 2000 14:07:09 UTC

// Zeroes the rest of the field, and cuts text that is too long without leaving a NUL.
void SetField(char* field, size_t size, const std::string& text) {
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), text.size() < size ? text.size() : size);
}

class TrafficLogTest : public ::testing::Test {
 protected:
  // tz_ is the first member and so is set up before the others; the packed time in kEntry is UTC.
  TrafficLogTest() : tz_("UTC") {
    ResetRun();
    log_.FixClock(kNow);
    msg_.Reset();
    SetField(msg_.fromName, sizeof msg_.fromName, "John Smith");
    SetField(msg_.toName, sizeof msg_.toName, "Ann");
    SetField(msg_.subject, sizeof msg_.subject, "Hi there");
    msg_.fromAddr.Parse("2:345/6.1");
    msg_.toAddr.Parse("2:345/100");
    // One day before the clock, so the Date line cannot be mistaken for the packing time.
    msg_.written = kNow - 86400;
    const char body[] = "Line one\rLine two\r";
    msg_.SetBody(body, sizeof body - 1);
    // Differs from the message's own to address, which shows that the Via line comes from the
    // parameter.
    via_.Parse("2:345/6");
  }
  ~TrafficLogTest() override { ResetRun(); }

  // Changes the settings alone and creates no file, so a test can tell whether the log was made by
  // the call.
  void LogTo(const std::string& name) {
    g_cfg.has_traffic_log = true;
    g_cfg.traffic_log = dir_.File(name);
  }
  // The template file itself has to be written by the test; leaving it out is how a missing
  // template is tried.
  void TemplateFrom(const std::string& name) {
    g_cfg.has_traffic_log_template = true;
    g_cfg.traffic_log_template = dir_.File(name);
  }

  ScopedTimeZone tz_;
  TempDir dir_;
  LogCapture log_;
  cMSG msg_;
  FtnAddr via_;
};

// The two dates have different forms: the packing time has a four-digit year, the message date a
// two-digit one and two blanks before the time. The size of 18 counts both CRs of the body.
const char kEntry[] =
    "-------------------- Packed on 05 Mar 2000 14:07:09 --------------------\n"
    "From : John Smith, 2:345/6.1\n"
    "To   : Ann, 2:345/100\n"
    "Subj : Hi there\n"
    "Date : 04 Mar 00  14:07:09\n"
    "Size : 18\n"
    "Via  : 2:345/6\n"
    "------------------------------------------------------------------------\n";

// The old content must survive and each call must add one full entry, even for the same message.
TEST_F(TrafficLogTest, FixedLayoutEntriesAreAppended) {
  LogTo("traffic.log");
  ASSERT_TRUE(WriteFile(dir_.File("traffic.log"), "older entries\n"));
  WriteTrafficLog(&msg_, via_);
  WriteTrafficLog(&msg_, via_);
  EXPECT_EQ(std::string("older entries\n") + kEntry + kEntry,
            ReadFileOrMissing(dir_.File("traffic.log")));
  EXPECT_EQ("", log_.Screen());
}

TEST_F(TrafficLogTest, FullFieldsWithoutNulAndAnEmptyBody) {
  LogTo("traffic.log");
  cMSG m;
  m.Reset();
  // With no NUL in any of the three fields, the reader has to stop at the field's size. The
  // expected text shows 36 characters for the names and 72 for the subject.
  std::memset(m.fromName, 'F', sizeof m.fromName);
  std::memset(m.toName, 'T', sizeof m.toName);
  std::memset(m.subject, 'S', sizeof m.subject);
  m.fromAddr.Parse("1:2/3");
  m.toAddr.Parse("1:2/4");
  m.written = kNow;
  WriteTrafficLog(&m, via_);
  const std::string text = ReadFileOrMissing(dir_.File("traffic.log"));
  // The search covers the part from From to Size; the packing time and the Via line are checked by
  // the fixed layout test.
  EXPECT_NE(std::string::npos,
            text.find("From : " + std::string(36, 'F') + ", 1:2/3\nTo   : " + std::string(36, 'T') +
                      ", 1:2/4\nSubj : " + std::string(72, 'S') +
                      "\nDate : 05 Mar 00  14:07:09\nSize : 0\n"))
      << text;
}

// A usable template is in place, so its setting alone must not cause any output.
TEST_F(TrafficLogTest, NothingWithoutATrafficLog) {
  TemplateFrom("t.tpl");
  ASSERT_TRUE(WriteFile(dir_.File("t.tpl"), "@MsgRoutedVia\n"));
  WriteTrafficLog(&msg_, via_);
  EXPECT_FALSE(FileExists(dir_.File("traffic.log")));
  EXPECT_EQ("", log_.Screen());
}

TEST_F(TrafficLogTest, TemplateSeesTheViaThroughRoutedVia) {
  LogTo("traffic.log");
  TemplateFrom("t.tpl");
  ASSERT_TRUE(WriteFile(dir_.File("t.tpl"), "@FromName via @MsgRoutedVia\n"));
  // The test fills routedVia itself, since WriteTrafficLog does not copy its via parameter into
  // the message.
  SetField(msg_.routedVia, sizeof msg_.routedVia, "2:345/6");
  WriteTrafficLog(&msg_, via_);
  WriteTrafficLog(&msg_, via_);
  EXPECT_EQ("John Smith via 2:345/6\nJohn Smith via 2:345/6\n",
            ReadFileOrMissing(dir_.File("traffic.log")));
}

// Each block starts with an empty screen, so the messages of one failure do not mix with those of
// the next.
TEST_F(TrafficLogTest, FailuresAreLoggedAndNothingIsAppended) {
  {
    SCOPED_TRACE("a template that cannot be read");
    LogTo("traffic.log");
    TemplateFrom("missing.tpl");
    WriteTrafficLog(&msg_, via_);
    // The second call must report again: the error is not remembered from one message to the next.
    WriteTrafficLog(&msg_, via_);
    const std::string line =
        "Unable to open trafficlog template file '" + dir_.File("missing.tpl") + "'.\n";
    EXPECT_EQ(line + line, log_.Screen());
    // The template is loaded before the log is touched, so a failure there must not even create
    // the file.
    EXPECT_FALSE(FileExists(dir_.File("traffic.log")));
  }
  log_.ClearScreen();
  // Removes the template setting, so that the blocks below take the fixed layout.
  ResetRun();
  {
    SCOPED_TRACE("a log that cannot be opened");
    // The directory "no" does not exist; appending creates a missing file but not its directory.
    LogTo("no/traffic.log");
    WriteTrafficLog(&msg_, via_);
    EXPECT_EQ("Unable to open file '" + dir_.File("no/traffic.log") +
                  "': No such file or directory\n",
              log_.Screen());
  }
  log_.ClearScreen();
  {
    SCOPED_TRACE("a full disk");
    LogTo("traffic.log");
    // The platform in use is wrapped and not replaced, so calls without a fault still reach it.
    Platform* clock = &Os();
    FaultPlatform fault(*clock);
    // With a limit of 0 the log can still be opened and the failure comes with the write, which
    // has a message of its own.
    fault.SetWriteLimit(0);
    ScopedPlatform swap_os(&fault);
    WriteTrafficLog(&msg_, via_);
    swap_os.Restore();
    EXPECT_EQ("Unable to write to file '" + dir_.File("traffic.log") + "': No space left on device\n",
              log_.Screen());
  }
}

}  // namespace
