// A run that routes with KillRoutedMessage: Always and is killed (SIGKILL) at arbitrary points
// loses nothing: afterwards every message is in its base or in a packet (a message in both is
// allowed, one in neither is not), and every packet in the outbound is whole and parses.

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/platform.h"
#include "core/test_util.h"
#include "msg/cmsg.h"

#include "msg_files.h"
#include "pkt/pkt_reader.h"

namespace {

// Enough that a run takes a while to route them: the kills fall while it does.
constexpr int kMessages = 3000;

// Subjects of the messages of every packet under dir (recursively); false when one is not a
// whole packet.
bool PacketSubjects(const std::string& dir, std::map<std::string, int>* seen, std::string* why) {
  std::vector<DirEntry> entries;
  if (!Os().ListDir(dir, &entries, nullptr)) return true;
  for (const DirEntry& e : entries) {
    const std::string path = dir + "/" + e.name;
    if (e.is_dir) {
      if (!PacketSubjects(path, seen, why)) return false;
      continue;
    }
    if (e.name.size() != 12 || e.name.compare(9, 3, "out") != 0) continue;
    std::string bytes;
    if (!ReadFile(path, &bytes)) return false;
    PktReader r(bytes);
    if (!r.HeaderValid()) {
      *why = path + ": header, " + std::to_string(bytes.size()) + " bytes";
      return false;
    }
    cMSG m;
    for (;;) {
      const PktRead got = r.Next(&m, PktLongField::kSkipRest);
      if (got == PktRead::kEnd) break;
      if (got == PktRead::kDamaged) {
        *why = path + ": damaged at " + std::to_string(r.position());
        return false;
      }
      ++(*seen)[m.subject];
    }
    // Bytes after the terminator are allowed: a message whose last byte was not yet written
    // when the run died waits there, unseen by readers, until the next append removes it.
    if (r.position() + 2 > bytes.size()) {
      *why = path + ": no terminator";
      return false;
    }
  }
  return true;
}

TEST(RouteKillTest, NoMessageIsLostWhenTheRunIsKilled) {
  TempDir d;
  const std::string dir = d.path();
  ASSERT_EQ(0, RunShellScript("mkdir net out", dir).status);
  for (int i = 0; i < kMessages; ++i) {
    MsgSpec m;
    m.path = "net/" + std::to_string(i + 1) + ".msg";
    m.subject = "Message " + std::to_string(i);
    m.to_node = static_cast<uint16_t>(100 + i % 40);  // in turn: every node kept open
    char serial[16];
    std::snprintf(serial, sizeof serial, "%08x", 0x31000000u + static_cast<unsigned>(i));
    m.body = "\001INTL 2:5020/" + std::to_string(m.to_node) + " 2:5020/1\r\001MSGID: 2:5020/1 " +
             serial + "\r" + std::string(200 + (i * 37) % 900, 'x') + "\r";
    ASSERT_TRUE(WriteFile(d.File(m.path), MsgBytes(m)));
  }
  ASSERT_TRUE(WriteFile(d.File("sulvex.cfg"),
                        "Address: 2:5020/1000\nKillRoutedMessage: Always\nOutbound: \"" + dir +
                            "/out\"\nScanDir: \"" + dir +
                            "/net\"\nMask: * * * * * *\n"
                            "Action: Route Normal %\n"));
  // Kills after these many milliseconds; between runs the sysop removes the busy flags the
  // killed run left, so that the next one routes on.
  const int kDelays[] = {15, 40, 25, 60};
  int finished = 0;
  for (int delay : kDelays) {
    SCOPED_TRACE(delay);
    const ProgramResult r =
        RunShellScript(ShellQuote(ProgramPath()) + " -c sulvex.cfg >/dev/null 2>&1 & p=$!; sleep " +
                           std::to_string(delay / 1000.0) +
                           "; kill -9 $p 2>/dev/null && echo killed; "
                           "wait $p; find out -name '*.bsy' -exec rm {} +",
                       dir);
    ASSERT_EQ(0, r.status) << r.err;
    finished += r.out.find("killed") == std::string::npos;
    std::map<std::string, int> seen;
    std::string why;
    ASSERT_TRUE(PacketSubjects(d.File("out"), &seen, &why)) << why;
    std::vector<DirEntry> left;
    ASSERT_TRUE(Os().ListDir(d.File("net"), &left, nullptr));
    for (const DirEntry& e : left) {
      if (e.name.size() > 4 && e.name.compare(e.name.size() - 4, 4, ".msg") == 0) {
        const std::string bytes = ReadFileOrMissing(d.File("net/" + e.name));
        ASSERT_GE(bytes.size(), 144u) << e.name;
        ++seen[bytes.substr(72, bytes.find('\0', 72) - 72)];
      }
    }
    int lost = 0;
    for (int i = 0; i < kMessages; ++i) lost += seen.count("Message " + std::to_string(i)) == 0;
    EXPECT_EQ(0, lost);
  }
  // A last run without a kill routes the rest: every message then is in a packet.
  const ProgramResult r = RunProgram({"-c", d.File("sulvex.cfg")}, dir);
  EXPECT_EQ(0, r.status) << r.out;
  std::map<std::string, int> seen;
  std::string why;
  ASSERT_TRUE(PacketSubjects(d.File("out"), &seen, &why)) << why;
  EXPECT_EQ(static_cast<size_t>(kMessages), seen.size());
  std::printf("routing runs killed: %d of %zu\n", static_cast<int>(std::size(kDelays)) - finished,
              std::size(kDelays));
}

}  // namespace
