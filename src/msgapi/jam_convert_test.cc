#include "msgapi/jam_convert.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The text of a message as .jdt gets it, and the subfields its lines became (after the three
// names, which every message has).
TEST(JamConvertTest, TextLinesStayOrBecomeSubfields) {
  struct Case {
    std::string text, stored;
    std::vector<std::pair<uint16_t, std::string>> subfields;
  };
  const Case cases[] = {
      {"", "", {}},
      {"a\rb\r", "a\rb\r", {}},
      {"a", "a\r", {}},
      {"a\r\r", "a\r\r", {}},
      {"a\r\x01Via x\rb", "a\rb\r", {{jam::TRACE, "x"}}},
      {"\x01PID: y\r", "", {{jam::PID, "y"}}},
      {"x\r\x01Via q", "x\r", {{jam::TRACE, "q"}}},
      {"a\rSEEN-BY: 1/2\r\rz\r", "a\r\rz\r", {{jam::SEENBY2D, "1/2"}}},
      // Only at the start of a line.
      {"mid\x01" "dle xSEEN-BY: 1\r", "mid\x01" "dle xSEEN-BY: 1\r", {}},
      {"SEEN-BY: 1\rSEEN-BY: 2", "", {{jam::SEENBY2D, "1"}, {jam::SEENBY2D, "2"}}},
      {"a\r\x01", "a\r", {}},
      {"\x01" "FLAGS DIR\r\x01INTL 1:2/3 1:2/4\rtext\r\x01Z\r",
       "text\r",
       {{jam::FLAGS, "DIR"}, {jam::FTSKLUDGE, "Z"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    XMSG x;
    jam::StoredMsg m;
    uint16_t err = MERR_NONE;
    // The same StoredMsg for two messages: nothing of the first stays.
    const std::string first = "\x01MSGID: 1:1/1 1\rleft over\r";
    ASSERT_EQ(1, jam::BuildStoredMsg(x, "", 0, first.data(), first.size(), jam::AreaKind::kNet,
                                     0, 1, &m, &err));
    ASSERT_EQ(1, jam::BuildStoredMsg(x, nullptr, 0, c.text.data(), c.text.size(),
                                     jam::AreaKind::kNet, 0, 1, &m, &err));
    EXPECT_EQ(c.stored, m.text);
    EXPECT_EQ(m.text.size(), m.hdr.txt_len);
    EXPECT_EQ(m.subfields.size(), m.hdr.subfield_len);
    std::vector<jam::Subfield> got;
    ASSERT_EQ(1, jam::DecodeSubfields(m.subfields.data(), m.subfields.size(), &got));
    ASSERT_EQ(3 + c.subfields.size(), got.size());
    for (size_t i = 0; i < c.subfields.size(); ++i) {
      EXPECT_EQ(c.subfields[i].first, got[3 + i].id) << i;
      EXPECT_EQ(c.subfields[i].second, std::string(got[3 + i].data)) << i;
    }
  }
}

}  // namespace
