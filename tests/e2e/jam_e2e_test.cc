// JAM areas as a user meets them: the real program moves netmail from a *.MSG directory into
// a JAM area and back, every zone and point kept although the base opens JAM areas as local
// ones; it scans and deletes in the area, which stays as the other JAM programs expect it.

#include <gtest/gtest.h>

#include <string>

#include "core/coding.h"
#include "core/test_util.h"
#include "msg_files.h"
#include "msgapi/jam_area.h"
#include "msgapi/jam_format.h"

namespace {

std::string Config(const std::string& dir, const std::string& body) {
  return ExpandDir("Address: 2:5020/1000\nLogFile: \"$D/sulvex.log\"\nCreateMissingBase\n" + body,
                   dir);
}

ProgramResult RunWith(const TempDir& dir, const std::string& cfg) {
  WriteFile(dir.File("sulvex.cfg"), Config(dir.path(), cfg));
  return RunProgram({"-c", dir.File("sulvex.cfg")}, dir.path());
}

TEST(JamE2eTest, MoveIntoJamAndBackKeepsZonesPointsAndText) {
  TempDir dir;
  ASSERT_EQ(0, RunShellScript("mkdir net back", dir.path()).status);
  MsgSpec m;
  m.path = "net/1.msg";
  m.subject = "Round trip";
  m.date = "05 Mar 20  14:07:09";  // odd seconds
  m.attr = kAttrPvt | kAttrLoc;
  m.from_zone = 1;  // another zone: only INTL says so
  m.body = "\x01INTL 2:5020/1000 1:5020/1\r\x01" "FMPT 7\r\x01TOPT 3\r"
           "\x01MSGID: 1:5020/1.7 1234abcd\r\x01PID: test\rFirst line\r\rThird line\r"
           "--- test\r * Origin: there (1:5020/1.7)\rSEEN-BY: 5020/1000\r\x01PATH: 5020/1\r";
  ASSERT_TRUE(WriteFile(dir.File(m.path), MsgBytes(m)));
  ProgramResult r =
      RunWith(dir, "ScanDir: \"$D/net\"\nMask: * * * * * *\nAction: Move \"@$D/area\"\n");
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_EQ("", DirListing(dir.File("net")));
  EXPECT_EQ(1, JamValidate(dir.File("area")));

  // In the area: the addresses in their subfields, no INTL/FMPT/TOPT kludge stored.
  const std::string jhr = ReadFileOrMissing(dir.File("area.jhr"));
  const std::string jdx = ReadFileOrMissing(dir.File("area.jdx"));
  ASSERT_EQ(8u, jdx.size());
  const uint32_t off = DecodeFixed32(&jdx[4]);
  jam::MsgHeader h;
  ASSERT_TRUE(jam::DecodeMsgHeader(&jhr[off], &h));
  std::vector<jam::Subfield> subs;
  ASSERT_TRUE(jam::DecodeSubfields(&jhr[off + jam::kMsgHeaderSize], h.subfield_len, &subs));
  std::string oaddr, daddr;
  for (const jam::Subfield& s : subs) {
    if (s.id == jam::OADDRESS) oaddr = std::string(s.data);
    if (s.id == jam::DADDRESS) daddr = std::string(s.data);
    EXPECT_NE(0u, s.data.find("INTL"));
    EXPECT_NE(0u, s.data.find("FMPT"));
  }
  EXPECT_EQ("1:5020/1.7", oaddr);
  EXPECT_EQ("2:5020/1000.3", daddr);
  EXPECT_EQ(jam::Crc(std::string("Sysop")), DecodeFixed32(&jdx[0]));

  r = RunWith(dir, "ScanDir: \"@$D/area\"\nMask: * * * * * *\nAction: Move \"$D/back\"\n");
  ASSERT_EQ(0, r.status) << r.out << r.err;
  const std::string original = MsgBytes(m);
  const std::string back = ReadFileOrMissing(dir.File("back/1.msg"));
  ASSERT_GT(back.size(), 190u) << DirListing(dir.File("back"));
  // Names, subject, date, nodes and nets as they were; the zone/point block is not kept by
  // other kinds of base (zones and points travel in the control lines).
  EXPECT_EQ(original.substr(0, 176), back.substr(0, 176));
  EXPECT_EQ(original.substr(184, 6), back.substr(184, 6));
  EXPECT_EQ(original.substr(190), back.substr(190));
  // Deleted from the area by its attribute, the index record kept.
  EXPECT_EQ(8u, ReadFileOrMissing(dir.File("area.jdx")).size());
  EXPECT_EQ(0u, DecodeFixed32(&ReadFileOrMissing(dir.File("area.jhr"))[12]));
}

TEST(JamE2eTest, ScanDeletesInTheArea) {
  TempDir dir;
  ASSERT_EQ(0, RunShellScript("mkdir net", dir.path()).status);
  ASSERT_TRUE(WriteNetMsgs(dir.path(), 6, [](int i, MsgSpec* m) {
    m->subject = i % 2 ? "keep" : "drop";
    m->body = "\x01MSGID: 2:5020/1 " + std::to_string(1000 + i) + "\rText " +
              std::to_string(i) + "\r";
  }));
  ProgramResult r =
      RunWith(dir, "ScanDir: \"$D/net\"\nMask: * * * * * *\nAction: Move \"@$D/area\"\n");
  ASSERT_EQ(0, r.status) << r.out << r.err;
  r = RunWith(dir, "ScanDir: \"@$D/area\"\nMask: * * * * \"drop\" *\nAction: Delete\n");
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_EQ("", MissingLines(r.out, {"Delete msg @" + dir.File("area") + "#2(2)",
                                     "Delete msg @" + dir.File("area") + "#4(3)",
                                     "Delete msg @" + dir.File("area") + "#6(4)"}))
      << r.out;
  auto a = JamOpenArea(dir.File("area"), MSGAREA_NORMAL, MSGTYPE_JAM | MSGTYPE_NOTH);
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(3u, a->NumMsg());
  EXPECT_EQ(48u, ReadFileOrMissing(dir.File("area.jdx")).size());  // every record kept
  EXPECT_EQ(3u, DecodeFixed32(&ReadFileOrMissing(dir.File("area.jhr"))[12]));
  for (uint32_t n = 1; n <= 3; ++n) {
    auto msg = a->OpenMsg(MOPEN_READ, n);
    ASSERT_NE(nullptr, msg);
    XMSG x;
    ASSERT_NE(0xFFFFFFFFu, msg->ReadMsg(&x, 0, 0, nullptr, 0, nullptr));
    EXPECT_STREQ("keep", x.subj);
  }
}

}  // namespace
