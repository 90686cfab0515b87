// The dispatcher and the print of actions.

#include "rules/action.h"

#include <string>

#include "core/log_stream.h"
#include "core/test_util.h"
#include "core/times.h"
#include "gtest/gtest.h"
#include "rules/actions_test_util.h"

namespace {

// Runs Action::Execute and Action::Print on hand-built actions and compares the captured screen
// text exactly. Execute is given kinds that it must refuse without touching the base. Print is
// checked for its name, its schedule block and the log level it needs.
TEST(ActionTest, KindsNotCarriedOutHereAreInternalErrors) {
  // 22 is the first value past kActRecode (21) and 255 is the largest a uint8_t holds, so both
  // ends of the unknown range are tried.
  const uint8_t kKinds[] = {kActNone, 22, 255};
  auto msg = MakeMsg("A\r");
  for (uint8_t kind : kKinds) {
    SCOPED_TRACE(static_cast<int>(kind));
    FakeBase base;
    Action a;
    a.kind = kind;
    LogCapture log;
    EXPECT_EQ(0, a.Execute(&base, msg.get()));
    EXPECT_EQ("Internal error. Unknown action.\n", log.Screen());
    EXPECT_TRUE(base.added.empty());
    EXPECT_EQ(0, base.deletes);
  }
}

TEST(ActionTest, PrintNamesAndSchedule) {
  struct Case {
    uint8_t kind;
    const char* name;
  };
  // Move and Recode are valid kinds, yet Print has no name for them and shows "Unknown".
  const Case kCases[] = {{kActNone, "Error!"}, {kActIgnore, "Ignore"}, {kActMove, "Unknown"},
                         {kActRecode, "Unknown"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Action a;
    a.kind = c.kind;
    LogCapture log(5);
    a.Print();
    EXPECT_EQ(std::string("Action: ") + c.name + "\n--\nAlways\n--\n", log.Screen());
  }
}

TEST(ActionTest, PrintListsEveryScheduleEntry) {
  Action a;
  a.kind = kActDelete;
  a.times.Append(new tTimes{1000000000u, 0});
  a.times.Append(new tTimes{1000003600u, 1000007200u});
  std::string entries;
  {
    LogCapture log(5);
    // The expected text is built with PrintEntry itself, so the test fixes the order and framing
    // of the entries but not how a time looks.
    for (const tTimes* t : a.times) {
      PrintEntry(*t);
      g_log.Level(kLogTrace) << ' ';
    }
    entries = log.Screen();
  }
  ASSERT_NE("", entries);
  LogCapture log(5);
  a.Print();
  EXPECT_EQ("Action: Unknown\n--\n" + entries + "\n--\n", log.Screen());
}

TEST(ActionTest, PrintOnlyFromLogLevelFive) {
  Action a;
  LogCapture log(4);
  a.Print();
  EXPECT_EQ("", log.Screen());
}

}  // namespace
