/*
 * Checks the entry points of the storage layer that need no area on disk: the version query, the
 * refusal of names and storage types, and the reading of zones and points from control
 * information. That reading exists in three forms: a NUL-ended string, a pointer with a length,
 * and a list of entry starts with one end. Fixed cases pin the first two, and a random test then
 * holds the last two against a deliberately plain reader kept here.
 */
#include "msgapi/msgapi.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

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
  // The error code outlives a call, so it is reset before each one; a code left by the first open
  // could otherwise hide that the second set none.
  SetMsgApiErr(MERR_NONE);
  EXPECT_EQ(nullptr, MsgOpenArea("/tmp/x", MSGAREA_NORMAL, 0x04));
  EXPECT_EQ(MERR_BADA, MsgApiErr());
  SetMsgApiErr(MERR_NONE);
  // The name is tested before the type, so a valid storage type still gives MERR_BADNAME here.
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
  // Literals are split before FMPT because a hex escape takes in each hex digit that follows:
  // \x01F would be the single character 0x1F.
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
    // The conversion writes into the addresses it is given, so it works on copies.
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
  // The first length, 7, covers the mark, TOPT, the blank and the 1, so 12 reads as point 1. In
  // the last case the first address is whole, yet the destination zone stays 0: neither zone is
  // taken unless both addresses can be read.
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

namespace {

// The reading of INTL, FMPT and TOPT written plainly, as the reference of the test below:
// the first entry of each name, its numbers read digit by digit.
bool RefNumber(const std::string& s, size_t* i, unsigned* v) {
  size_t start = *i;
  unsigned long n = 0;
  while (*i < s.size() && s[*i] >= '0' && s[*i] <= '9') {
    n = n * 10 + static_cast<unsigned>(s[*i] - '0');
    // Tested after each digit, so n cannot wrap however long the number is: 65535 passes, 65536
    // fails and leaves *v unset.
    if (n > 0xFFFF) return false;
    ++*i;
  }
  *v = static_cast<unsigned>(n);
  return *i > start;
}

void RefConvert(std::string ctrl, NETADDR* orig, NETADDR* dest) {
  ctrl = ctrl.substr(0, ctrl.find('\0'));
  size_t intl = std::string::npos, fmpt = std::string::npos, topt = std::string::npos;
  for (size_t p = ctrl.find('\x01'); p != std::string::npos; p = ctrl.find('\x01', p + 1)) {
    const std::string rest = ctrl.substr(p + 1);
    // The blank is part of the INTL name but not of FMPT or TOPT, so "FMPT7" gives point 7. A
    // malformed first entry still uses up its name, and a later good one is not tried.
    if (intl == std::string::npos && rest.compare(0, 5, "INTL ") == 0) {
      intl = p + 6;
    } else if (fmpt == std::string::npos && rest.compare(0, 4, "FMPT") == 0) {
      fmpt = p + 5;
    } else if (topt == std::string::npos && rest.compare(0, 4, "TOPT") == 0) {
      topt = p + 5;
    }
  }
  // Leaves *i just behind the node, where the next call goes on. After "1:2/3.4" that is the dot,
  // so the second address fails and the whole INTL is ignored.
  auto address = [&ctrl](size_t* i, unsigned v[3]) {
    while (*i < ctrl.size() && ctrl[*i] == ' ') ++*i;
    return RefNumber(ctrl, i, &v[0]) && *i < ctrl.size() && ctrl[(*i)++] == ':' &&
           RefNumber(ctrl, i, &v[1]) && *i < ctrl.size() && ctrl[(*i)++] == '/' &&
           RefNumber(ctrl, i, &v[2]);
  };
  unsigned d[3], o[3];
  if (intl != std::string::npos && address(&intl, d) && address(&intl, o)) {
    if (d[1] == dest->net && d[2] == dest->node) dest->zone = static_cast<uint16_t>(d[0]);
    if (o[1] == orig->net && o[2] == orig->node) orig->zone = static_cast<uint16_t>(o[0]);
  }
  auto point = [&ctrl](size_t i, uint16_t* out) {
    while (i < ctrl.size() && ctrl[i] == ' ') ++i;
    unsigned v;
    // A missing or too large number leaves the point as it was; whatever follows the digits is
    // ignored.
    if (RefNumber(ctrl, &i, &v)) *out = static_cast<uint16_t>(v);
  };
  if (fmpt != std::string::npos) point(fmpt, &orig->point);
  if (topt != std::string::npos) point(topt, &dest->point);
}

}  // namespace

// Random control information read by both forms (whole, and split by the caller) as by the
// plain reference: numbers at and beyond 65535, marks, blanks, cut entries, NULs.
TEST(MsgApiTest, ControlInfoReadAsThePlainReference) {
  const char* const kPieces[] = {"\x01INTL ", "\x01" "FMPT", "\x01TOPT", "\x01" "FMPT ",
                                 "\x01TOPT ", "\x01", "INTL ", " ", "  ", "2", "5", "6", "1",
                                 "65535", "65536", "99999", "0", ":", "/", ".", "*", "\r",
                                 "\x01MSGID: 2:5/6 1", "\x01intl ", "\x80", "\0"};
  // The fixed seed gives the same inputs on each run, so a failure can be repeated.
  std::mt19937 rng(20270104u);
  for (int iteration = 0; iteration < 20000; ++iteration) {
    std::string ctrl;
    for (int i = static_cast<int>(rng() % 16); i > 0; --i) {
      const char* p = kPieces[rng() % (sizeof kPieces / sizeof kPieces[0])];
      // Appending this piece as a C string would add nothing, so the NUL is pushed as a character.
      if (*p == '\0') {
        ctrl.push_back('\0');
      } else {
        ctrl += p;
      }
    }
    SCOPED_TRACE(ctrl);
    // The few nets and nodes are ones the pieces can spell, so that a random INTL sometimes agrees
    // with them and sometimes does not.
    const NETADDR orig_in{0, static_cast<uint16_t>(rng() % 3 + 5), 6, 0};
    const NETADDR dest_in{0, 2, static_cast<uint16_t>(rng() % 2), 0};
    NETADDR ro = orig_in, rd = dest_in;
    RefConvert(ctrl, &ro, &rd);
    NETADDR o = orig_in, d = dest_in;
    ConvertControlInfo(ctrl.data(), ctrl.size(), &o, &d);
    // The split form gets no NUL handling from its caller's list, so the text is cut first. The
    // pointers in soh point into cut, which must stay alive and unchanged until the call below.
    const std::string cut = ctrl.substr(0, ctrl.find('\0'));
    std::vector<const char*> soh;
    for (size_t p = cut.find('\x01'); p != std::string::npos; p = cut.find('\x01', p + 1)) {
      soh.push_back(cut.data() + p);
    }
    NETADDR lo = orig_in, ld = dest_in;
    ConvertControlLines(soh.data(), soh.size(), cut.data() + cut.size(), &lo, &ld);
    // Net and node are compared too, which shows that neither form alters them.
    for (const NETADDR* a : {&o, &lo}) {
      EXPECT_EQ(ro.zone, a->zone);
      EXPECT_EQ(ro.net, a->net);
      EXPECT_EQ(ro.node, a->node);
      EXPECT_EQ(ro.point, a->point);
    }
    for (const NETADDR* a : {&d, &ld}) {
      EXPECT_EQ(rd.zone, a->zone);
      EXPECT_EQ(rd.net, a->net);
      EXPECT_EQ(rd.node, a->node);
      EXPECT_EQ(rd.point, a->point);
    }
  }
}
