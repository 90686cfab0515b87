// Actions as a user meets them: the real program scans a *.MSG directory and carries out the
// configured actions.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/msg_file_builder.h"
#include "core/test_util.h"
#include "msg_files.h"

namespace {

// A subject that would run a command if it reached the shell unquoted.
TEST(ActionsE2eTest, CallPassesMessageTextAsOneLiteralArgument) {
  TempDir dir;
  // This file can only appear if the subject's text was run as a command, so its absence at the
  // end shows that the subject stayed data.
  const std::string pwned = dir.File("pwned");
  // The first quote would close a single-quoted argument that was not escaped, and the last one
  // opens a new one, so the whole command line stays valid for the shell. Without that balance a
  // syntax error could stop the command and the test would pass for the wrong reason.
  const std::string subject = "x'; touch " + pwned + "; echo '";
  // The subject field has 72 bytes, so 71 characters leave room for its NUL. The subject contains
  // the temporary directory's path, and a long path stops the test here instead of failing in a
  // comparison further down.
  ASSERT_LE(subject.size(), 71u);
  ASSERT_TRUE(RunShellScript("mkdir net", dir.path()).status == 0);
  ASSERT_TRUE(WriteFile(dir.File("net/1.msg"), MsgBytes({"net/1.msg", subject})));
  // printf repeats its format for each argument, so args.txt gets the number of arguments on the
  // first line and then one argument per line. It is written beside the script, which makes the
  // result independent of the directory the command is started in.
  ASSERT_TRUE(WriteFile(dir.File("args.sh"),
                        "printf '%s\\n' \"$#\" \"$@\" > \"$(dirname \"$0\")/args.txt\"\n"));
  // @Subject stands without quotes in the configured command, so whatever quoting the shell sees
  // around the subject has to come from the program.
  ASSERT_TRUE(WriteFile(dir.File("sulvex.cfg"),
                        "Address: 2:5020/1000\n"
                        "LogFile: \"" + dir.File("sulvex.log") + "\"\n"
                        "ScanDir: \"" + dir.File("net") + "\"\n"
                        "Mask: * * * * * *\n"
                        "Action: Call \"sh " + dir.File("args.sh") + " @Subject\"\n"));
  const ProgramResult r = RunProgram({"-c", dir.File("sulvex.cfg")}, dir.path());
  EXPECT_EQ(0, r.status) << r.out << r.err;
  // The leading 1 is the argument count. A subject split at its blanks would give a higher count
  // even if no second command was run.
  EXPECT_EQ("1\n" + subject + "\n", ReadFileOrMissing(dir.File("args.txt"))) << r.out;
  EXPECT_FALSE(FileExists(pwned));
  EXPECT_NE(std::string::npos, r.out.find("Done execution. Error code == 0\n")) << r.out;
}


// With the screen redirected to a file, the lines gathered for it come out before the output
// of a program the run calls, and every line by the end of the run, in the log file's order.
TEST(ActionsE2eTest, RedirectedScreenKeepsItsOrderAroundAProgram) {
  TempDir dir;
  ASSERT_TRUE(RunShellScript("mkdir net dest", dir.path()).status == 0);
  // The subjects Note 1 to Note 3 tell the messages apart, so that one of them can be picked out
  // by a mask.
  for (int i = 1; i <= 3; ++i) {
    const std::string name = "net/" + std::to_string(i) + ".msg";
    ASSERT_TRUE(WriteFile(dir.File(name), MsgBytes({name, "Note " + std::to_string(i)})));
  }
  // The mask for "Note 2" has to stand before the one that takes everything. In the opposite order
  // message 2 would be moved as well and no program would be called between the two moves.
  ASSERT_TRUE(WriteFile(dir.File("sulvex.cfg"),
                        "Address: 2:5020/1000\n"
                        "LogFile: \"" + dir.File("sulvex.log") + "\"\n"
                        "ScanDir: \"" + dir.File("net") + "\"\n"
                        "Mask: * * * * \"Note 2\" *\n"
                        "Action: Call \"echo called from the program\"\n"
                        "Mask: * * * * * *\n"
                        "Action: Move \"" + dir.File("dest") + "\"\n"));
  const ProgramResult r = RunProgram({"-c", dir.File("sulvex.cfg")}, dir.path());
  ASSERT_EQ(0, r.status) << r.out << r.err;
  // The first matching mask decides: message 2 gets the call, 1 and 3 are moved.
  const std::string net = dir.File("net"), dest = dir.File("dest") + "/";
  // The third line is written by the called program itself, the others by the program under test.
  // If lines were still held back when the call started, the echoed line would come out ahead of
  // the lines for message 1 and the call.
  const std::vector<std::string> want = {
      "Move msg " + net + "/1.msg to " + dest,
      "Execute programm echo called from the program",
      "called from the program",
      "Done execution. Error code == 0",
      "Move msg " + net + "/3.msg to " + dest,
  };
  // Each search starts where the previous line ended, so the lines must appear in this order,
  // while other output may stand between them.
  size_t at = 0;
  for (const std::string& line : want) {
    const size_t found = r.out.find(line + "\n", at);
    ASSERT_NE(std::string::npos, found) << "missing in order: " << line << "\n" << r.out;
    // Moving past the whole line is needed here: "called from the program" is also the tail of the
    // "Execute programm" line before it, and a search from that line's start would find it there
    // without the program having printed anything.
    at = found + line.size();
  }
  EXPECT_NE(std::string::npos, r.out.find(" stopped.\n", at)) << r.out;
  // Every screen line of the run is in the log file too, in the same order.
  std::string log = ReadFileOrMissing(dir.File("sulvex.log"));
  // The log is searched from its beginning with the same list, so its order is compared with the
  // screen's.
  at = 0;
  for (const std::string& line : want) {
    // The called program writes to the standard output and not to the log, so its line is expected
    // on the screen only.
    if (line == "called from the program") continue;
    const size_t found = log.find(line + "\n", at);
    ASSERT_NE(std::string::npos, found) << "missing in the log: " << line << "\n" << log;
    // Staying at the start of the line found is enough here, because with the echoed line left out
    // no wanted line is contained in another.
    at = found;
  }
}

// A note put in front of every message before it is split makes each part longer than the
// parts may be again when the scan reaches the parts in the same run: they are not split anew,
// and the run ends. (Run under a time limit: split again and again, it would fill the disk.)
TEST(ActionsE2eTest, SplitPartsAreNotSplitAgainWhenANoteLengthensThem) {
  TempDir dir;
  ASSERT_EQ(0, RunShellScript("mkdir net", dir.path()).status);
  // The note makes five lines of these four, and Split 2 cuts them into parts of 2, 2 and 1 lines,
  // hence the three parts expected below. A second note would bring a part of two lines to three,
  // which is over the limit again.
  ASSERT_TRUE(WriteFile(dir.File("net/1.msg"), MsgBytes({"net/1.msg", "long", "A\rB\rC\rD\r"})));
  ASSERT_TRUE(WriteFile(dir.File("n.tpl"), "Note\n"));
  // AddNote has to come before Split: the parts are then lengthened by the note before the split
  // rule looks at them.
  ASSERT_TRUE(WriteFile(dir.File("sulvex.cfg"),
                        "Address: 2:5020/1000\nScanDir: \"" + dir.File("net") +
                            "\"\nMask: * * * * * *\nAction: AddNote \"" + dir.File("n.tpl") +
                            "\"\nAction: Split 2\n"));
  // timeout ends a run that takes longer than ten seconds and then returns 124 instead of the
  // program's own status. The script's status would be that of echo, so the status is printed and
  // looked for in the output.
  const ProgramResult r = RunShellScript(
      "timeout 10 '" + ProgramPath() + "' -c sulvex.cfg; echo \"status $?\"", dir.path());
  // A run that splits without end can print a great deal, so failure messages show just the first
  // 2000 bytes.
  EXPECT_NE(std::string::npos, r.out.find("status 0\n")) << r.out.substr(0, 2000);
  const size_t first = r.out.find("   Message splitted to 3 Parts\n");
  EXPECT_NE(std::string::npos, first) << r.out.substr(0, 2000);
  // The "Split message" line of the one legitimate split is printed before its "splitted to" line,
  // so a search from there on finds only further splits.
  EXPECT_EQ(std::string::npos, r.out.find("Split message", first)) << r.out.substr(0, 2000);
  // Message 1 is gone and its parts have taken the next free numbers. A part that was split again
  // would change this list.
  EXPECT_EQ("2.msg 3.msg 4.msg", DirListing(dir.File("net")));
  // Part k is in the file numbered k + 1, since number 1 belonged to the message that was split.
  for (int k = 1; k <= 3; ++k) {
    EXPECT_NE(std::string::npos,
              ReadFileOrMissing(dir.File("net/" + std::to_string(k + 1) + ".msg"))
                  .find("\001SPLITTED: By Sulvex. Part " + std::to_string(k) + " of 3\r"))
        << k;
  }
}

// Replaces each "$D" in a copy of text. A "$" followed by something else stays, as the NewMsg case
// needs for its "$ $" arguments. The search starts from the beginning after each replacement, so
// dir must not contain "$D" itself, or the loop would not end.
std::string Expand(std::string text, const std::string& dir) {
  for (size_t p; (p = text.find("$D")) != std::string::npos;) text.replace(p, 2, dir);
  return text;
}

// What a file must hold afterwards: its bytes from offset on begin with bytes ("<missing>"
// for a file that must not exist, offset -1 for "contains anywhere").
struct Expect {
  // Relative to the directory of the case, without "$D".
  std::string path;
  long offset;
  // May contain NUL bytes. A literal with a NUL inside must be given with its length, as in
  // std::string("Keep me\0", 8), or it is cut at the first NUL and the terminator goes unchecked.
  std::string bytes;
};

// One run of the program with its input and everything checked afterwards. The cases are filled in
// by position, so the order of the fields matters, and a case that leaves out status expects 0.
struct RuleCase {
  const char* name;
  const char* rules;  // after Address:; $D = the directory
  // Pairs of path and contents, written as they are: "$D" is not replaced in them.
  std::vector<std::pair<std::string, std::string>> files;  // made before the run
  // Fields left out at the end of a spec take its defaults, and several expectations, such as
  // those for Joe Sender and Sysop, depend on these.
  std::vector<MsgSpec> msgs;
  // Each must fill a whole screen line; other lines may stand between them.
  std::vector<std::string> lines;   // screen lines expected, in this order
  // Found anywhere, even inside a line, these fail the case: "Delete msg" rules out the deletion
  // of any message.
  std::vector<std::string> absent;  // texts that must not reach the screen
  std::vector<Expect> expect;
  int status = 0;  // 1: an action failed, so did the run
};

std::vector<RuleCase> RuleCases() {
  // A 36-character name without its NUL and a subject that fills its 72 bytes with blanks.
  const std::string long_name(36, 'N');
  // With neither the names nor the subject ended by a NUL, code that looks for one would run on
  // into the next field.
  const std::string blanks(72, ' ');
  // Offsets refer to the message header: names at 0 and 36, subject at 72, attributes at 186.
  // Numbers there have the low byte first: e8 03 is 1000 and 9c 13 is 5020, as in Address
  // 2:5020/1000. In the last case the line count is 1 line of x, 300000 empty ones and the needle,
  // so 300002.
  return {
      // Actions.
      {"rewrite with stars keeps the header",
       "ScanDir: \"$D/net\"\nMask: * * * * * *\nAction: Rewrite * * * * * *\n",
       {},
       {{"net/1.msg", "Keep me", "Hello\r", 0x0101}},
       {"Rewrite msg $D/net/1.msg"},
       {},
       {{"net/1.msg", 0, std::string("Joe Sender") + std::string(26, '\0') + "Sysop"},
        {"net/1.msg", 72, std::string("Keep me\0", 8)},
        {"net/1.msg", 186, std::string("\x01\x01", 2)},
        {"net/1.msg", -1, "Hello\r"}}},
      {"newmsg answers the sender from our address and clears attributes",
       "ScanDir: \"$D/net\"\nMask: * * * * * *\nAction: NewMsg \"$D/t.tpl\" \"$D/out\" "
       "\"Robot\" @ $ $ \"Re: @Subject\" *\n",
       {{"t.tpl", "Thanks, @FromName.\n"}},
       {{"net/1.msg", "Question", "Hello\r", 0x0001 | 0x0100}},
       {"Create new msg in $D/out/"},
       {},
       {{"out/1.msg", 0, std::string("Robot") + std::string(31, '\0') + "Joe Sender"},
        {"out/1.msg", 72, std::string("Re: Question\0", 13)},
        {"out/1.msg", 166, std::string("\x01\x00\xe8\x03", 4)},
        {"out/1.msg", 172, std::string("\x9c\x13\x9c\x13", 4)},
        {"out/1.msg", -1, "\001MSGID: 2:5020/1000 "},
        {"out/1.msg", 186, std::string("\x00\x00", 2)},
        {"out/1.msg", -1, "Thanks, Joe Sender.\r"}}},
      {"split of three lines by two",
       "ScanDir: \"$D/net\"\nMask: * * * * \"abc\" *\nAction: Split 2\n",
       {},
       {{"net/1.msg", "abc", "A\rB\rC"}},
       {"Split message $D/net/1.msg", "   Message splitted to 2 Parts"},
       {},
       {{"net/1.msg", 0, "<missing>"},
        {"net/2.msg", -1, "\001SPLITTED: By Sulvex. Part 1 of 2\rA\rB\r"},
        {"net/3.msg", -1, "\001SPLITTED: By Sulvex. Part 2 of 2\rC"}}},
      {"a text of exactly N lines is not split",
       "ScanDir: \"$D/net\"\nMask: * * * * * *\nAction: Split 3\n",
       {},
       {{"net/1.msg", "abc", "A\rB\rC\r"}},
       {},
       {"Split message"},
       {{"net/1.msg", -1, "A\rB\rC\r"}, {"net/2.msg", 0, "<missing>"}}},
      {"addnote goes in front",
       "ScanDir: \"$D/net\"\nMask: * * * * * *\nAction: AddNote \"$D/n.tpl\"\n",
       {{"n.tpl", "Note for @ToName\n"}},
       {{"net/1.msg", "s", "Old text\r"}},
       {"Add note $D/n.tpl to msg $D/net/1.msg"},
       {},
       {{"net/1.msg", -1, "Note for Sysop\rOld text\r"}}},
      {"recode ignores a mapping to 0",
       "ScanDir: \"$D/net\"\nMask: * * * * * *\nAction: Recode \"$D/m.map\"\n",
       {{"m.map", "0x41 0\n0x42 0x43 # B becomes C\n"}},
       {{"net/1.msg", "s", "AB\r"}},
       {"Recode msg $D/net/1.msg"},
       {},
       {{"net/1.msg", -1, "AC\r"}}},
      {"display keeps an unknown macro",
       "ScanDir: \"$D/net\"\nMask: * * * * * *\nAction: Display \"@Unknown @FromName\"\n",
       {},
       {{"net/1.msg"}},
       {"@Unknown Joe Sender"},
       {},
       {}},
      // Templates.
      {"template syntax and macros",
       "ScanDir: \"$D/net\"\nMask: * * * * * *\nAction: WriteFile \"$D/t.tpl\" \"$D/o.txt\"\n",
       {{"t.tpl",
         "[@@Subject|@subject|@Subject1|@Subjects|@Sysop]\n@MsgNOrigin\n@MsgBody\n"
         "@MsgKludges\n@MsgID @MsgReply\nend@"}},
       {{"net/1.msg", "Hi", "\001MSGID: 2:5020/1 12345678\r\001PID: X\rA\rB\r"}},
       {"Create file $D/o.txt"},
       {},
       {{"o.txt", 0,
         "[@Subject|Hi|Hi1|@Subjects|]\n * Origin: Default Sulvex origin. (2:5020/1)\nA\nB\n"
         "@MSGID: 2:5020/1 12345678\n@PID: X\n2:5020/1 12345678 Unknown\nend@"}}},
      {"a template that vanished fails its action and the run",
       "ScanDir: \"$D/net\"\nMask: * * * * * *\nAction: DelFile \"$D/t.tpl\"\n"
       "Action: WriteFile \"$D/t.tpl\" \"$D/o.txt\"\nAction: Ignore\n",
       {{"t.tpl", "x\n"}},
       {{"net/1.msg"}, {"net/2.msg"}},
       {"Delete file $D/t.tpl", "Create file $D/o.txt", "Template file '$D/t.tpl' is not exists."},
       {"Ignore msg", "Current message: $D/net/2.msg"},
       {{"o.txt", 0, "<missing>"}},
       1},
      {"a newmsg template that vanished writes no message",
       "ScanDir: \"$D/net\"\nMask: * * * * * *\nAction: DelFile \"$D/t.tpl\"\n"
       "Action: NewMsg \"$D/t.tpl\" \"$D/out\" * * * * * *\n",
       {{"t.tpl", "x\n"}},
       {{"net/1.msg"}},
       {"Create new msg in $D/out/", "Template file '$D/t.tpl' is not exists."},
       {},
       {{"out/1.msg", 0, "<missing>"}},
       1},
      {"a file that cannot be created fails the action",
       "ScanDir: \"$D/net\"\nMask: * * * * * *\nAction: WriteFile \"$D/t.tpl\" \"$D/no/o.txt\"\n"
       "Action: Ignore\n",
       {{"t.tpl", "x\n"}},
       {{"net/1.msg"}},
       {"Create file $D/no/o.txt", "Unable to create file '$D/no/o.txt': No such file or directory"},
       {"Ignore msg"},
       {},
       1},
      {"a file that cannot be appended to fails the action",
       "ScanDir: \"$D/net\"\nMask: * * * * * *\n"
       "Action: AppendToFile \"$D/t.tpl\" \"$D/no/o.txt\"\n",
       {{"t.tpl", "x\n"}},
       {{"net/1.msg"}},
       {"Append to file $D/no/o.txt", "Unable to append to file '$D/no/o.txt': No such file or directory"},
       {},
       {},
       1},
      // Masks.
      {"names: star matches an empty field, !*word* the others",
       "ScanDir: \"$D/net\"\nMask: * * \"*\" * * *\n+Mask: \"!*SENDER*\" * * * * *\n"
       "Action: Delete\n",
       {},
       {{"net/1.msg", "s", "x\r", 0x0100, "Joe sender", ""},
        {"net/2.msg", "s", "x\r", 0x0100, "Ann Other", ""}},
       {"Delete msg $D/net/2.msg"},
       {"Delete msg $D/net/1.msg"},
       {}},
      {"bodymask * * * matches a message without text",
       "ScanDir: \"$D/net\"\nBodyMask: * * *\nAction: Delete\n",
       {},
       {{"net/1.msg", "s", ""}},
       {"Delete msg $D/net/1.msg"},
       {},
       {}},
      {"x flag: no Att never matches; empty subject with Att matches -x only",
       "ScanDir: \"$D/net\"\nMask: * * * * * +x\nAction: Display \"plus @Subject\"\n"
       "Action: Ignore\nMask: * * * * * -x\nAction: Display \"minus @Subject\"\n",
       {},
       {{"net/1.msg", "", "x\r", 0x0010}, {"net/2.msg", "noatt", "x\r", 0x0000}},
       {"minus "},
       {"plus", "minus noatt"},
       {}},
      {"loop counts without LoopStr",
       "ScanDir: \"$D/net\"\nMask: * * * * * +0\n+Mask: * * * * * -1\nAction: Display \"loop0\"\n",
       {},
       {{"net/1.msg", "s", "x\r\001Via 2:5020/1 @20240101 X\r"}},
       {"loop0"},
       {},
       {}},
      {"loop count -0 with a LoopStr",
       "LoopStr: \"2:5020/1000\"\nScanDir: \"$D/net\"\nMask: * * * * * -0\n"
       "Action: Display \"looped @MsgLoops\"\n",
       {},
       {{"net/1.msg", "s", "x\r\001Via 2:5020/1000 @20240101 X\r"},
        {"net/2.msg", "s", "x\r"}},
       {"looped 1"},
       {"looped 0"},
       {}},
      {"a future or missing date has age 0",
       "MaxAge: 1\nScanDir: \"$D/net\"\nMask: * * * * * -g\nAction: Display \"young @Subject\"\n"
       "Mask: * * * * * +g\nAction: Display \"old @Subject\"\n",
       {},
       {{"net/1.msg", "future", "x\r", 0x0100, "a", "b", "01 Jan 37  10:00:00"},
        {"net/2.msg", "nodate", "x\r", 0x0100, "a", "b", ""},
        {"net/3.msg", "past", "x\r", 0x0100, "a", "b", "01 Jan 90  10:00:00"}},
       {"young future", "young nodate", "old past"},
       {"old future", "old nodate"},
       {}},
      {"kludgemask * count still needs one line",
       "ScanDir: \"$D/net\"\nKludgeMask: \"?PID:\" * *\nAction: Display \"pid @Subject\"\n",
       {},
       {{"net/1.msg", "with", "\001PID: X\rx\r"}, {"net/2.msg", "without", "x\r"}},
       {"pid with"},
       {"pid without"},
       {}},
      {"bodymask !3 lines",
       "ScanDir: \"$D/net\"\nBodyMask: * !3 *\nAction: Display \"short @Subject\"\n",
       {},
       {{"net/1.msg", "two", "A\rB"}, {"net/2.msg", "twocr", "A\rB\r"},
        {"net/3.msg", "three", "A\rB\rC"}},
       {"short two", "short twocr"},
       {"short three"},
       {}},
      // Hostile messages: nothing crashes or reads past a field.
      {"36-character names and a subject of blanks without NUL",
       "ScanDir: \"$D/net\"\nMask: \"N*N\" * * * \"* \" +a-x\n"
       "Action: Display \"[@FromName] [@ToName] @MsgAttachSize\"\n",
       {},
       {{"net/1.msg", blanks, "x\r", 0x0010, long_name, long_name}},
       {"[" + long_name + "] [" + long_name + "] 0"},
       {},
       {}},
      {"unbalanced sets and a huge body",
       "ScanDir: \"$D/net\"\nMask: \"[abc\" * \"[!\" * \"[\" *\nAction: Delete\n"
       "BodyMask: \"*NEEDLE*\" 65535 *\nAction: Display \"found @MsgLines\"\n",
       {},
       {{"net/1.msg", "s", std::string(200000, 'x') + "\r" + std::string(300000, '\r') +
                               "needle\r"}},
       {"found 300002"},
       {"Delete msg"},
       {}},
  };
}

// Each case runs in a directory of its own, so nothing left by one can influence the next. A
// failed EXPECT lets the remaining checks and cases go on, while a failed ASSERT ends the whole
// test.
TEST(ActionsE2eTest, RuleCases) {
  for (const RuleCase& c : RuleCases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string d = dir.path();
    // Both directories exist in every case, but "$D/no" is never made: the cases for files that
    // cannot be created or appended to depend on that.
    ASSERT_EQ(0, RunShellScript("mkdir net out", d).status);
    for (const auto& f : c.files) ASSERT_TRUE(WriteFile(dir.File(f.first), f.second));
    for (const MsgSpec& m : c.msgs) ASSERT_TRUE(WriteFile(dir.File(m.path), MsgBytes(m)));
    ASSERT_TRUE(WriteFile(dir.File("sulvex.cfg"), "Address: 2:5020/1000\nLogLevel: 5\n" +
                                                      Expand(c.rules, d)));
    const ProgramResult r = RunProgram({"-c", dir.File("sulvex.cfg")}, d);
    EXPECT_EQ(c.status, r.status) << r.out << r.err;
    // Moves forward only when a line is found, which enforces the order. After a missing line the
    // next one is searched from the same place, so one failure does not cause others.
    size_t from = 0;
    for (const std::string& line : c.lines) {
      const std::string want = Expand(line, d);
      bool found = false;
      // The first occurrence may be only part of a line, so later ones are tried until one fills a
      // line. The wanted "minus " is thus not satisfied by "minus noatt", where the line goes on
      // after the blank.
      for (size_t at = r.out.find(want, from); at != std::string::npos;
           at = r.out.find(want, at + 1)) {
        // The test for position 0 comes first, as there is no byte before the output's start to
        // look at; the next line treats the end of the output likewise.
        const bool starts = at == 0 || r.out[at - 1] == '\n';
        const bool ends = at + want.size() == r.out.size() || r.out[at + want.size()] == '\n';
        if (starts && ends) {
          from = at + want.size();
          found = true;
          break;
        }
      }
      EXPECT_TRUE(found) << "line: " << want << "\n" << r.out;
    }
    for (const std::string& text : c.absent) {
      EXPECT_EQ(std::string::npos, r.out.find(Expand(text, d))) << text << "\n" << r.out;
    }
    for (const Expect& e : c.expect) {
      SCOPED_TRACE(e.path);
      const std::string bytes = ReadFileOrMissing(dir.File(e.path));
      // Compared before the offset is looked at, so the offset given with "<missing>" has no
      // effect.
      if (e.bytes == "<missing>") {
        EXPECT_FALSE(FileExists(dir.File(e.path)));
      } else if (e.offset < 0) {
        EXPECT_NE(std::string::npos, bytes.find(e.bytes)) << bytes;
      } else {
        // substr throws when the offset lies beyond the end, so a file that is too short must stop
        // the test before that.
        ASSERT_GE(bytes.size(), static_cast<size_t>(e.offset));
        // substr returns fewer bytes when the file ends early, and the comparison then fails.
        // Bytes after the expected ones are not checked.
        EXPECT_EQ(e.bytes, bytes.substr(static_cast<size_t>(e.offset), e.bytes.size()));
      }
    }
  }
}
}  // namespace
