// Interoperation of the outbound with binkd, the mailer a Linux node runs beside us: a binkd
// pair on loopback (inside a private network namespace) sends the packets PKT::Save writes
// and the files our flow files list, honouring the marks; and the busy flag keeps each side
// away from a destination the other is working on.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/log_stream.h"
#include "core/platform.h"
#include "core/settings.h"
#include "core/test_util.h"
#include "msg/cmsg.h"
#include "msg/own_addr.h"
#include "outbound/pkt.h"
#include "pkt/pkt_reader.h"

namespace {

// A directory that cannot be listed gives an empty result, the same as an empty directory.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<DirEntry> entries;
  std::vector<std::string> out;
  if (PosixOs().ListDir(dir, &entries, nullptr)) {
    for (const DirEntry& e : entries) out.push_back(e.name);
  }
  return out;
}

// The size test comes first because the subtraction would wrap around for a string shorter than
// the tail.
bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Two nodes under one temporary directory: A is ours, and its outbound is filled by PKT::Save in
// this process and emptied by binkd; B only answers and collects what arrives. Tests save
// messages, run a session, then look at both sides.
class BinkdOutboundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRun();
    // The result of the installation is not looked at; the second check below decides whether the
    // test can run.
    if (!Have("binkd")) {
      RunShellScript("sh " + ShellQuote(std::string(SULVEX_SOURCE_DIR) +
                                        "/scripts/install_peers.sh") + " >/dev/null 2>&1",
                     d_.path());
    }
    if (!Have("binkd")) GTEST_SKIP() << "binkd is not installed and could not be installed";
    // Tried once on a harmless command, so a lack of rights skips the test here instead of failing
    // each session later.
    if (RunShellScript("unshare -n true", d_.path()).status != 0) {
      GTEST_SKIP() << "no private network namespace (unshare -n needs root)";
    }
    const std::string d = d_.path();
    // Parents stand before their children, so each directory has somewhere to go when its turn
    // comes.
    for (const char* sub : {"A", "A/outbound", "A/in", "A/tmp", "B", "B/outbound", "B/in",
                            "B/in-unsec", "B/tmp", "files"}) {
      ASSERT_TRUE(PosixOs().MakeDir(d_.File(sub), nullptr));
    }
    const std::string common = "sysop \"Lab\"\nsysname \"Lab\"\nlocation \"Lab\"\n"
                               "nodeinfo 9600,TCP,BINKP\n";
    // Zone 2 is the domain's default, so its files lie directly in A/outbound without a zone
    // suffix. The short delays and timeouts keep a failed call brief.
    ASSERT_TRUE(WriteFile(d_.File("A/binkd.cfg"),
                          common + "domain fidonet " + d + "/A/outbound 2\n"
                          "address 2:5020/1@fidonet\nbindaddr 127.0.0.1\ncall-delay 1\n"
                          "rescan-delay 1\ntry 2\nhold 5\ntimeout 5\nconnect-timeout 3\n"
                          "inbound " + d + "/A/in\ntemp-inbound " + d + "/A/tmp\n"
                          "pid-file " + d + "/A/binkd.pid\nlog " + d + "/A/binkd.log\n"
                          "node 2:5020/2@fidonet 127.0.0.1:24555 labpw\n"));
    // The port must match the one in A's node line. Both node lines also carry the same password,
    // which makes the session a secure one, so files land in B/in, where Received looks, and not
    // in B/in-unsec.
    ASSERT_TRUE(WriteFile(d_.File("B/binkd.cfg"),
                          common + "domain fidonet " + d + "/B/outbound 2\n"
                          "address 2:5020/2@fidonet\nlisten 127.0.0.1\niport 24555\n"
                          "inbound " + d + "/B/in\ninbound-nonsecure " + d + "/B/in-unsec\n"
                          "temp-inbound " + d + "/B/tmp\npid-file " + d + "/B/binkd.pid\n"
                          "log " + d + "/B/binkd.log\n"
                          "node 2:5020/1@fidonet 127.0.0.1:24554 labpw\n"));
    // Points PKT at the same directory that A's binkd reads; the two must agree or binkd finds
    // nothing to send.
    g_cfg.has_outbound = true;
    g_cfg.outbound = d_.File("A/outbound") + "/";
    MainAddress() = FtnAddr(2, 5020, 1, 0);
    dest_ = FtnAddr(2, 5020, 2, 0);
  }
  // The settings and the main address are global, so they are put back for whatever test runs next
  // in this process.
  void TearDown() override { ResetRun(); }

  bool Have(const char* program) {
    return RunShellScript(std::string("command -v ") + program, d_.path()).status == 0;
  }
  // Runs the server B and one poll of B from A, all bounded in time.
  ProgramResult Session() {
    // A new network namespace starts with loopback down, hence the ip command. The half second
    // lets B start listening before A calls. The exit status is that of the calling side, kept in
    // r while the server is stopped and reaped.
    return RunShellScript(
        "timeout 40 unshare -n sh -c 'ip link set lo up; binkd -s B/binkd.cfg >/dev/null 2>&1 &"
        " s=$!; sleep 0.5; timeout 20 binkd -p -P 2:5020/2 A/binkd.cfg >/dev/null 2>&1;"
        " r=$?; kill $s; wait; exit $r'",
        d_.path());
  }
  // Writes one message from A to B. The subject serves as its identity, since Received reports
  // nothing else. The PKT lives only for this call, so a busy flag it holds does not outlast it.
  PktResult Save(const std::string& subject, int flavour, uint32_t flags,
                 const std::vector<std::string>& attached) {
    cMSG m;
    m.Reset();
    m.fromAddr = MainAddress();
    m.toAddr = dest_;
    std::snprintf(m.subject, sizeof m.subject, "%s", subject.c_str());
    m.flags |= flags;
    m.SetBody("Text\r", 5);
    PKT p;
    EXPECT_TRUE(p.SetAddress(dest_));
    return p.Save(&m, flavour, attached);
  }
  // Subjects of every packet B received.
  std::vector<std::string> Received() {
    std::vector<std::string> out;
    for (const std::string& name : Names(d_.File("B/in"))) {
      // Attached files arrive in the same directory and are passed over here.
      if (!EndsWith(name, ".pkt")) continue;
      std::string bytes;
      EXPECT_TRUE(ReadFile(d_.File("B/in/" + name), &bytes));
      PktReader r(bytes);
      EXPECT_TRUE(r.HeaderValid()) << name;
      cMSG m;
      while (r.Next(&m, PktLongField::kSkipRest) == PktRead::kMessage) out.push_back(m.subject);
    }
    // Neither the directory order nor the order of sending is fixed, so callers compare against a
    // sorted list.
    std::sort(out.begin(), out.end());
    return out;
  }

  TempDir d_;
  LogCapture log_;
  FtnAddr dest_;
};

// Four messages to one destination in three flavours, with no file, a plain file, one to delete
// after sending and one to truncate, all delivered in a single session.
TEST_F(BinkdOutboundTest, SendsOurPacketsAndTheFlowFilesWithTheirMarks) {
  const std::string plain = d_.File("files/plain"), kfs = d_.File("files/kfs"),
                    tfs = d_.File("files/tfs");
  ASSERT_TRUE(WriteFile(plain, "plain\n"));
  ASSERT_TRUE(WriteFile(kfs, "kill\n"));
  ASSERT_TRUE(WriteFile(tfs, "truncate\n"));
  ASSERT_EQ(PktResult::Done, Save("normal", 3, 0, {}));
  ASSERT_EQ(PktResult::Done, Save("plain file", 3, kMsgAtt, {plain}));
  ASSERT_EQ(PktResult::Done, Save("kill file", 1, kMsgAtt | kMsgKfs, {kfs}));
  ASSERT_EQ(PktResult::Done, Save("truncate file", 0, kMsgAtt | kMsgTfs, {tfs}));
  // The name is net and node in hexadecimal: 5020 is 139c and 2 is 0002. The "^" tells the mailer
  // to delete the file once sent. Only this file was saved with flavour 1, so the list has one
  // line.
  EXPECT_EQ("^" + kfs + "\n", ReadFileOrMissing(d_.File("A/outbound/139c0002.clo")));

  ProgramResult r = Session();
  ASSERT_EQ(0, r.status) << r.out << r.err << ReadFileOrMissing(d_.File("A/binkd.log"));
  EXPECT_EQ((std::vector<std::string>{"kill file", "normal", "plain file", "truncate file"}),
            Received());
  EXPECT_EQ("plain\n", ReadFileOrMissing(d_.File("B/in/plain")));
  EXPECT_EQ("kill\n", ReadFileOrMissing(d_.File("B/in/kfs")));
  EXPECT_EQ("truncate\n", ReadFileOrMissing(d_.File("B/in/tfs")));
  EXPECT_EQ("plain\n", ReadFileOrMissing(plain));  // sent and kept
  EXPECT_FALSE(FileExists(kfs));                   // sent and deleted
  EXPECT_EQ("", ReadFileOrMissing(tfs));           // sent and truncated
  // Packets, flow files and busy flags must all be gone; the two endings allowed are binkd's own
  // notes about its calls to the node.
  for (const std::string& name : Names(d_.File("A/outbound"))) {
    EXPECT_TRUE(EndsWith(name, ".try") || EndsWith(name, ".hld")) << name;
  }
}

TEST_F(BinkdOutboundTest, OurBusyFlagKeepsBinkdAwayUntilWeAreDone) {
  ASSERT_EQ(PktResult::Done, Save("waits", 3, 0, {}));
  {
    // The inner block sets how long the flag lives: the destructor of holder removes it. The
    // address has to be set first, because the flag's name is built from it.
    PKT holder;
    ASSERT_TRUE(holder.SetAddress(dest_));
    ASSERT_TRUE(holder.CreateBusyFlag());
    EXPECT_TRUE(FileExists(d_.File("A/outbound/139c0002.bsy")));
    // The status is not checked, since a session with nothing it may send has no result that
    // matters here; what counts is that the packet stayed.
    Session();
    EXPECT_TRUE(Received().empty());
    EXPECT_TRUE(FileExists(d_.File("A/outbound/139c0002.out")));
    EXPECT_TRUE(FileExists(d_.File("A/outbound/139c0002.bsy")));  // binkd left ours alone
  }
  EXPECT_FALSE(FileExists(d_.File("A/outbound/139c0002.bsy")));
  // The same packet goes out now without being saved again, so waiting cost nothing.
  ProgramResult r = Session();
  ASSERT_EQ(0, r.status) << ReadFileOrMissing(d_.File("A/binkd.log"));
  EXPECT_EQ(std::vector<std::string>{"waits"}, Received());
}

TEST_F(BinkdOutboundTest, WhileBinkdHoldsTheDestinationSaveIsBusy) {
  if (!Have("python3")) GTEST_SKIP() << "python3 is needed for the silent binkp peer";
  ASSERT_EQ(PktResult::Done, Save("first", 3, 0, {}));
  // Kept to show later that a refused Save does not touch the packet already waiting.
  const std::string before = ReadFileOrMissing(d_.File("A/outbound/139c0002.out"));
  // A peer that sends its address (M_ADR) and then stays silent: binkd holds the busy flag
  // of the destination until the peer hangs up.
  ASSERT_TRUE(WriteFile(d_.File("silent.py"),
                        "import socket, time\n"
                        "s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
                        "s.bind(('127.0.0.1', 24555)); s.listen(1); s.settimeout(15)\n"
                        "open('listening', 'w').close()\n"
                        "c, _ = s.accept()\n"
                        "data = b'\\x01' + b'2:5020/2@fidonet'\n"
                        "c.sendall(bytes([0x80 | (len(data) >> 8), len(data) & 0xff]) + data)\n"
                        "time.sleep(2.5)\n"));
  // Runs in the background with its output redirected, so this call returns while the session goes
  // on. The peer creates "listening" only after listen(), and binkd is not started before that
  // file appears or ten seconds pass. Its one frame holds 17 bytes, the command byte and a
  // 16-character address, so the two header bytes are 0x80 and 0x11.
  ASSERT_EQ(0, RunShellScript("timeout 30 unshare -n sh -c 'ip link set lo up; "
                              "python3 silent.py & p=$!; "
                              "for i in $(seq 1 100); do [ -f listening ] && break; sleep 0.1; done; "
                              "timeout 15 binkd -p -P 2:5020/2 A/binkd.cfg; kill $p; wait' "
                              ">session.log 2>&1 </dev/null & echo $! > session.pid",
                              d_.path())
                   .status);
  const std::string flag = d_.File("A/outbound/139c0002.bsy");
  // Looks every 100 ms for up to ten seconds. The peer stays silent for 2.5 seconds, which leaves
  // time to try the Save below while the flag is still held.
  for (int i = 0; i < 100 && !FileExists(flag); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(FileExists(flag)) << ReadFileOrMissing(d_.File("A/binkd.log"));
  EXPECT_EQ(PktResult::Busy, Save("second", 3, 0, {}));
  EXPECT_EQ(before, ReadFileOrMissing(d_.File("A/outbound/139c0002.out")));
  EXPECT_TRUE(FileExists(flag));  // binkd's flag stays
  // Wait for the session to end (bounded), then the destination is free again.
  RunShellScript("p=$(cat session.pid); for i in $(seq 1 200); do kill -0 $p 2>/dev/null || "
                 "exit 0; sleep 0.1; done; kill $p",
                 d_.path());
  // Up to five more seconds for the flag itself to disappear.
  for (int i = 0; i < 50 && FileExists(flag); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_FALSE(FileExists(flag));
  // The call that was refused succeeds unchanged, so Busy is a passing state and the caller may
  // simply try again.
  EXPECT_EQ(PktResult::Done, Save("second", 3, 0, {}));
}

}  // namespace
