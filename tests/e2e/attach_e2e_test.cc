// Attached files as a user meets them: the real program scans a *.MSG directory whose
// messages name files in their subjects, and deletes, copies, moves or re-points them.

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/platform.h"
#include "core/test_util.h"

#include "msg_files.h"

namespace {

// Files that must hold bytes afterwards ("<missing>": must not exist).
using FileBytes = std::vector<std::pair<std::string, std::string>>;

// One run of the program: the tree before it, then what must hold after it. "$D" stands in the
// texts because the temporary directory is known only inside the test loop, which replaces it in
// rules, message subjects, expected lines, expected bytes and expected subjects. Paths in files,
// msgs and expect are relative to that directory and are not expanded, nor are the bytes in files.
struct AttachCase {
  const char* name;
  // These rules are appended after the common lines, so a case can put a global statement such as
  // Outbound before its first ScanDir, or give a ScanDir its own FileInbound.
  std::string rules;  // after Address:, LogLevel: and FileInbound: "$D/in"; $D = the directory
  FileBytes files;    // made before the run
  std::vector<MsgSpec> msgs;
  // Not the whole output: a case lists just the lines that matter to it, as the 200-name case does
  // with three.
  std::vector<std::string> lines;  // screen lines expected, in this order
  FileBytes expect;
  // May be shorter than msgs, or empty when no subject matters. Since "" means unchecked, a case
  // cannot demand an empty subject.
  std::vector<std::string> subjects;  // the subject stored in each msgs[i] afterwards, or ""
  int status = 0;                     // 1: an action failed, so did the run
};

// Without the local bit, names are resolved inside the inbound: "../secret" is looked for as
// "$D/in/secret", so a received message cannot reach other files.
constexpr uint16_t kNetAtt = kAttrAtt;               // from elsewhere
// With the local bit, names are taken as written, so "$D/secret" is that very file and "in/a"
// counts from the working directory.
constexpr uint16_t kLocalAtt = kAttrAtt | kAttrLoc;  // written here

std::vector<AttachCase> Cases() {
  // Takes in every message of $D/net and ends in a newline, so a case appends its Action lines
  // directly. Cases that need another mask or an earlier statement write the text out themselves.
  const std::string scan = "ScanDir: \"$D/net\"\nMask: * * * * * *\n";
  // 200 names: only what fits the 72-byte field is read, the last name cut where it ends.
  std::string many;
  // No space before n0, since one more byte would move the cut. n0 to n9 take 20 bytes, n10 to n19
  // take 30 and the 19 spaces between them 19, which makes 69; one more space and "n2" reach 72.
  for (int i = 0; i < 200; ++i) many += (i ? " n" : "n") + std::to_string(i);
  FileBytes many_files, many_expect;
  // Every name gets a real file, so a program reading past the field would delete files that have
  // to survive.
  for (int i = 0; i < 200; ++i) many_files.push_back({"in/n" + std::to_string(i), "x"});
  // The cut "n2" repeats a name already deleted, hence the "File not found" line the case expects
  // for it. n20, whose name was cut, must still be there.
  for (int i = 0; i < 200; ++i) {
    // "n0 n1 ... n19 n2" fills 72 bytes: n0 to n19 and the cut "n2" are named.
    many_expect.push_back({"in/n" + std::to_string(i), i <= 19 ? "<missing>" : "x"});
  }
  // Moves that succeed on two files use the short target "out", because the new paths must fit the
  // 72-byte subject: "out/a out/b" takes 11 bytes. The refused long target has 30 letters, so its
  // two new names and the space need 75 bytes plus twice the length of $D, too many wherever the
  // directory lies. The "keep" files exist to get their directories made. In "139c0002.clo" the
  // net 5020 and the node 2 are written in hex.
  return {
      {"delete: names outside the inbound count by their base name only",
       scan + "Action: DeleteAttach\n",
       {{"secret", "s"}, {"in/a", "a"}, {"etc/passwd", "p"}},
       {{"net/1.msg", "../secret $D/etc/passwd a", "x\r", kNetAtt}},
       {"Delete files attached to $D/net/1.msg", "   File not found: '$D/in/secret'",
        "   File not found: '$D/in/passwd'", "   Delete: '$D/in/a'"},
       {{"secret", "s"}, {"etc/passwd", "p"}, {"in/a", "<missing>"}},
       {"../secret $D/etc/passwd a"}},
      {"delete: a local message names any file",
       scan + "Action: DeleteAttach\n",
       {{"secret", "s"}},
       {{"net/1.msg", "$D/secret", "x\r", kLocalAtt}},
       {"   Delete: '$D/secret'"},
       {{"secret", "<missing>"}},
       {}},
      {"copy: paths inside the inbound are kept, '..' resolved",
       scan + "Action: CopyAttach \"$D/out\"\n",
       {{"in/sub/a", "a"}, {"in/b", "b"}},
       {{"net/1.msg", "$D/in/sub/a sub/../b /b", "x\r", kNetAtt}},
       {"Copy attached files in $D/net/1.msg to $D/out", "   Copy: '$D/in/sub/a' ==> $D/out/",
        "   Copy: '$D/in/b' ==> $D/out/", "   Copy: '$D/in/b' ==> $D/out/"},
       {{"out/a", "a"}, {"out/b", "b"}, {"in/sub/a", "a"}, {"in/b", "b"}},
       {}},
      {"move rewrites the subject and writes the message back",
       scan + "Action: MoveAttach \"out\"\n",  // relative to the working directory
       {{"in/a", "a"}, {"in/b", "b"}},
       {{"net/1.msg", "a ../../b", "x\r", kNetAtt}},
       {"Move attached files in $D/net/1.msg to out", "   Move: '$D/in/a' ==> out/",
        "   Move: '$D/in/b' ==> out/"},
       {{"out/a", "a"}, {"out/b", "b"}, {"in/a", "<missing>"}, {"in/b", "<missing>"}},
       {"out/a out/b"}},
      {"copy never replaces another file of that name",
       scan + "Action: CopyAttach \"$D/out\"\n",
       {{"in/a", "new"}, {"out/a", "another message's file"}},
       {{"net/1.msg", "a", "x\r", kNetAtt}},
       {"Copy attached files in $D/net/1.msg to $D/out",
        "   Unable to copy file '$D/in/a' to $D/out/: File exists"},
       {{"in/a", "new"}, {"out/a", "another message's file"}},
       {"a"},
       1},
      {"move never replaces another file; its own earlier copy counts as moved",
       scan + "Action: MoveAttach \"$D/out\"\n",
       {{"in/a", "copied before a stop"}, {"out/a", "copied before a stop"},
        {"in/b", "new"}, {"out/b", "another message's file"}},
       {{"net/1.msg", "a", "x\r", kNetAtt}, {"net/2.msg", "b", "x\r", kNetAtt}},
       {"   Move: '$D/in/a' ==> $D/out/",
        "   Unable to move file '$D/in/b' to $D/out/: File exists"},
       {{"in/a", "<missing>"}, {"out/a", "copied before a stop"},
        {"in/b", "new"}, {"out/b", "another message's file"}},
       {"$D/out/a", "b"},
       1},
      {"a move refused for a taken name moves none of the message's files",
       scan + "Action: MoveAttach \"out\"\n",  // relative to the working directory
       {{"in/a", "a"}, {"in/b", "new"}, {"out/b", "another message's file"}},
       {{"net/1.msg", "a b", "x\r", kNetAtt}},
       {"   Unable to move file '$D/in/b' to out/: File exists"},
       {{"in/a", "a"}, {"out/a", "<missing>"}, {"in/b", "new"}, {"out/b", "another message's file"}},
       {"a b"},
       1},
      {"two listed files of one base name are not moved onto each other",
       scan + "Action: MoveAttach \"out\"\n",
       {{"in/a", "a"}, {"in/x/c", "one"}, {"in/y/c", "two"}},
       {{"net/1.msg", "in/a in/x/c in/y/c", "x\r", kLocalAtt}},  // relative to the directory
       {"   Unable to move file 'in/y/c' to out/: File exists"},
       {{"in/a", "a"}, {"in/x/c", "one"}, {"in/y/c", "two"}, {"out/a", "<missing>"},
        {"out/c", "<missing>"}},
       {"in/a in/x/c in/y/c"},
       1},
      {"a file moved out of the inbound is still the message's file for a later Route",
       "Outbound: \"$D/o\"\n" + scan + "Action: MoveAttach \"$D/hold\"\n"
       "Action: Route Crash 2:5020/2\n",
       {{"in/a", "a"}, {"hold/keep", ""}},
       {{"net/1.msg", "a", "x\r", kNetAtt}},
       {"   Move: '$D/in/a' ==> $D/hold/"},
       {{"hold/a", "a"}, {"o/139c0002.clo", "$D/hold/a\n"}},
       {}},
      {"move refused before any file moves when the subject would not fit",
       "ScanDir: \"$D/net\"\nMask: * * * * * *\nAction: MoveAttach \"$D/out/" +
           std::string(30, 'o') + "\"\nAction: Display \"after\"\n",
       {{"in/a", "a"}, {"in/b", "b"}, {"out/" + std::string(30, 'o') + "/keep", ""}},
       {{"net/1.msg", "a b", "x\r", kNetAtt}},
       {"Move attached files in $D/net/1.msg to $D/out/" + std::string(30, 'o'),
        "New subject too long. '$D/out/" + std::string(30, 'o') + "/a $D/out/" +
            std::string(30, 'o') + "/b'"},
       {{"in/a", "a"}, {"in/b", "b"}},
       {"a b"},
       1},
      {"change path and strip path",
       scan + "Action: ChangePath \"/srv/files\"\n"
              "ScanDir: \"$D/net2\"\nMask: * * * * * *\nAction: ChangePath \"\"\n",
       {},
       {{"net/1.msg", "/x/y/a b", "x\r", kLocalAtt}, {"net2/1.msg", "/x/y/a  b", "x\r", kNetAtt}},
       {"Change path to attached files in $D/net/1.msg to /srv/files",
        "Strip path to attached files in $D/net2/1.msg"},
       {},
       {"/srv/files/a /srv/files/b", "a b"}},
      {"a message without Att keeps its files",
       scan + "Action: DeleteAttach\nAction: MoveAttach \"$D/out\"\n",
       {{"in/a", "a"}},
       {{"net/1.msg", "a", "x\r", kAttrLoc}},
       {},
       {{"in/a", "a"}},
       {"a"}},
      {"200 names: only the ones the field holds",
       scan + "Action: DeleteAttach\n",
       many_files,
       {{"net/1.msg", many, "x\r", kNetAtt}},
       {"   Delete: '$D/in/n0'", "   Delete: '$D/in/n19'", "   File not found: '$D/in/n2'"},
       many_expect,
       {}},
      {"CR and shell characters are parts of names, never commands",
       scan + "Action: CopyAttach \"$D/out\"\n",
       {{"in/$(touch${IFS}pwned)", "1"},
        {"in/`id>x`", "2"},
        {"in/a;b|c&d", "3"},
        {"in/c\rd", "4"},
        {"in/'q\"", "5"}},
       {{"net/1.msg", "$(touch${IFS}pwned) `id>x` a;b|c&d c\rd 'q\"", "x\r", kNetAtt}},
       {"   Copy: '$D/in/$(touch${IFS}pwned)' ==> $D/out/", "   Copy: '$D/in/a;b|c&d' ==> $D/out/",
        "   Copy: '$D/in/'q\"' ==> $D/out/"},
       {{"out/$(touch${IFS}pwned)", "1"},
        {"out/`id>x`", "2"},
        {"out/a;b|c&d", "3"},
        {"out/c\rd", "4"},
        {"out/'q\"", "5"},
        {"pwned", "<missing>"},
        {"x", "<missing>"}},
       {}},
      {"hidden files count as missing with SkipHiddenFiles",
       "SkipHiddenFiles\nScanDir: \"$D/net\"\nMask: * * * * * +x\nAction: DeleteAttach\n",
       {{"in/.hid", "h"}, {"in/a", "a"}},
       {{"net/1.msg", ".hid", "x\r", kNetAtt}, {"net/2.msg", "a", "x\r", kNetAtt}},
       {"Delete files attached to $D/net/2.msg", "   Delete: '$D/in/a'"},
       {{"in/.hid", "h"}, {"in/a", "<missing>"}},
       {}},
      {"a ScanDir's own FileInbound",
       "ScanDir: \"$D/net\"\nFileInbound: \"$D/own\"\nMask: * * * * * *\nAction: DeleteAttach\n",
       {{"in/a", "a"}, {"own/a", "o"}},
       {{"net/1.msg", "a", "x\r", kNetAtt}},
       {"   Delete: '$D/own/a'"},
       {{"in/a", "a"}, {"own/a", "<missing>"}},
       {}},
  };
}

// Each case gets a fresh directory, so none depends on another. A failed ASSERT in the setup ends
// the whole test with the remaining cases unrun, while a failed EXPECT lets them go on.
TEST(AttachE2eTest, Cases) {
  for (const AttachCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string d = dir.path();
    // Target directories have to exist before the run, because a configuration naming a missing
    // one is refused.
    ASSERT_EQ(0, RunShellScript("mkdir net net2 in out own etc", d).status);
    for (const auto& f : c.files) {
      // Makes each parent in turn: "in/sub/a" gives "in", then "in/sub". The result is ignored
      // because "in" usually exists already; a real failure shows when the file is written.
      for (size_t i = f.first.find('/'); i != std::string::npos; i = f.first.find('/', i + 1)) {
        PosixOs().MakeDir(dir.File(f.first.substr(0, i)), nullptr);
      }
      ASSERT_TRUE(WriteFile(dir.File(f.first), f.second));
    }
    // A copy, since the cases are const and the subject is changed.
    for (MsgSpec m : c.msgs) {
      // Expanded before the message is built, as the real path length counts against the field.
      // "../secret $D/etc/passwd a" has 23 bytes besides $D, so a directory path over 49 bytes
      // would not fit.
      m.subject = ExpandDir(m.subject, d);
      ASSERT_TRUE(WriteFile(dir.File(m.path), MsgBytes(m)));
    }
    ASSERT_TRUE(
        WriteFile(dir.File("sulvex.cfg"), "Address: 2:5020/1000\nLogLevel: 5\nFileInbound: \"" + d +
                                              "/in\"\n" + ExpandDir(c.rules, d)));
    // The run starts in the case's directory, which is what makes the relative target "out" mean
    // $D/out.
    const ProgramResult r = RunProgram({"-c", dir.File("sulvex.cfg")}, d);
    EXPECT_EQ(c.status, r.status) << r.out << r.err;
    std::vector<std::string> lines;
    for (const std::string& l : c.lines) lines.push_back(ExpandDir(l, d));
    EXPECT_EQ("", MissingLines(r.out, lines));
    for (const auto& e : c.expect) {
      SCOPED_TRACE(e.first);
      if (e.second == "<missing>") {
        EXPECT_FALSE(FileExists(dir.File(e.first)));
      } else {
        // The expected bytes are expanded too, because the .clo file holds the full path of the
        // moved attachment.
        EXPECT_EQ(ExpandDir(e.second, d), ReadFileOrMissing(dir.File(e.first)));
      }
    }
    for (size_t i = 0; i < c.subjects.size(); ++i) {
      if (c.subjects[i].empty()) continue;
      // The message is read under its first name, as these actions move attachments and leave the
      // message where it was.
      const std::string bytes = ReadFileOrMissing(dir.File(c.msgs[i].path));
      // Stops before substr, which would throw on a file shorter than 72 bytes; 144 is where the
      // subject field ends.
      ASSERT_GE(bytes.size(), 144u);
      // In a *.MSG header the subject follows the two 36-byte names, so it fills bytes 72 to 143.
      const std::string field = bytes.substr(72, 72);
      // Compares up to the first NUL. A completely full field has none; find then gives npos and
      // all 72 bytes are compared.
      EXPECT_EQ(ExpandDir(c.subjects[i], d), field.substr(0, field.find('\0')));
    }
    // No temporary file stays behind in a target directory.
    EXPECT_EQ(std::string::npos, DirListing(dir.File("out")).find(".sulvex-tmp-"));
  }
}

// "net" is made and "none" is not, so the copy target is the one directory that can be refused.
// "net" holds no message, which shows that the check comes from reading the configuration and not
// from copying a file.
TEST(AttachE2eTest, ConfigurationRefusesAMissingTargetDirectory) {
  TempDir dir;
  ASSERT_EQ(0, RunShellScript("mkdir net", dir.path()).status);
  ASSERT_TRUE(WriteFile(dir.File("sulvex.cfg"), "Address: 2:5020/1000\nScanDir: \"" +
                                                    dir.File("net") +
                                                    "\"\nMask: * * * * * *\nAction: CopyAttach \"" +
                                                    dir.File("none") + "\"\n"));
  const ProgramResult r = RunProgram({"-c", dir.File("sulvex.cfg")}, dir.path());
  EXPECT_NE(0, r.status);
  // Searches for the text anywhere in the output, so the lines printed before it are left open.
  EXPECT_NE(std::string::npos, r.out.find("^ Target directory not found.\n")) << r.out;
}

}  // namespace
