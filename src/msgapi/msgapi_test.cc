#include "msgapi/msgapi.h"

#include <gtest/gtest.h>

#include <string>

TEST(MsgApiTest, OpenApiReportsVersionAndLocking) {
  MInf m;
  m.req_version = 2;
  m.def_zone = 2;
  EXPECT_EQ(0, MsgOpenApi(&m));
  EXPECT_EQ(1, m.haveshare);
  EXPECT_EQ(2, m.smapi_version);
  EXPECT_EQ(0x252, m.smapi_subversion);
}

TEST(MsgApiTest, UnknownStorageIsBadArgument) {
  SetMsgApiErr(MERR_NONE);
  EXPECT_EQ(nullptr, MsgOpenArea("/tmp/x", MSGAREA_NORMAL, 0x04));
  EXPECT_EQ(MERR_BADA, MsgApiErr());
  SetMsgApiErr(MERR_NONE);
  EXPECT_EQ(nullptr, MsgOpenArea("", MSGAREA_NORMAL, MSGTYPE_SQUISH));
  EXPECT_EQ(MERR_BADNAME, MsgApiErr());
  EXPECT_EQ(1, MsgValidate(MSGTYPE_SDM, "/nonexistent/dir"));
}

TEST(MsgApiTest, ConvertControlInfo) {
  struct Case {
    const char* ctrl;
    NETADDR orig_in, dest_in;
    NETADDR orig_out, dest_out;
  };
  const Case cases[] = {
      // INTL: destination first; zones taken when net/node agree.
      {"\x01INTL 1:2/3 4:5/6\x01" "FMPT 7\x01TOPT 8", {0, 5, 6, 0}, {0, 2, 3, 0},
       {4, 5, 6, 7}, {1, 2, 3, 8}},
      // Gate-routed: net/node differ, zones stay.
      {"\x01INTL 1:2/3 4:5/6", {9, 5, 7, 0}, {9, 2, 4, 0}, {9, 5, 7, 0}, {9, 2, 4, 0}},
      // Nothing there: unchanged.
      {"\x01MSGID: 2:5020/1 1234", {2, 1, 1, 1}, {2, 2, 2, 2}, {2, 1, 1, 1}, {2, 2, 2, 2}},
      // Malformed INTL is ignored, points still read.
      {"\x01INTL 1:2 x\x01TOPT 3", {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 3}},
      {"", {1, 2, 3, 4}, {5, 6, 7, 8}, {1, 2, 3, 4}, {5, 6, 7, 8}},
  };
  for (const Case& c : cases) {
    NETADDR o = c.orig_in, d = c.dest_in;
    ConvertControlInfo(c.ctrl, &o, &d);
    SCOPED_TRACE(std::string(c.ctrl));
    EXPECT_EQ(c.orig_out.zone, o.zone);
    EXPECT_EQ(c.orig_out.net, o.net);
    EXPECT_EQ(c.orig_out.node, o.node);
    EXPECT_EQ(c.orig_out.point, o.point);
    EXPECT_EQ(c.dest_out.zone, d.zone);
    EXPECT_EQ(c.dest_out.net, d.net);
    EXPECT_EQ(c.dest_out.node, d.node);
    EXPECT_EQ(c.dest_out.point, d.point);
  }
}

// The bounded form reads nothing past its length or a NUL, and the first entry of a name
// counts (a scan hands it the stored bytes, which the next message's bytes follow).
TEST(MsgApiTest, ConvertControlInfoStopsAtItsLength) {
  struct Case {
    std::string ctrl;
    size_t len;
    uint16_t orig_point, dest_point, dest_zone;
  };
  const Case cases[] = {
      {"\x01TOPT 12", 7, 0, 1, 0},
      {"\x01TOPT 12", 5, 0, 0, 0},  // "\x01TOPT" with the number cut off
      {std::string("\x01TOPT 3\0\x01" "FMPT 4", 15), 15, 0, 3, 0},
      {"\x01" "FMPT 5\x01" "FMPT 6\x01TOPT 7", 21, 5, 7, 0},
      {"\x01INTL 3:2/1 2:5/6\x01INTL 4:2/1 2:5/6", 34, 0, 0, 3},
      {"\x01INTL 3:2/1 2:5/6", 12, 0, 0, 0},  // the INTL cut inside its second address
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ctrl.substr(0, c.len));
    NETADDR o{0, 5, 6, 0}, d{0, 2, 1, 0};
    ConvertControlInfo(c.ctrl.data(), c.len, &o, &d);
    EXPECT_EQ(c.orig_point, o.point);
    EXPECT_EQ(c.dest_point, d.point);
    EXPECT_EQ(c.dest_zone, d.zone);
  }
}
