// ScanDir processing as a user meets it: the real program reads a configuration, scans *.MSG
// directories and reports on the screen. Each case gives the rules, the messages and the
// expected screen lines (in order) and files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/platform.h"
#include "core/test_util.h"
#include "msg/cmsg.h"
#include "msg_files.h"
#include "pkt/pkt_reader.h"

namespace {

// A stored message from 2:5020/1 to 2:5020/1000 (Sysop) with the subject given.
std::string MsgFile(const std::string& subject) {
  MsgSpec m;
  m.subject = subject;
  m.from_zone = m.to_zone = 0;  // the zone comes from the configuration
  return MsgBytes(m);
}

// The subjects of the messages in a packet, sorted, blank-separated; "<missing>" for no
// file, "!damaged" when the packet cannot be read to its end.
std::string ExamplePacketSubjects(const std::string& path) {
  std::string bytes;
  if (!ReadFile(path, &bytes)) return "<missing>";
  PktReader reader(bytes);
  std::vector<std::string> subjects;
  cMSG m;
  PktRead got;
  // got lives outside the loop because its last value tells a clean end from damage once the loop
  // is over.
  while ((got = reader.Next(&m, PktLongField::kSkipRest)) == PktRead::kMessage) {
    subjects.push_back(m.subject);
  }
  if (got != PktRead::kEnd || !reader.HeaderValid()) return "!damaged";
  // Sorting makes the result independent of the order in which the messages were packed.
  std::sort(subjects.begin(), subjects.end());
  std::string out;
  // Subjects may hold blanks themselves, so the result can be compared as a whole but not split
  // again: "Also via the hub" and "Via the hub" become "Also via the hub Via the hub".
  for (const std::string& s : subjects) out += (out.empty() ? "" : " ") + s;
  return out;
}

// Each round searches from the start again, so dir must not contain "$D" itself or the loop would
// not end. With /tmp/x as dir, "$D/net" becomes "/tmp/x/net".
std::string Replace(std::string text, const std::string& dir) {
  for (size_t p; (p = text.find("$D")) != std::string::npos;) text.replace(p, 2, dir);
  return text;
}

// Filled by position in kCases, where several neighbouring lists have the same type, so an entry
// put in the wrong list still compiles and merely checks something else.
struct Case {
  const char* name;
  const char* rules;               // after Address: and LogLevel: lines; $D = the directory
  std::vector<std::string> dirs;   // made before the run
  // The text after the first = becomes the subject. "net/1.msg=" has none and gets the five bytes
  // "short" instead of a message, which is how the bad message cases are made.
  std::vector<std::string> msgs;   // "dir/n.msg=subject"; "=" alone: a broken file
  // Mostly the files that a ScanDir's Flag option looks for. With ! the base is skipped while the
  // file exists; without a sign or with # it is skipped while the file is absent. A # file is also
  // gone after the scan, except when the base was empty.
  std::vector<std::string> flags;  // empty files made before the run
  std::vector<std::string> args;   // more options
  // 0 also when bases or messages are merely skipped; 1 when an action fails, and 255 when a bad
  // message ends the run by default.
  int status;
  // Each entry must be a whole line and is searched for behind the one before it, so the same text
  // listed twice needs two occurrences.
  std::vector<std::string> lines;         // expected screen lines, in this order; $D replaced
  // Looked for anywhere in the output, also inside a line, so a fragment such as "by Flag." rules
  // out every line that contains it.
  std::vector<std::string> absent_lines;  // must not appear
  std::vector<std::string> present;       // files that exist afterwards
  std::vector<std::string> missing;       // files that do not
};

// In the "M1 +M2 M3" case a message needs M1 and one of the other two: "axc" matches through M3
// and "abd" through M2, while "axd" fits M1 alone and stays. A group marked with * lets later
// groups act on the same message, whereas a plain one ends the search. The control line case
// relies on that order: the first group finds no MSGID, the copy to a adds one, and the last group
// then matches it.
const Case kCases[] = {
    {"bang flag present: skipped",
     "ScanDir: \"$D/net\" Flag \"!$D/busy\"\nMask: * * * * * *\nAction: Delete\n",
     {"net"},
     {"net/1.msg=a"},
     {"busy"},
     {},
     0,
     {"Skip base '$D/net/' by Flag."},
     {"Scanning message base"},
     {"net/1.msg"},
     {}},
    {"bang flag absent: scanned",
     "ScanDir: \"$D/net\" Flag \"!$D/busy\"\nMask: * * * * * *\nAction: Delete\n",
     {"net"},
     {"net/1.msg=a"},
     {},
     {},
     0,
     {"Scanning message base $D/net/", "Delete msg $D/net/1.msg"},
     {"by Flag."},
     {},
     {"net/1.msg"}},
    {"plain flag absent: skipped",
     "ScanDir: \"$D/net\" Flag \"$D/go\"\nMask: * * * * * *\nAction: Delete\n",
     {"net"},
     {"net/1.msg=a"},
     {},
     {},
     0,
     {"Skip base '$D/net/' by Flag."},
     {},
     {"net/1.msg"},
     {}},
    {"hash flag: scanned and deleted",
     "ScanDir: \"$D/net\" Flag \"#$D/go\"\nMask: * * * * * *\nAction: Ignore\n",
     {"net"},
     {"net/1.msg=a"},
     {"go"},
     {},
     0,
     {"Scanning message base $D/net/", "Ignore msg $D/net/1.msg", "No more messages."},
     {},
     {"net/1.msg"},
     {"go"}},
    {"hash flag absent: skipped",
     "ScanDir: \"$D/net\" Flag \"#$D/go\"\nMask: * * * * * *\nAction: Delete\n",
     {"net"},
     {"net/1.msg=a"},
     {},
     {},
     0,
     {"Skip base '$D/net/' by Flag."},
     {},
     {"net/1.msg"},
     {}},
    {"empty base: flag kept, not renumbered",
     "ScanDir: \"$D/net\" Renumber Flag \"#$D/go\"\nMask: * * * * * *\nAction: Delete\n",
     {"net"},
     {},
     {"go"},
     {},
     0,
     {"Scanning message base $D/net/", "Base is empty."},
     {"Renumber message base", "No more messages."},
     {"go"},
     {}},
    {"no masks: nothing read, renumbered",
     "ScanDir: \"$D/net\" Renumber\n",
     {"net"},
     {"net/3.msg=a", "net/7.msg=b"},
     {},
     {},
     0,
     {"Scanning message base $D/net/", "No masks in scandir.", "Renumber message base $D/net/"},
     {"Current message:"},
     {"net/1.msg", "net/2.msg"},
     {"net/3.msg", "net/7.msg"}},
    {"messages traced one by one",
     "ScanDir: \"$D/net\"\nMask: * * * * \"del*\" *\nAction: Delete\n",
     {"net"},
     {"net/1.msg=keep", "net/2.msg=delete"},
     {},
     {},
     0,
     {"Scanning message base $D/net/", "--------------------------------------",
      "Current message: $D/net/1.msg", "Current message: $D/net/2.msg", "Delete msg $D/net/2.msg",
      "No more messages."},
     {"Delete msg $D/net/1.msg"},
     {"net/1.msg"},
     {"net/2.msg"}},
    {"star group: the next DoList runs too",
     "ScanDir: \"$D/net\"\n*Mask: * * * * * *\nAction: Copy \"$D/a\"\n"
     "Mask: * * * * * *\nAction: Copy \"$D/b\"\n",
     {"net", "a", "b"},
     {"net/1.msg=x"},
     {},
     {},
     0,
     {"Copy msg $D/net/1.msg to $D/a/", "Copy msg $D/net/1.msg to $D/b/"},
     {},
     {"a/1.msg", "b/1.msg"},
     {}},
    {"plain group: no later DoList",
     "ScanDir: \"$D/net\"\nMask: * * * * * *\nAction: Copy \"$D/a\"\n"
     "Mask: * * * * * *\nAction: Copy \"$D/b\"\n",
     {"net", "a", "b"},
     {"net/1.msg=x"},
     {},
     {},
     0,
     {"Copy msg $D/net/1.msg to $D/a/"},
     {"to $D/b/"},
     {"a/1.msg"},
     {"b/1.msg"}},
    {"later DoLists see the control lines that writing a copy added",
     "ScanDir: \"$D/net\"\n*KludgeMask: \"*MSGID*\" * *\nAction: Copy \"$D/early\"\n"
     "*Mask: * * * * * *\nAction: Copy \"$D/a\"\n"
     "KludgeMask: \"*MSGID*\" * *\nAction: Copy \"$D/b\"\n",
     {"net", "early", "a", "b"},
     {"net/1.msg=x"},
     {},
     {},
     0,
     {"Copy msg $D/net/1.msg to $D/a/", "Copy msg $D/net/1.msg to $D/b/"},
     {"to $D/early/"},
     {"a/1.msg", "b/1.msg"},
     {"early/1.msg"}},
    {"M1 +M2 M3: matched through M3",
     "ScanDir: \"$D/net\"\nMask: * * * * \"a*\" *\n+Mask: * * * * \"*b*\" *\n"
     "Mask: * * * * \"*c\" *\nAction: Delete\n",
     {"net"},
     {"net/1.msg=axc", "net/2.msg=axd", "net/3.msg=abd"},
     {},
     {},
     0,
     {"Delete msg $D/net/1.msg", "Delete msg $D/net/3.msg"},
     {"Delete msg $D/net/2.msg"},
     {"net/2.msg"},
     {"net/1.msg", "net/3.msg"}},
    {"a failing action stops the run",
     "ScanDir: \"$D/one\"\nMask: * * * * * *\nAction: Ignore\n"
     "ScanDir: \"$D/two\"\nMask: * * * * * *\nAction: Flag \"$D/file/flag\"\nAction: Delete\n"
     "ScanDir: \"$D/three\"\nMask: * * * * * *\nAction: Delete\n",
     {"one", "two", "three"},
     {"one/1.msg=a", "two/1.msg=b", "two/2.msg=c", "three/1.msg=d"},
     {"file"},
     {},
     1,
     {"Scanning message base $D/one/", "Scanning message base $D/two/",
      "Error creating file $D/file/flag: Not a directory"},
     {"Scanning message base $D/three/", "Current message: $D/two/2.msg"},
     {"two/1.msg", "two/2.msg", "three/1.msg"},
     {}},
    {"bad message: default exit",
     "ScanDir: \"$D/net\"\nMask: * * * * * *\nAction: Delete\n",
     {"net"},
     {"net/1.msg=", "net/2.msg=b"},
     {},
     {},
     255,
     {"Current message: $D/net/1.msg", "Message $D/net/1.msg is bad. Exit."},
     {"Current message: $D/net/2.msg"},
     {"net/1.msg", "net/2.msg"},
     {}},
    {"bad message: skipped",
     "BadMessages: Skip\nScanDir: \"$D/net\"\nMask: * * * * * *\nAction: Delete\n",
     {"net"},
     {"net/1.msg=", "net/2.msg=b"},
     {},
     {},
     0,
     {"Skip bad message $D/net/1.msg", "Delete msg $D/net/2.msg"},
     {},
     {"net/1.msg"},
     {"net/2.msg"}},
    {"schedule passed before the last run: skipped",
     "TimeStampFile: \"$D/ts\"\nScanDir: \"$D/net\" Daily 00:00\nMask: * * * * * *\n"
     "Action: Delete\n",
     {"net"},
     {"net/1.msg=a"},
     {},
     {},
     0,
     {"Skip base '$D/net/' by Time."},
     {},
     {"net/1.msg"},
     {}},
    {"schedule with -t: due again",
     "TimeStampFile: \"$D/ts\"\nScanDir: \"$D/net\" Daily 00:00\nMask: * * * * * *\n"
     "Action: Delete\n",
     {"net"},
     {"net/1.msg=a"},
     {},
     {"-t"},
     0,
     {"Delete msg $D/net/1.msg"},
     {"by Time."},
     {},
     {"net/1.msg"}},
    {"all-day range: due",
     "TimeStampFile: \"$D/ts\"\nScanDir: \"$D/net\" Daily 00:00-23:59\nMask: * * * * * *\n"
     "Action: Delete\n",
     {"net"},
     {"net/1.msg=a"},
     {},
     {},
     0,
     {"Delete msg $D/net/1.msg"},
     {},
     {},
     {"net/1.msg"}},
    {"action schedule not due: action skipped",
     "TimeStampFile: \"$D/ts\"\nScanDir: \"$D/net\"\nMask: * * * * * *\n"
     "Action: Delete [Daily 00:00]\nAction: Ignore\n",
     {"net"},
     {"net/1.msg=a"},
     {},
     {},
     0,
     {"Ignore msg $D/net/1.msg"},
     {"Delete msg"},
     {"net/1.msg"},
     {}},
    {"action schedule without a timestamp file: due",
     "ScanDir: \"$D/net\"\nMask: * * * * * *\nAction: Ignore [Daily 00:00]\nAction: Delete\n",
     {"net"},
     {"net/1.msg=a"},
     {},
     {},
     0,
     {"Ignore msg $D/net/1.msg", "Delete msg $D/net/1.msg"},
     {},
     {},
     {"net/1.msg"}},
    {"unpack of an empty outbound, then the scan",
     "Outbound: \"$D/out\"\nScanDir: \"$D/net\" Unpack\nMask: * * * * * *\nAction: Delete\n"
     "ScanDir: \"$D/two\"\n",
     {"net", "out", "two"},
     {"net/1.msg=a"},
     {},
     {},
     0,
     {"Scanning message base $D/net/", "Unpack outbound to $D/net/", "Delete msg $D/net/1.msg",
      "Scanning message base $D/two/"},
     {"Unable unpack outbound"},
     {},
     {"net/1.msg"}},
    {"routing ScanDirs are not scanned",
     "ScanDir: @BeforeRoute\nMask: * * * * * *\nAction: Delete\nScanDir: @AfterRoute\n"
     "ScanDir: \"$D/net\"\n",
     {"net"},
     {"net/1.msg=a"},
     {},
     {},
     0,
     {"ScanDir.Print()", "Base: '--NONE--'", "ScanDir.Print()", "Base: '--NONE--'",
      "ScanDir without masks and actions", "ScanDir.Print()", "Base: '$D/net/'",
      "Scanning message base $D/net/", "No masks in scandir."},
     {"Delete msg"},
     {"net/1.msg"},
     {}},
};

// Finds line as a complete line of out at or after *from and moves *from behind it, so calls with
// the same from check the order as well. When nothing is found *from stays put, and a missing line
// does not spoil the search for the next ones.
bool HasLine(const std::string& out, const std::string& line, size_t* from) {
  // A hit inside a longer line is passed over by searching again one character on, so "Delete msg
  // x/1.msg" is not satisfied by a line that goes on after it.
  for (size_t at = out.find(line, *from); at != std::string::npos; at = out.find(line, at + 1)) {
    bool starts = at == 0 || out[at - 1] == '\n';
    // The end of the output counts as a line end, which lets the last line match without a
    // newline; the first line is likewise accepted without one before it.
    bool ends = at + line.size() == out.size() || out[at + line.size()] == '\n';
    if (starts && ends) {
      *from = at + line.size();
      return true;
    }
  }
  return false;
}

// Lays out the directories, messages and flags of a case before the configuration that names them,
// runs the program once and then compares status, screen and files. The checks are EXPECTs, so one
// run shows everything that differs.
TEST(ScanE2eTest, Cases) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string d = dir.path();
    // Directories come first, as the messages and flags below are written into them.
    for (const std::string& sub : c.dirs) ASSERT_EQ(0, RunShellScript("mkdir -p " + sub, d).status);
    for (const std::string& m : c.msgs) {
      size_t eq = m.find('=');
      std::string subject = m.substr(eq + 1);
      ASSERT_TRUE(
          WriteFile(dir.File(m.substr(0, eq)), subject.empty() ? "short" : MsgFile(subject)));
    }
    // An empty file can also stand in the way: the failing action case makes "file" a plain file,
    // so creating "$D/file/flag" fails with "Not a directory".
    for (const std::string& f : c.flags) ASSERT_TRUE(WriteFile(dir.File(f), ""));
    // The two fixed lines go before the rules because the rules usually end inside a ScanDir
    // block. The address also supplies the zone that the messages of MsgFile leave at 0.
    ASSERT_TRUE(WriteFile(dir.File("sulvex.cfg"),
                          "Address: 2:5020/1000\nLogLevel: 5\n" + Replace(c.rules, d)));
    std::vector<std::string> args = c.args;
    args.push_back("-c");
    args.push_back(dir.File("sulvex.cfg"));
    const ProgramResult r = RunProgram(args, d);
    EXPECT_EQ(c.status, r.status) << r.out << r.err;
    size_t from = 0;
    for (const std::string& line : c.lines) {
      EXPECT_TRUE(HasLine(r.out, Replace(line, d), &from)) << "line: " << line << "\n" << r.out;
    }
    for (const std::string& line : c.absent_lines) {
      EXPECT_EQ(std::string::npos, r.out.find(Replace(line, d))) << line << "\n" << r.out;
    }
    for (const std::string& f : c.present) EXPECT_TRUE(FileExists(dir.File(f))) << f;
    // For a moved, deleted or renumbered message this is the half that matters: renumbering 3.msg
    // and 7.msg must give 1.msg and 2.msg and also leave neither old name behind.
    for (const std::string& f : c.missing) EXPECT_FALSE(FileExists(dir.File(f))) << f;
  }
}

// A message file we may not read is skipped with the reason, and the scan goes on. Needs an
// unprivileged user, as root reads every file.
TEST(ScanE2eTest, UnreadableMessageIsSkipped) {
  TempDir dir;
  const std::string d = dir.path();
  // The program may run as another user below, and deleting 2.msg takes write permission on the
  // directory that holds it, not on the file.
  ASSERT_EQ(0, RunShellScript("mkdir net && chmod 777 . net", d).status);
  ASSERT_TRUE(WriteFile(dir.File("net/1.msg"), MsgFile("locked")));
  ASSERT_TRUE(WriteFile(dir.File("net/2.msg"), MsgFile("free")));
  ASSERT_TRUE(WriteFile(dir.File("sulvex.cfg"), "Address: 2:5020/1000\nLogLevel: 5\nScanDir: \"" +
                                                    d +
                                                    "/net\"\nMask: * * * * * *\nAction: Delete\n"));
  // Comes after all files are written. The other user must be able to read the configuration and
  // 2.msg, while 1.msg loses every permission.
  ASSERT_EQ(0, RunShellScript("chmod 666 net/2.msg sulvex.cfg && chmod 000 net/1.msg", d).status);
  std::string runner;
  ProgramResult who = RunShellScript("id -u", d);
  if (who.out != "0\n") {
    // An ordinary user is already refused by mode 000, so the program is started directly.
    runner = "";
  } else if (RunShellScript("command -v setpriv", d).status == 0) {
    // Drops the user, the group and the extra groups of root, so that nothing left over from root
    // opens the file.
    runner = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  } else {
    // Without a way to give up root the file would be read and deleted, and the test would fail
    // for a reason that has nothing to do with the program.
    GTEST_SKIP() << "running as root without setpriv: every file is readable";
  }
  ProgramResult r = RunShellScript(
      runner + ShellQuote(ProgramPath()) + " -c " + ShellQuote(dir.File("sulvex.cfg")), d);
  EXPECT_EQ(0, r.status) << r.out << r.err;
  // One position for both searches: the skipped message has to be reported before the deletion of
  // the next, which shows that the scan went on after it.
  size_t from = 0;
  EXPECT_TRUE(HasLine(r.out, "Message " + d + "/net/1.msg skipped: Permission denied", &from))
      << r.out;
  EXPECT_TRUE(HasLine(r.out, "Delete msg " + d + "/net/2.msg", &from)) << r.out;
  // The skipped message must still be there; the Delete action applied only to the one that could
  // be read.
  EXPECT_TRUE(FileExists(dir.File("net/1.msg")));
  EXPECT_FALSE(FileExists(dir.File("net/2.msg")));
}

}  // namespace

namespace {

// The example node of examples/ runs as its comments say.
TEST(ScanE2eTest, ExampleNode) {
  TempDir dir;
  // Works on a copy, since the run moves, deletes and creates files. The "/." copies the contents
  // of examples into the temporary directory itself and not into a subdirectory.
  ASSERT_EQ(0, RunShellScript(
                   "cp -R " + ShellQuote(std::string(SULVEX_SOURCE_DIR) + "/examples/.") + " .",
                   dir.path())
                   .status);
  // The configuration is named relative to the working directory, and the expected lines have
  // relative paths such as netmail/1.msg, so the run has to start in the copy.
  const ProgramResult r = RunProgram({"-c", "sulvex.cfg"}, dir.path());
  EXPECT_EQ(0, r.status) << r.out << r.err;
  size_t from = 0;
  // Selected lines in the order they must appear; other output may come between them. The scan has
  // to pass from 1.msg through to 16.msg.
  for (const char* line :
       {"Scanning message base netmail/", "Move msg netmail/1.msg to personal/",
        "Create new msg in netmail/", "Create file report.txt", "Delete msg netmail/5.msg",
        "Crash mail from Eve Crash (2:5020/7) to Frank Far: Urgent: link down",
        "Delete msg netmail/7.msg", "Ignore msg netmail/8.msg",
        "Route message from 2:5020/1000 to 2:5020/201 via 2:5020/200",
        "Route message from 2:5020/1000 to 2:5020/202 via 2:5020/200",
        "Crash mail from Vadim Sysop (2:5020/1000) to Ann Writer: Saturday: yes",
        "Route message from 2:5020/1000 to 2:5020/7 via 2:5020/7",
        "Ignore msg netmail/16.msg"}) {
    EXPECT_TRUE(HasLine(r.out, line, &from)) << line << "\n" << r.out;
  }
  // A search for the bare word, so a complaint that starts with it fails the test even where the
  // exit status is 0.
  EXPECT_EQ(std::string::npos, r.out.find("Unable")) << r.out;
  // The answers to the two unknown names follow the sixteen messages of the base.
  for (const char* f : {"netmail/6.msg", "netmail/8.msg", "netmail/16.msg", "netmail/17.msg",
                        "netmail/18.msg", "personal/7.msg", "report.txt", "nodelist/nodes.ndl"}) {
    // netmail/17.msg and 18.msg are the two answers. The higher numbers staying in place also
    // shows that the base was not renumbered after the deletions.
    EXPECT_TRUE(FileExists(dir.File(f))) << f;
  }
  for (const char* f : {"netmail/1.msg", "netmail/5.msg", "netmail/7.msg", "netmail/13.msg",
                        "netmail/14.msg", "netmail/15.msg", "netmail/19.msg", "personal/8.msg"}) {
    // 19.msg would be a third answer and personal/8.msg a second moved message, so these two names
    // catch extra files, while the others were there or could have been and must be gone.
    EXPECT_FALSE(FileExists(dir.File(f))) << f;
  }
  // The hub's two nodes share the hub's normal packet; the crash mail to the listed node
  // has its own crash packet; the unlisted node's message stays in the base.
  EXPECT_EQ("139c0007.cut 139c00c8.out", DirListing(dir.File("outbound")));
  // Node 200 is 00c8 in hex, so this is the hub's packet, and the expected text is its two
  // subjects in sorted order.
  EXPECT_EQ("Also via the hub Via the hub",
            ExamplePacketSubjects(dir.File("outbound/139c00c8.out")));
  // Node 7 has its own crash packet, 139c0007.cut, and the whole text is compared, so a second
  // message in it would fail.
  EXPECT_EQ("Saturday: yes", ExamplePacketSubjects(dir.File("outbound/139c0007.cut")));
  const std::string traffic = ReadFileOrMissing(dir.File("traffic.log"));
  // Each To line keeps the final address: both hub messages have 2:5020/200 as Via, whereas the
  // crash mail went to 2:5020/7 directly and has the same address in both lines.
  EXPECT_EQ("", MissingLines(traffic, {"To   : Paul Underhub, 2:5020/201", "Via  : 2:5020/200",
                                       "To   : Rita Underhub, 2:5020/202", "Via  : 2:5020/200",
                                       "To   : Ann Writer, 2:5020/7", "Via  : 2:5020/7"}))
      << traffic;
  // The check above only finds entries that are absent; this one makes sure that a message which
  // was not routed got no entry.
  EXPECT_EQ(std::string::npos, traffic.find("Sam Nowhere")) << traffic;
}

}  // namespace
