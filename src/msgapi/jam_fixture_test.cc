// A real JAM area (9151 messages written by GoldED+ with smapi, its .jdt missing) read through
// our storage: every header, control information and text, with the index CRCs the writer made.

#include <gtest/gtest.h>

#include <string>

#include "core/coding.h"
#include "core/platform.h"
#include "core/test_util.h"
#include "msgapi/jam_area.h"
#include "msgapi/jam_format.h"

namespace {

// The shared fixtures beside the repository, or where the lab keeps them.
std::string FixtureBase() {
  for (const std::string& dir : {std::string(SULVEX_SOURCE_DIR) + "/../shared/fixtures/jam",
                                std::string("/work/shared/fixtures/jam")}) {
    if (FileExists(dir + "/BLOG-MTW.jhr") && FileExists(dir + "/BLOG-MTW.jdx")) {
      return dir + "/BLOG-MTW";
    }
  }
  return "";
}

TEST(JamFixtureTest, EveryHeaderOfARealAreaReads) {
  const std::string fixture = FixtureBase();
  if (fixture.empty()) GTEST_SKIP() << "the shared JAM fixture (BLOG-MTW) is not here";
  TempDir d;
  for (const char* ext : {".jhr", ".jdx", ".jlr"}) {
    ASSERT_TRUE(WriteFile(d.File(std::string("blog") + ext), ReadFileOrMissing(fixture + ext)));
  }
  const std::string jdx = ReadFileOrMissing(d.File("blog.jdx"));
  EXPECT_EQ(0, JamValidate(d.File("blog")));  // its .jdt is missing
  // Texts of the right length stand in for the missing ones (the last ends at 11,727,327).
  ASSERT_TRUE(WriteFile(d.File("blog.jdt"), std::string(11727327, 'x')));
  auto area = JamOpenArea(d.File("blog"), MSGAREA_NORMAL, MSGTYPE_JAM | MSGTYPE_ECHO);
  ASSERT_NE(nullptr, area);
  ASSERT_EQ(9151u, area->NumMsg());
  ASSERT_EQ(9151u * 8, jdx.size());
  int with_msgid = 0, with_orig = 0;
  std::string ctrl, text;
  for (uint32_t n = 1; n <= area->NumMsg(); ++n) {
    SCOPED_TRACE(n);
    std::unique_ptr<MsgHandle> m = area->OpenMsg(MOPEN_READ, n);
    ASSERT_NE(nullptr, m);
    XMSG x;
    ctrl.assign(m->GetCtrlLen() + 1, '\0');
    text.assign(m->GetTextLen() + 1, '\0');
    ASSERT_EQ(text.size() - 1,
              m->ReadMsg(&x, 0, static_cast<uint32_t>(text.size() - 1), &text[0],
                         static_cast<uint32_t>(ctrl.size() - 1), &ctrl[0]));
    // The index CRC the writer made is the one of the lower-cased to-name.
    EXPECT_EQ(jam::Crc(std::string(x.to)), DecodeFixed32(&jdx[(n - 1) * 8]));
    EXPECT_NE('\0', x.from[0]);
    EXPECT_NE(0, x.date_written.date);
    EXPECT_EQ(n, x.umsgid);
    if (ctrl.find("\x01MSGID: ") != std::string::npos) ++with_msgid;
    if (x.orig.zone != 0) ++with_orig;
    // An echo area gets no INTL.
    EXPECT_EQ(std::string::npos, ctrl.find("\x01INTL"));
  }
  EXPECT_EQ(9151, with_msgid);
  EXPECT_EQ(9150, with_orig);
}

}  // namespace
