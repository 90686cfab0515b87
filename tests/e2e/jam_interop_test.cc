// Interoperation of our JAM storage with the peers that use JAM areas on a Linux node:
// crashmail tosses netmail into a JAM area that we read, and jamnntpd serves an area that we
// wrote (every message listed and read back) and posts into it a message that we read.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/platform.h"
#include "core/test_util.h"
#include "msg_files.h"
#include "msgapi/jam_area.h"
#include "msgapi/jam_test_util.h"

namespace {

using jamtest::MakeXmsg;
using jamtest::ReadAll;
using jamtest::WriteNew;

constexpr int kType = MSGTYPE_JAM | MSGTYPE_NOTH;  // how the message base opens JAM

// The names are pasted unquoted so that the shell splits them at blanks; the loop exits with 1 at
// the first one that `command -v` does not find, and status 0 means that none was missing.
bool Have(const std::string& programs, const std::string& cwd) {
  return RunShellScript("for p in " + programs + "; do command -v $p || exit 1; done", cwd)
             .status == 0;
}

// Installs the peers with the project's script when they are missing; false when they still are.
bool EnsurePeers(const std::string& programs, const std::string& cwd) {
  if (Have(programs, cwd)) return true;
  // Output and status of the installer are dropped on purpose: the second Have alone decides, so a
  // script that fails half-way still counts as success when the programs are there.
  RunShellScript("sh " + ShellQuote(std::string(SULVEX_SOURCE_DIR) + "/scripts/install_peers.sh") +
                     " >/dev/null 2>&1",
                 cwd);
  return Have(programs, cwd);
}

// One byte replaces one byte, so the length stays and a text sent with '\n' line ends can be
// compared whole with what the area gives back, where lines end in '\r'.
std::string ToCr(std::string s) {
  for (char& c : s) {
    if (c == '\n') c = '\r';
  }
  return s;
}

TEST(JamInteropTest, CrashmailTossesNetmailThatWeReadCompletely) {
  TempDir d;
  if (!EnsurePeers("crashmail crashwrite", d.path())) {
    GTEST_SKIP() << "crashmail and crashwrite are not installed and could not be installed "
                    "(scripts/install_peers.sh needs root and a Debian mirror)";
  }
  // crashwrite puts its packets into "in"; "netjam" holds the JAM area, whose files share the base
  // name netjam/netjam.
  for (const char* sub : {"in", "out", "tmp", "pkt", "netmsg", "netjam", "bad"}) {
    ASSERT_TRUE(PosixOs().MakeDir(d.File(sub), nullptr));
  }
  const std::string p = d.path();
  // Every message below goes to 2:5020/1.1, the address of the JAM area. The *.MSG area belongs to
  // 2:5020/1.0, so a message tossed by the wrong address would be missing from the count of three.
  ASSERT_TRUE(WriteFile(
      d.File("cm.prefs"),
      CrashmailPrefsHead(p) + "FILEATTACH \"2:5020/2.*\"\n"
      "AKA 2:5020/1.0\nDOMAIN \"fidonet\"\nAKA 2:5020/1.1\nDOMAIN \"fidonet\"\n"
      "NODE 2:5020/2.0 \"\" \"\"\n"
      "ROUTE \"2:5020/2.*\" \"2:5020/2.0\" 2:5020/1.0\n"
      "ROUTE \"2:5020/3.*\" \"*:*/*.*\" 2:5020/1.0\n"
      "NETMAIL \"NETMAIL\" 2:5020/1.0 MSG \"" + p + "/netmsg\"\n"
      "NETMAIL \"NETJAM\" 2:5020/1.1 JAM \"" + p + "/netjam/netjam\"\n"
      "AREA \"BAD\" 2:5020/1.0 MSG \"" + p + "/bad\"\n"));
  struct Sent {
    std::string from, from_addr, subject, text;
    NETADDR orig;
    const char* addr_ctrl;  // the control lines made from the addresses
  };
  std::string long_text;
  // 300 lines of 21 to 23 bytes, 6790 bytes in all, so that a text of some size is compared too.
  for (int i = 0; i < 300; ++i) long_text += "Line " + std::to_string(i) + " of a long one\n";
  // The name is exactly 35 bytes and the long subject exactly 71. FMPT is expected only for the
  // sender with a point (5), TOPT 1 for all, since they share the destination; INTL names nodes
  // without points, destination first. "\x01" and "FMPT" are separate literals because F would be
  // read as another hex digit.
  const Sent sent[] = {
      {"Sender Two", "2:5020/2.5", "From a point", "First line\nSecond line\n", {2, 5020, 2, 5},
       "\x01INTL 2:5020/1 2:5020/2\x01" "FMPT 5\x01TOPT 1"},
      {"Sender Three", "2:5020/3", "From a node", "Only line\n", {2, 5020, 3, 0},
       "\x01INTL 2:5020/1 2:5020/3\x01TOPT 1"},
      {"A Name That Fills Thirty-Five Bytes", "2:5020/2",
       "A subject that is rather long, to see that seventy-one bytes survive it", long_text,
       {2, 5020, 2, 0}, "\x01INTL 2:5020/1 2:5020/2\x01TOPT 1"},
  };
  for (const Sent& s : sent) {
    // The same text.txt serves each message in turn, which works because crashwrite has ended
    // before the next pass overwrites it.
    ASSERT_TRUE(WriteFile(d.File("text.txt"), s.text));
    ProgramResult r = RunShellScript(
        "timeout 20 crashwrite DIR " + ShellQuote(d.File("in")) + " FROMNAME " +
            ShellQuote(s.from) + " FROMADDR " + s.from_addr + " TONAME 'Receiver One' TOADDR "
            "2:5020/1.1 SUBJECT " + ShellQuote(s.subject) + " TEXT " +
            ShellQuote(d.File("text.txt")),
        p);
    ASSERT_EQ(0, r.status) << r.out << r.err;
  }
  // A single toss after the loop takes all the packets together; the timeout turns a hanging
  // crashmail into a failed status.
  ProgramResult r = RunShellScript("timeout 60 crashmail SETTINGS " + ShellQuote(d.File("cm.prefs")) +
                                       " TOSSDIR " + ShellQuote(d.File("in")) + " NOSECURITY",
                                   p);
  ASSERT_EQ(0, r.status) << r.out << r.err;

  ASSERT_EQ(1, JamValidate(d.File("netjam/netjam")));
  auto area = JamOpenArea(d.File("netjam/netjam"), MSGAREA_NORMAL, kType);
  ASSERT_NE(nullptr, area);
  ASSERT_EQ(3u, area->NumMsg());
  // Keyed by subject, so the order in which the packets were tossed does not matter; the subjects
  // must therefore differ.
  std::map<std::string, jamtest::ReadBack> read;
  for (uint32_t n = 1; n <= area->NumMsg(); ++n) {
    jamtest::ReadBack b = ReadAll(area.get(), n);
    ASSERT_TRUE(b.ok) << n;
    read[b.xmsg.subj] = b;
  }
  for (const Sent& s : sent) {
    SCOPED_TRACE(s.subject);
    // Must be an ASSERT before read[...]: operator[] would insert an empty entry for a missing
    // subject, and the checks below would then report misleading values.
    ASSERT_TRUE(read.count(s.subject));
    const jamtest::ReadBack& b = read[s.subject];
    EXPECT_EQ(s.from.substr(0, 35), b.xmsg.from);
    EXPECT_STREQ("Receiver One", b.xmsg.to);
    EXPECT_EQ(s.orig.zone, b.xmsg.orig.zone);
    EXPECT_EQ(s.orig.net, b.xmsg.orig.net);
    EXPECT_EQ(s.orig.node, b.xmsg.orig.node);
    EXPECT_EQ(s.orig.point, b.xmsg.orig.point);
    EXPECT_EQ(2, b.xmsg.dest.zone);
    EXPECT_EQ(5020, b.xmsg.dest.net);
    EXPECT_EQ(1, b.xmsg.dest.node);
    EXPECT_EQ(1, b.xmsg.dest.point);
    EXPECT_TRUE(b.xmsg.attr & 0x0001) << "private";
    EXPECT_NE(0, b.xmsg.date_written.date);
    // Zones and points come back as control lines, then the MSGID crashwrite gave it.
    EXPECT_EQ(s.addr_ctrl, b.ctrl.substr(0, std::string(s.addr_ctrl).size()));
    // (crashwrite gives node addresses a ".0" there.)
    const std::string id_addr = s.orig.point ? s.from_addr : s.from_addr + ".0";
    // The blank after the address ends it, so 2:5020/2.5 cannot match a longer point such as 2.51.
    EXPECT_NE(std::string::npos, b.ctrl.find("\x01MSGID: " + id_addr + " ")) << b.ctrl;
    // Equality of the whole text, so lost, doubled or added lines all fail.
    EXPECT_EQ(ToCr(s.text), b.text);
  }
}

// Runs jamnntpd on loopback inside a private network namespace and sends it the NNTP lines
// of `session` (one command per line, "POST" followed by the article lines); the server's
// whole answer comes back.
class JamNntpdTest : public ::testing::Test {
 protected:
  // A skip here also keeps the test body from running. The files written at the end are named
  // without a path on the server's command line, so they must lie in the directory where Session
  // runs.
  void SetUp() override {
    if (!EnsurePeers("jamnntpd unshare ip bash timeout", d_.path())) {
      GTEST_SKIP() << "jamnntpd is not installed and could not be installed "
                      "(scripts/install_peers.sh needs root and a Debian mirror)";
    }
    // Tries beforehand the two steps that Session depends on: a new network namespace, and its
    // loopback, which starts out down.
    if (RunShellScript("unshare -n sh -c 'ip link set lo up'", d_.path()).status != 0) {
      GTEST_SKIP() << "no private network namespace here (unshare -n needs root): "
                      "jamnntpd listens on every address and cannot run beside other tests";
    }
    ASSERT_TRUE(WriteFile(d_.File("allow"), "127.0.0.1 - -\n"));
    // Base() is also the path the test opens, so the server and our code work on the same area
    // files.
    ASSERT_TRUE(WriteFile(d_.File("groups"), "!NET.JAM A 2:5020/1.1 " + Base() + "\n"));
    // The login that the test sends with AUTHINFO.
    ASSERT_TRUE(WriteFile(d_.File("users"), "lab labpw A A \"Receiver One,Sender Two\"\n"));
    ASSERT_TRUE(WriteFile(d_.File("xlat"), ReadFileOrMissing("/etc/jamnntpd.xlat")));
  }
  std::string Base() const { return d_.File("netjam"); }

  // Writes a bash script (/dev/tcp is a bash feature) that starts the server, tries up to ten
  // times, 0.2 s apart, to connect, then opens the real connection as descriptor 3. A background
  // group sends the lines while cat collects the answers, so neither side waits for the other to
  // finish. The trial connection lives in a subshell and closes with it.
  std::string Session(const std::vector<std::string>& lines) {
    std::string script = "ip link set lo up\n"
        "jamnntpd -port 11119 -max 2 -groups groups -allow allow -users users -xlat xlat "
        "-logfile nntp.log -noecholog >/dev/null 2>&1 &\n"
        "server=$!\n"
        "for i in 1 2 3 4 5 6 7 8 9 10; do\n"
        "  (exec 3<>/dev/tcp/127.0.0.1/11119) 2>/dev/null && break; sleep 0.2\ndone\n"
        "exec 3<>/dev/tcp/127.0.0.1/11119\n"
        "{\n";
    for (const std::string& l : lines) {
      std::string q;
      for (char c : l) {
        // Inside single quotes the shell has no escape, so a quote closes the string, adds \' and
        // opens it again: it's becomes it'\''s.
        if (c == '\'') q += "'\\''"; else q += c;
      }
      // The line is an argument of printf and not its format, so a % in it stays as it is; CR LF
      // ends each NNTP line.
      script += "  printf '%s\\r\\n' '" + q + "'; sleep 0.05\n";
    }
    // cat ends when the server closes the connection after QUIT, or after 10 seconds; only then is
    // the server killed and waited for.
    script += "  sleep 1\n} >&3 &\ntimeout 10 cat <&3\nkill $server 2>/dev/null\nwait $server\n";
    EXPECT_TRUE(WriteFile(d_.File("session.sh"), script));
    ProgramResult r =
        RunShellScript("timeout 30 unshare -n bash " + ShellQuote(d_.File("session.sh")), d_.path());
    return r.out;
  }

  TempDir d_;
};

TEST_F(JamNntpdTest, ServesEveryMessageWeWroteAndPostsOneWeRead) {
  {
    // The block closes the area before the server opens it; MSGAREA_CRIFNEC creates it, as the
    // directory is still empty.
    auto area = JamOpenArea(Base(), MSGAREA_CRIFNEC, kType);
    ASSERT_NE(nullptr, area);
    for (int i = 1; i <= 4; ++i) {
      const std::string subj = "Subject " + std::to_string(i);
      // 0x0101 is private (0x0001) plus local (0x0100).
      XMSG x = MakeXmsg("Sender Two", "Receiver One", subj.c_str(), NETADDR{2, 5020, 2, 5},
                        NETADDR{2, 5020, 1, 1}, 0x0101);
      ASSERT_TRUE(WriteNew(area.get(), x,
                           "\x01MSGID: 2:5020/2.5 0000000" + std::to_string(i) +
                               "\x01PID: Sulvex\x01" "CHRS: LATIN-1 2",
                           "Body of message " + std::to_string(i) + "\rSecond line\r"));
    }
    ASSERT_EQ(0, area->KillMsg(2));  // deleted the way every reader of the area copes with
    // Replaced: a new header and text, the index record pointing at them, the old header
    // marked deleted; JAM message 3 keeps its number.
    auto m = area->OpenMsg(MOPEN_CREATE, 2);
    // Our numbers skip the deleted message: JAM messages 1, 3 and 4 are now 1, 2 and 3, so number
    // 2 here is the one written as "Subject 3".
    ASSERT_NE(nullptr, m);
    XMSG x = MakeXmsg("Sender Two", "Receiver One", "Subject 3 again", NETADDR{2, 5020, 2, 5},
                      NETADDR{2, 5020, 1, 1}, 0x0101);
    const std::string ctrl = "\x01MSGID: 2:5020/2.5 00000013";
    const std::string text = "Replaced body\r";
    ASSERT_EQ(0, m->WriteMsg(0, &x, text.c_str(), static_cast<uint32_t>(text.size()), 0,
                             static_cast<uint32_t>(ctrl.size()), ctrl.c_str()));
  }
  // The order matters: the login comes first, and GROUP selects the area before ARTICLE can ask by
  // number.
  std::vector<std::string> lines = {"AUTHINFO USER lab", "AUTHINFO PASS labpw", "LIST",
                                    "GROUP NET.JAM"};
  // These are JAM numbers, so the deleted 2 is asked for as well and must not bring its subject
  // back.
  for (int i = 1; i <= 4; ++i) lines.push_back("ARTICLE " + std::to_string(i));
  // The first empty line ends the headers, so the To: line is already body; the receiver's name
  // and point checked at the end come from it. A lone "." ends the article.
  lines.insert(lines.end(), {"POST", "Newsgroups: NET.JAM", "From: Sender Two <lab@lab>",
                             "Subject: Posted through NNTP", "", "To: Receiver One, 2:5020/1.1",
                             "", "A posted body.", ".", "QUIT"});
  const std::string out = Session(lines);
  SCOPED_TRACE(out);
  EXPECT_NE(std::string::npos, out.find("NET.JAM"));
  for (int i : {1, 4}) {
    SCOPED_TRACE(i);
    EXPECT_NE(std::string::npos, out.find("Subject: Subject " + std::to_string(i) + "\r\n"));
    EXPECT_NE(std::string::npos, out.find("Body of message " + std::to_string(i) + "\r\n"));
  }
  EXPECT_EQ(std::string::npos, out.find("Subject: Subject 2\r\n"));
  // The "\r\n" in the pattern matters: without it "Subject 3 again" would match as well.
  EXPECT_EQ(std::string::npos, out.find("Subject: Subject 3\r\n"));
  EXPECT_NE(std::string::npos, out.find("Subject: Subject 3 again\r\n"));
  EXPECT_NE(std::string::npos, out.find("Replaced body\r\n"));
  EXPECT_NE(std::string::npos, out.find("X-JAM-From: Sender Two <2:5020/2.5>"));
  EXPECT_NE(std::string::npos, out.find("X-JAM-To: Receiver One <2:5020/1.1>"));
  EXPECT_NE(std::string::npos, out.find("\r\n240"));  // article posted
  EXPECT_NE(std::string::npos, out.find("\r\n205"));  // and the session ended properly

  auto area = JamOpenArea(Base(), MSGAREA_NORMAL, kType);
  ASSERT_NE(nullptr, area);
  // Messages 1 and 4, the replaced 3 and the posted one, which was appended and so is our number
  // 4.
  ASSERT_EQ(4u, area->NumMsg());
  jamtest::ReadBack b = ReadAll(area.get(), 4);
  ASSERT_TRUE(b.ok);
  EXPECT_STREQ("Posted through NNTP", b.xmsg.subj);
  EXPECT_STREQ("Receiver One", b.xmsg.to);
  EXPECT_EQ(1, b.xmsg.dest.point);
  EXPECT_NE(std::string::npos, b.text.find("A posted body."));
  EXPECT_NE(std::string::npos, b.ctrl.find("\x01MSGID: "));
}

}  // namespace
