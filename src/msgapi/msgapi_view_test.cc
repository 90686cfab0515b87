// ViewMsg over both storages: what it shows is what ReadMsg copies, for messages in and beyond
// the read window, one after another as a scan reads them.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/test_util.h"
#include "msgapi/jam_test_util.h"
#include "msgapi/msgapi.h"

namespace {

struct Contents {
  std::string ctrl, text;
};

// The control information up to its first NUL, as a reader uses it.
std::string UpToNul(const char* p, uint32_t n) {
  std::string s(p, n);
  // Without a NUL, find returns npos and substr keeps the whole string, so lengths that count a
  // closing NUL and lengths that don't compare equal.
  return s.substr(0, s.find('\0'));
}

class ViewMsgTest : public ::testing::TestWithParam<int> {
 protected:
  std::unique_ptr<MsgArea> Create() {
    return MsgOpenArea(dir_.File("area"), MSGAREA_CRIFNEC, GetParam() | MSGTYPE_NOTH);
  }
  // A fixture member, so the directory outlives the area that each test holds in a local variable.
  TempDir dir_;
};

TEST_P(ViewMsgTest, ShowsWhatReadMsgCopies) {
  std::unique_ptr<MsgArea> area = Create();
  ASSERT_NE(nullptr, area) << MsgApiErr();
  const std::string big(300 * 1024, 'b');  // beyond the read window: shown or copied
  const std::vector<Contents> msgs = {
      {"\x01MSGID: 2:5020/1 1\x01PID: T", "Hello\rWorld\r"},
      {"", ""},
      {"\x01INTL 2:5020/2 2:5020/1\x01" "FMPT 3", "Text\r\x01Via 2:5020/1 @20261218\r"},
      {"\x01MSGID: 2:5020/1 4", "SEEN-BY: 5020/1\rBody\r"},
      {"\x01MSGID: 2:5020/1 5", big + "\r"},
      {"\x01PID: T", "After the big one\r"},
  };
  for (size_t i = 0; i < msgs.size(); ++i) {
    XMSG x = jamtest::MakeXmsg("From", "To", ("Subject " + std::to_string(i)).c_str(),
                               NETADDR{2, 5020, 1, 3}, NETADDR{2, 5020, 2, 0});
    ASSERT_EQ(1, jamtest::WriteNew(area.get(), x, msgs[i].ctrl, msgs[i].text)) << i;
  }
  ASSERT_EQ(msgs.size(), area->NumMsg());
  for (int pass = 0; pass < 2; ++pass) {
    for (uint32_t n = 1; n <= area->NumMsg(); ++n) {
      SCOPED_TRACE(n);
      jamtest::ReadBack want = jamtest::ReadAll(area.get(), n);
      ASSERT_TRUE(want.ok);
      std::unique_ptr<MsgHandle> m = area->OpenMsg(MOPEN_READ, n);
      ASSERT_NE(nullptr, m);
      XMSG x;
      const char *ctrl = nullptr, *text = nullptr;
      uint32_t cl = 0, tl = 0;
      if (!m->ViewMsg(&x, &ctrl, &cl, &text, &tl)) {
        EXPECT_EQ(msgs[4].text.size(), want.text.substr(0, want.text.find('\0')).size())
            << "only the big message may need copying";
        continue;
      }
      EXPECT_EQ(want.text.substr(0, want.text.find('\0')), UpToNul(text, tl));
      EXPECT_EQ(want.ctrl.substr(0, want.ctrl.find('\0')), UpToNul(ctrl, cl));
      EXPECT_STREQ(want.xmsg.subj, x.subj);
      EXPECT_EQ(want.xmsg.umsgid, x.umsgid);
      EXPECT_EQ(want.xmsg.dest.node, x.dest.node);
      // In two parts: the same text, and the same header and control information.
      XMSG xp;
      const char *pctrl = nullptr, *ptext = nullptr, *trailer = nullptr;
      uint32_t pcl = 0, ptl = 0, trl = 0;
      ASSERT_EQ(1, m->ViewMsgParts(&xp, &pctrl, &pcl, &ptext, &ptl, &trailer, &trl));
      EXPECT_EQ(std::string(text, tl), std::string(ptext, ptl) + std::string(trailer, trl));
      EXPECT_EQ(std::string(ctrl, cl), std::string(pctrl, pcl));
      EXPECT_EQ(0, std::memcmp(&x, &xp, sizeof x));
      // JAM keeps the Via and SEEN-BY lines (messages 3 and 4) apart; Squish keeps them in
      // the text.
      EXPECT_EQ(GetParam() == MSGTYPE_JAM && (n == 3 || n == 4), trl > 0);
      EXPECT_EQ(0, m->CloseMsg());
    }
  }
}

TEST_P(ViewMsgTest, NothingToShowForANewMessage) {
  std::unique_ptr<MsgArea> area = Create();
  ASSERT_NE(nullptr, area);
  // Number 0 names no existing message, and creating loads no frame, so the handle has nothing
  // stored behind it.
  std::unique_ptr<MsgHandle> m = area->OpenMsg(MOPEN_CREATE, 0);
  ASSERT_NE(nullptr, m);
  XMSG x;
  const char *ctrl = nullptr, *text = nullptr;
  uint32_t cl = 0, tl = 0;
  EXPECT_EQ(0, m->ViewMsg(&x, &ctrl, &cl, &text, &tl));
  // The refusal has to set its own error code, which tells it from a message that is merely too
  // big to show.
  EXPECT_EQ(MERR_EACCES, MsgApiErr());
}

INSTANTIATE_TEST_SUITE_P(Storages, ViewMsgTest, ::testing::Values(MSGTYPE_SQUISH, MSGTYPE_JAM),
                         [](const ::testing::TestParamInfo<int>& p) {
                           // Names the runs by storage, as in ShowsWhatReadMsgCopies/Squish; gtest
                           // would otherwise number them 0 and 1.
                           return p.param == MSGTYPE_SQUISH ? std::string("Squish")
                                                            : std::string("Jam");
                         });

}  // namespace
