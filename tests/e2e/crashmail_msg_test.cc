// Interoperation of the *.MSG directory base with crashmail, the tosser a Linux node runs beside
// us: messages crashmail tosses from packets into a *.MSG netmail area read back as the packets
// carried them, and messages we write there are exported by crashmail unchanged.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/msg_dir_base.h"
#include "base/msg_file_format.h"
#include "core/fido_date.h"
#include "core/log_stream.h"
#include "core/platform.h"
#include "core/settings.h"
#include "core/test_util.h"
#include "msg_files.h"
#include "msg/cmsg.h"
#include "msg/ftn_addr.h"

namespace {

// These masks apply both to the attribute word of a packed message and to the one stored in a
// *.MSG header. Pvt, KillSent and Local together make 0x0181, the three bits the export test looks
// at.
constexpr uint16_t kAttrPvt = 0x0001;
constexpr uint16_t kAttrSent = 0x0008;
constexpr uint16_t kAttrKillSent = 0x0080;
constexpr uint16_t kAttrLocal = 0x0100;

// One packed message of a type-2 packet, as the packet holds it.
struct PackedMsg {
  uint16_t orig_node = 0, dest_node = 0, orig_net = 0, dest_net = 0, attr = 0, cost = 0;
  std::string date, to, from, subject, text;
};

// The low byte comes first, so the bytes 9c 13 give 0x139c, which is 5020. The casts through
// unsigned char keep a byte of 0x80 or more from being sign-extended. The caller must know that
// off + 1 lies inside s.
uint16_t Le16(const std::string& s, size_t off) {
  return static_cast<uint16_t>(static_cast<unsigned char>(s[off]) |
                               (static_cast<unsigned char>(s[off + 1]) << 8));
}

// Reads a NUL-terminated string of at most max bytes at *pos; false when it runs off the end.
bool CString(const std::string& s, size_t* pos, size_t max, std::string* out) {
  size_t end = s.find('\0', *pos);
  // max counts the text without its NUL, so 35 stands for a 36-byte field. On failure both *pos
  // and *out keep their old values.
  if (end == std::string::npos || end - *pos > max) return false;
  *out = s.substr(*pos, end - *pos);
  *pos = end + 1;
  return true;
}

// A small reader of type-2 packets: the 58-byte header, then packed messages up to type 0.
bool ParsePacket(const std::string& pkt, std::vector<PackedMsg>* out) {
  // 60 bytes is the 58-byte header plus the two-byte zero that ends an empty packet. The size is
  // tested first so that Le16 at offset 18 stays in range.
  if (pkt.size() < 60 || Le16(pkt, 18) != 2) return false;
  size_t pos = 58;
  for (;;) {
    if (pos + 2 > pkt.size()) return false;
    uint16_t type = Le16(pkt, pos);
    if (type == 0) return true;
    // The fixed part of a packed message is 34 bytes: the type word, six more words and a 20-byte
    // date (2 + 12 + 20).
    if (type != 2 || pos + 34 > pkt.size()) return false;
    PackedMsg m;
    m.orig_node = Le16(pkt, pos + 2);
    m.dest_node = Le16(pkt, pos + 4);
    m.orig_net = Le16(pkt, pos + 6);
    m.dest_net = Le16(pkt, pos + 8);
    m.attr = Le16(pkt, pos + 10);
    m.cost = Le16(pkt, pos + 12);
    // The date may fill its 20 bytes without a NUL, so the length is bounded by strnlen.
    m.date = std::string(pkt.data() + pos + 14, strnlen(pkt.data() + pos + 14, 20));
    pos += 34;
    // The strings have no stored lengths, so they must be read in packet order, with the receiver
    // before the sender; each call leaves pos at the start of the next. The text has no limit of
    // its own, only the end of the packet.
    if (!CString(pkt, &pos, 35, &m.to) || !CString(pkt, &pos, 35, &m.from) ||
        !CString(pkt, &pos, 71, &m.subject) || !CString(pkt, &pos, pkt.size(), &m.text)) {
      return false;
    }
    // Messages are appended as they are parsed, so after a false return out still holds the ones
    // before the damage, along with what earlier packets put there.
    out->push_back(m);
  }
}

// A CR ends a line rather than separating two, so "a\r\rb\r" gives "a", "" and "b" with no empty
// line at the end. A last line without a CR is still returned, and empty text gives no lines.
std::vector<std::string> SplitCr(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t cr = text.find('\r', start);
    if (cr == std::string::npos) cr = text.size();
    lines.push_back(text.substr(start, cr - start));
    start = cr + 1;
  }
  return lines;
}

// A field filled to its last byte has no NUL, in which case all size bytes are the text.
std::string FieldText(const char* field, size_t size) {
  return std::string(field, strnlen(field, size));
}

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<DirEntry> entries;
  std::vector<std::string> names;
  // A directory that cannot be listed counts as empty; the tests notice it through their message
  // counts.
  if (PosixOs().ListDir(dir, &entries, nullptr)) {
    for (const DirEntry& e : entries) names.push_back(e.name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

class CrashmailMsgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRun();
    // The exit status of the install script is ignored: the second HavePeer call decides whether
    // the test runs or is skipped.
    if (!HavePeer()) {
      RunShellScript("sh " + ShellQuote(std::string(SULVEX_SOURCE_DIR) +
                                        "/scripts/install_peers.sh") + " >/dev/null 2>&1",
                     d_.path());
    }
    if (!HavePeer()) {
      GTEST_SKIP() << "crashmail and crashwrite are not installed and could not be installed "
                      "(scripts/install_peers.sh needs root and a Debian mirror)";
    }
    for (const char* sub : {"in", "out", "tmp", "pkt", "netmsg", "netpoint", "netjam", "bad",
                            "keep"}) {
      ASSERT_TRUE(PosixOs().MakeDir(d_.File(sub), nullptr));
    }
    const std::string d = d_.path();
    // The three netmail areas differ by AKA, which is how mail for 2:5020/1 ends up in netmsg and
    // mail for our point 2:5020/1.2 in netpoint. Mail for node 2 and its points is routed to
    // 2:5020/2.0, which has an empty packet password.
    std::string prefs =
        CrashmailPrefsHead(d) + "FILEATTACH \"2:5020/2.*\"\n"
        "AKA 2:5020/1.0\nDOMAIN \"fidonet\"\nAKA 2:5020/1.1\nDOMAIN \"fidonet\"\n"
        "AKA 2:5020/1.2\nDOMAIN \"fidonet\"\n"
        "NODE 2:5020/2.0 \"\" \"\"\n"
        "ROUTE \"2:5020/2.*\" \"2:5020/2.0\" 2:5020/1.0\n"
        "ROUTE \"2:5020/3.*\" \"*:*/*.*\" 2:5020/1.0\n"
        "NETMAIL \"NETMAIL\" 2:5020/1.0 MSG \"" + d + "/netmsg\"\n"
        "NETMAIL \"NETPOINT\" 2:5020/1.2 MSG \"" + d + "/netpoint\"\n"
        "NETMAIL \"NETJAM\" 2:5020/1.1 JAM \"" + d + "/netjam/netjam\"\n"
        "AREA \"BAD\" 2:5020/1.0 MSG \"" + d + "/bad\"\n";
    ASSERT_TRUE(WriteFile(d_.File("cm.prefs"), prefs));
  }
  void TearDown() override { ResetRun(); }

  bool HavePeer() {
    return RunShellScript("command -v crashmail && command -v crashwrite", d_.path()).status == 0;
  }
  ProgramResult Crashmail(const std::string& args) {
    // args goes to the shell as it is, so it can hold several words; the caller quotes the paths
    // in it.
    return RunShellScript("crashmail SETTINGS " + ShellQuote(d_.File("cm.prefs")) + " " + args,
                          d_.path());
  }
  // Makes a packet in in/ with crashwrite.
  void CrashWrite(const std::string& from, const std::string& from_addr, const std::string& to,
                  const std::string& to_addr, const std::string& subject,
                  const std::string& text) {
    const std::string text_file = d_.File("text.txt");
    ASSERT_TRUE(WriteFile(text_file, text));
    ProgramResult r = RunShellScript(
        "crashwrite DIR " + ShellQuote(d_.File("in")) + " FROMNAME " + ShellQuote(from) +
            " FROMADDR " + from_addr + " TONAME " + ShellQuote(to) + " TOADDR " + to_addr +
            " SUBJECT " + ShellQuote(subject) + " TEXT " + ShellQuote(text_file),
        d_.path());
    // A failed ASSERT leaves only this helper, not the test that called it. The test finds a
    // missing packet when it counts the messages.
    ASSERT_EQ(0, r.status) << r.out << r.err;
  }
  // Every message of the packets now in dir.
  std::vector<PackedMsg> PacketsIn(const std::string& dir) {
    std::vector<PackedMsg> msgs;
    for (const std::string& name : FilesIn(dir)) {
      std::string bytes;
      // EXPECT is used because ASSERT needs a function that returns void.
      EXPECT_TRUE(ReadFile(dir + "/" + name, &bytes));
      EXPECT_TRUE(ParsePacket(bytes, &msgs)) << name;
    }
    return msgs;
  }
  // Reads every message of the *.MSG directory through MSGASMSG, by subject.
  void ReadBase(const std::string& dir, std::map<std::string, std::unique_ptr<cMSG>>* out) {
    // The map is added to, not cleared, so several areas can be read into one. Subjects must
    // differ between messages, since a later one replaces an earlier one with the same subject.
    MSGASMSG base;
    ASSERT_TRUE(base.Set(dir, kBaseScan));
    for (int more = base.Rewind(); more; more = base.Next()) {
      auto msg = std::make_unique<cMSG>();
      ASSERT_TRUE(base.ReadMsg(msg.get(), nullptr)) << base.MsgName();
      std::string subject = FieldText(msg->subject, sizeof msg->subject);
      (*out)[subject] = std::move(msg);
    }
  }

  TempDir d_;
  LogCapture log_;
};

// The packets are parsed here by ParsePacket, independently of our own packet code, and its result
// is the reference for what MSGASMSG reads after crashmail has tossed them.
TEST_F(CrashmailMsgTest, TossedMessagesReadBackAsThePacketsCarriedThem) {
  CrashWrite("Sender Two", "2:5020/2.5", "Receiver One", "2:5020/1", "From a point",
             "First line\nSecond line\n");
  CrashWrite("Sender Three", "2:5020/3", "Point Two", "2:5020/1.2", "To our point",
             "Only line\n");
  std::string long_text;
  // The 200 lines add up to 4490 bytes: 20 fixed bytes in each line plus 490 digits.
  for (int i = 0; i < 200; ++i) long_text += "Line " + std::to_string(i) + " of a long one\n";
  // The sender name has exactly 35 bytes and the subject exactly 71, the longest that fit their
  // fields with a NUL.
  CrashWrite("A Name That Fills Thirty-Five Bytes", "2:5020/2", "Receiver One", "2:5020/1",
             "A subject that is rather long, to see that seventy-one bytes survive it",
             long_text);
  // The packets are copied before the toss, so the reference does not depend on what crashmail
  // does with the files in in/.
  for (const std::string& name : FilesIn(d_.File("in"))) {
    ASSERT_TRUE(WriteFile(d_.File("keep/" + name), ReadFileOrMissing(d_.File("in/" + name))));
  }
  std::vector<PackedMsg> packed = PacketsIn(d_.File("keep"));
  ASSERT_EQ(3u, packed.size());

  ProgramResult r = Crashmail("TOSSDIR " + ShellQuote(d_.File("in")) + " NOSECURITY");
  ASSERT_EQ(0, r.status) << r.out << r.err;
  std::map<std::string, std::unique_ptr<cMSG>> read;
  ReadBase(d_.File("netmsg"), &read);
  ReadBase(d_.File("netpoint"), &read);
  ASSERT_EQ(3u, read.size());

  struct Want {
    const char* subject;
    const char* from;
    const char* to;
    const char* kludge;  // one control line the packet must carry
  };
  // A packed header has no room for points, so 2:5020/2.5 travels as node 2 with FMPT 5, and our
  // point 2 as node 1 with TOPT 2. INTL names the destination first and then the origin.
  const Want kWant[] = {
      {"From a point", "2:5020/2.5", "2:5020/1", "\001FMPT 5"},
      {"To our point", "2:5020/3", "2:5020/1.2", "\001TOPT 2"},
      {"A subject that is rather long, to see that seventy-one bytes survive it", "2:5020/2",
       "2:5020/1", "\001INTL 2:5020/1 2:5020/2"},
  };
  for (const Want& w : kWant) {
    SCOPED_TRACE(w.subject);
    const PackedMsg* p = nullptr;
    for (const PackedMsg& m : packed) {
      if (m.subject == w.subject) p = &m;
    }
    ASSERT_NE(nullptr, p);
    // This check must come before the lookup below, because operator[] would insert a null pointer
    // for a missing subject and the dereference would crash.
    ASSERT_TRUE(read.count(w.subject));
    const cMSG& msg = *read[w.subject];
    EXPECT_EQ(p->from, FieldText(msg.fromName, sizeof msg.fromName));
    EXPECT_EQ(p->to, FieldText(msg.toName, sizeof msg.toName));
    EXPECT_EQ(w.from, msg.fromAddr.ToString());
    EXPECT_EQ(w.to, msg.toAddr.ToString());
    // The packet has the date as text and the message has it as a number, so the text is parsed
    // before the two are compared.
    EXPECT_EQ(ParseFidoDate(p->date.c_str()), msg.written);
    EXPECT_EQ(p->cost, msg.cost);
    // crashmail marks what it imports Sent and clears Local.
    EXPECT_EQ(static_cast<uint16_t>((p->attr | kAttrSent) & ~kAttrLocal), msg.StoredAttr());
    EXPECT_TRUE(msg.flags & kMsgPvt);

    // Every control line of the packet is a kludge of the message, in order; the rest is
    // the body.
    std::vector<std::string> kludges;
    std::string body;
    // The packet text is divided here the way the reader is expected to divide it. SplitCr drops
    // the CRs, so one is put back after each body line.
    for (const std::string& line : SplitCr(p->text)) {
      if (!line.empty() && line[0] == '\001') {
        kludges.push_back(line);
      } else {
        body += line + "\r";
      }
    }
    std::vector<std::string> got;
    for (const Kludge& k : msg.kludges) {
      // A kludge is stored as name and value, with the control byte in the name; joining them with
      // a space gives back a line such as "\001FMPT 5".
      got.push_back(k.name + (k.has_value ? " " + k.value : std::string()));
    }
    // The wanted line is looked for in the packet itself, so the comparison of the two lists
    // cannot pass just because both lack it. The MSGID serial is chosen by crashwrite, so only its
    // prefix can be tested.
    EXPECT_NE(kludges.end(), std::find(kludges.begin(), kludges.end(), w.kludge));
    EXPECT_NE(kludges.end(), std::find_if(kludges.begin(), kludges.end(), [](const std::string& k) {
                return k.rfind("\001MSGID: ", 0) == 0;
              }));
    EXPECT_EQ(kludges, got);
    EXPECT_EQ(body, msg.body);
    EXPECT_TRUE(msg.vias.Empty());
  }
}

TEST_F(CrashmailMsgTest, MessagesWeWriteAreExportedWithTheSameHeaderAndText) {
  MSGASMSG base;
  ASSERT_TRUE(base.Set(d_.File("netmsg"), kBaseWrite));
  base.Rewind();
  // crashmail never exports 1.msg (the high-water mark of echo areas).
  cMSG placeholder;
  // The placeholder takes number 1, so the two messages under test become 2.msg and 3.msg, the
  // names read back below.
  ASSERT_TRUE(base.WriteNewMsg(&placeholder));

  struct Out {
    const char* from;
    const char* to;
    const char* subject;
    uint32_t flags;
    const char* body;
  };
  const Out kOut[] = {
      {"Lab Sysop", "Remote Sysop", "First export", kMsgPvt | kMsgLoc, "Hello\rSecond line\r"},
      {"Lab Sysop", "Another One", "Kill after sending", kMsgPvt | kMsgLoc | kMsgKs,
       "Short\r"},
  };
  std::map<std::string, std::string> written_text;  // by subject: text after the header
  const int64_t when = ParseFidoDate("18 Dec 26  10:00:00");
  for (const Out& o : kOut) {
    cMSG msg;
    // strcpy checks no length, so the names in kOut must stay within 35 characters and the
    // subjects within 71.
    std::strcpy(msg.fromName, o.from);
    std::strcpy(msg.toName, o.to);
    std::strcpy(msg.subject, o.subject);
    msg.written = when;
    msg.fromAddr = FtnAddr(2, 5020, 1, 0);
    msg.toAddr = FtnAddr(2, 5020, 2, 0);
    msg.flags |= o.flags;
    // The serial follows the kill flag only to give the two messages different ids: "First export"
    // gets 5e6f7a8b and the other 1a2b3c4d.
    msg.kludges.Add(std::string("\001MSGID: 2:5020/1 ") + (o.flags & kMsgKs ? "1a2b3c4d" : "5e6f7a8b"));
    msg.SetBody(o.body, std::strlen(o.body));
    ASSERT_TRUE(base.WriteNewMsg(&msg));
  }
  // The stored text is taken before the SCAN, because the export may change the files, and one of
  // them asks to be killed once sent.
  for (uint32_t n = 2; n <= 3; ++n) {
    std::string bytes = ReadFileOrMissing(d_.File("netmsg/" + std::to_string(n) + ".msg"));
    ASSERT_GT(bytes.size(), 191u);
    // The subject follows two 36-byte names, hence offset 72. The text starts after the 190-byte
    // header and runs up to the first NUL.
    std::string subject = FieldText(bytes.data() + 72, 72);
    written_text[subject] = bytes.substr(190, bytes.find('\0', 190) - 190);
  }

  ProgramResult r = Crashmail("SCAN");
  ASSERT_EQ(0, r.status) << r.out << r.err;
  std::vector<PackedMsg> packed = PacketsIn(d_.File("out"));
  ASSERT_EQ(2u, packed.size()) << ReadFileOrMissing(d_.File("cm.log"));
  for (const Out& o : kOut) {
    SCOPED_TRACE(o.subject);
    const PackedMsg* p = nullptr;
    for (const PackedMsg& m : packed) {
      if (m.subject == o.subject) p = &m;
    }
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(o.from, p->from);
    EXPECT_EQ(o.to, p->to);
    EXPECT_EQ(FidoDateText(when), p->date);
    EXPECT_EQ(5020, p->orig_net);
    EXPECT_EQ(1, p->orig_node);
    EXPECT_EQ(5020, p->dest_net);
    EXPECT_EQ(2, p->dest_node);
    // Of the three masked bits only Pvt may be left: Local and KillSent concern the sending system
    // and must not travel. Other bits, such as Sent, are not looked at.
    EXPECT_EQ(kAttrPvt, p->attr & (kAttrPvt | kAttrLocal | kAttrKillSent));
    // Our text goes out as written; crashmail only appends its Via line.
    const std::string& ours = written_text[o.subject];
    // This is an ASSERT because the loop below takes what follows ours as the part crashmail
    // added, which holds only if the text begins with ours.
    ASSERT_EQ(0u, p->text.find(ours)) << p->text;
    EXPECT_NE(std::string::npos, ours.find("\001MSGID: 2:5020/1 "));
    EXPECT_NE(std::string::npos, ours.find(o.body));
    for (const std::string& line : SplitCr(p->text.substr(ours.size()))) {
      EXPECT_EQ(0u, line.find("\001Via")) << line;
    }
  }
}

}  // namespace
