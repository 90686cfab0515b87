// Splitting message texts, preparing their control lines, Via lines and writing them out.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/fault_platform.h"
#include "core/log_stream.h"
#include "core/test_util.h"
#include "msg/cmsg.h"
#include "msg/msg_test_fixture.h"
#include "msg/own_addr.h"

namespace {

// A control or trailing line as a message holds it.
Kludge Line(const std::string& name, const std::string& value, bool has_name = true,
            bool has_value = true) {
  // The strings and the has_ marks are set apart from each other, so a line with an empty value
  // (has_value true) and a line with no value at all (has_value false) can both be built; the
  // preparing and writing tests need the two shapes.
  Kludge k;
  k.name = name;
  k.has_name = has_name;
  k.value = value;
  k.has_value = has_value;
  return k;
}

using MsgTextTest = MsgTest;

// Nothing here checks that the text was taken as an address, so a mistyped literal shows only as a
// failed comparison in the test that uses it.
FtnAddr Addr(const char* text) {
  FtnAddr a;
  a.Parse(text);
  return a;
}

// The text with the NUL that ends every written text.
std::string Z(const char* text) { return std::string(text) + '\0'; }

// name, or name + " --- " + value, of every line.
std::string Dump(const Kludges& list) {
  // Each line goes in brackets, with its value after a "|" only if has_value is set: "[---|T]" has
  // both parts, "[|x]" is a line without a name, and a blanked line still shows, as "[]".
  std::string out;
  for (const Kludge& k : list) {
    out += "[" + k.name;
    if (k.has_value) out += "|" + k.value;
    out += "]";
  }
  return out;
}

// The lines of list that are not blanked.
Kludges Named(const Kludges& list) {
  // Copies go into the new list, so the record whose lines are given stays as it was and can still
  // be dumped or written afterwards.
  Kludges out;
  for (const Kludge& k : list) {
    if (!k.Blanked()) out.Push(Kludge(k));
  }
  return out;
}

// The MSGID gives the sender 2:345/6 and the origin line at the end then replaces it with
// 2:345/6.1. The blank that opens the origin line ends an empty name, which is why that line is
// held as a value alone.
TEST_F(MsgTextTest, EchomailWithAreaMsgIdBodyTearlineAndOrigin) {
  Parse("AREA:NET.TEST\r\001MSGID: 2:345/6 1a2b3c4d\rHello\r--- \r"
        " * Origin: Station (2:345/6.1)\r");
  EXPECT_TRUE(msg_.flags & kMsgEcho);
  EXPECT_STREQ("NET.TEST", msg_.areaName);
  EXPECT_EQ("[AREA:NET.TEST][\001MSGID:|2:345/6 1a2b3c4d]", Dump(msg_.kludges));
  EXPECT_EQ("Hello\r", msg_.body);
  EXPECT_FALSE(msg_.flags & kMsgEmpty);
  EXPECT_EQ("[---][|* Origin: Station (2:345/6.1)]", Dump(msg_.vias));
  EXPECT_EQ("2:345/6.1", msg_.fromAddr.ToString());
  // No line here names a destination. Only its zone is known, borrowed from the MSGID; net and
  // node stay unset and print as "?".
  EXPECT_EQ("2:?/?", msg_.toAddr.ToString());
}

// How texts split into control lines, body and trailing lines.
TEST_F(MsgTextTest, SplitsTextsAtTheRightBoundaries) {
  struct Case {
    const char* name;
    std::string text;
    const char* kludges;
    const char* body;  // null: empty body (kMsgEmpty stays set)
    const char* vias;
  };
  // A trailing run has to reach the end of the text unbroken. In "x, SEEN-BY: 1/2, y, --- T" the
  // line y breaks it, so the SEEN-BY stays in the body and only the tearline is split off. Control
  // lines are taken from the top in the same strict way: the first line without a ^A ends them,
  // and an empty line is already body.
  const Case kCases[] = {
      {"only control lines", "\001MSGID: 1:2/3 1\r\001PID: X\r\001Via 1:2/3 x\r",
       "[\001MSGID:|1:2/3 1][\001PID:|X]", nullptr, "[\001Via|1:2/3 x]"},
      {"control lines then tail", "\001MSGID: 1:2/3 1\r--- \r * Origin: O (1:2/3)\r",
       "[\001MSGID:|1:2/3 1]", nullptr, "[---][|* Origin: O (1:2/3)]"},
      {"SEEN-BY inside the body is body", "\001A\rx\rSEEN-BY: 1/2\ry\r--- T\r", "[\001A]",
       "x\rSEEN-BY: 1/2\ry\r", "[---|T]"},
      {"tail of SEEN-BY, PATH-like ^A and Via", "Body\rSEEN-BY: 1/2\r\001PATH: 1/2\r\001Via v\r",
       "", "Body\r", "[SEEN-BY:|1/2][\001PATH:|1/2][\001Via|v]"},
      {"empty lines at the top of the body stay", "\001A\r\r\rHi\r", "[\001A]", "\r\rHi\r", ""},
      {"CR LF after a control line", "\001A\r\nHi\r", "[\001A]", "\nHi\r", ""},
      {"blanks after a control line", "\001A x  \rHi\r", "[\001A|x]", "Hi\r", ""},
      {"body keeps its CRs before the tail", "Hi\r\r\r---\r", "", "Hi\r\r\r", "[---]"},
      {"first line is never tail", "--- \r * Origin: x\r", "", "--- \r", "[|* Origin: x]"},
      {"tearline needs a blank or CR", "Hi\r---x\r", "", "Hi\r---x\r", ""},
      {"no CR at all", "just text", "", "just text", ""},
      {"unended tail line", "Hi\r--- end", "", "Hi\r", "[---|end]"},
      {"only CRs", "\r\r\r", "", "\r\r\r", ""},
      {"lone ^A", "\001", "[\001]", nullptr, ""},
      {"blank-only kludge", "\001   \rX\r", "[\001]", "X\r", ""},
      {"kludge without CR", "\001MSGID: 1:2/3 5", "[\001MSGID:|1:2/3 5]", nullptr, ""},
      {"leading CR then tail", "\rHello\r--- \r", "", "\rHello\r", "[---]"},
      {"origin without blank is body", "Hi\r* Origin: x\r", "", "Hi\r* Origin: x\r", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Parse(c.text);
    EXPECT_EQ(c.kludges, Dump(msg_.kludges));
    if (c.body) {
      EXPECT_EQ(c.body, msg_.body);
      EXPECT_FALSE(msg_.flags & kMsgEmpty);
    } else {
      EXPECT_EQ("", msg_.body);
      EXPECT_TRUE(msg_.flags & kMsgEmpty);
    }
    EXPECT_EQ(c.vias, Dump(msg_.vias));
    // No text of this table opens with "AREA:", so the echomail flag has to stay clear for every
    // one of them.
    EXPECT_FALSE(msg_.flags & kMsgEcho);
  }
}

TEST_F(MsgTextTest, TextEndsAtLengthOrFirstNul) {
  const char text[] = "Hello\rWorld\r";
  // The array holds two lines, but a length of 6 covers just "Hello" and its CR; what lies behind
  // the length must not reach the body.
  msg_.ParseText(text, 6);
  EXPECT_EQ("Hello\r", msg_.body);
  // The length 9 is passed so that the string keeps the NUL at index 3; built from the literal
  // alone it would stop there, and the tearline behind the NUL would not be put to the parser at
  // all.
  Parse(std::string("Hi\r\0--- \r", 9));
  EXPECT_EQ("Hi\r", msg_.body);
  EXPECT_TRUE(msg_.vias.Empty());
  msg_.Reset();
  // A null text counts as an empty one, whatever length comes with it.
  msg_.ParseText(nullptr, 10);
  EXPECT_TRUE(msg_.flags & kMsgEmpty);
}

// The LF ends the area name but not the control line: areaName becomes "A.B" while the kept line
// is still "AREA:A.B\n", so writing the line back does not lose the byte.
TEST_F(MsgTextTest, AreaNameIsCutAtLfCrAnd127Characters) {
  Parse("AREA:A.B\n\r\001X\rbody\r");
  EXPECT_STREQ("A.B", msg_.areaName);
  EXPECT_EQ("[AREA:A.B\n][\001X]", Dump(msg_.kludges));
  // A text that is one AREA line without a CR is still echomail with an empty body; of the 200
  // characters the record keeps the first 127.
  Parse("AREA:" + std::string(200, 'Z'));
  EXPECT_EQ(std::string(127, 'Z'), msg_.areaName);
  EXPECT_TRUE(msg_.flags & kMsgEcho);
  EXPECT_TRUE(msg_.flags & kMsgEmpty);
}

// The sources of an address have an order of strength. INTL gives zone, net and node, destination
// first and sender second; FMPT and TOPT give the points, before or after INTL. MSGID fills only
// parts of the sender that are still unset, and lends its zone to a destination without one. An
// origin line with a usable address replaces the sender.
TEST_F(MsgTextTest, ControlLinesCompleteTheAddresses) {
  struct Case {
    const char* name;
    std::string text;
    const char* from;
    const char* to;
  };
  // Some values traced: 99999999999 is 1525878 * 65536 + 59391, hence point 59391. After INTL has
  // set the sender to 3:3/3, the MSGID 2:345/6.2 can add only the point, giving 3:3/3.2. An
  // address with a mask mark is refused whole, not in part, and each of the two in INTL is judged
  // alone: "#1:1/1 3:3/3" still gives the sender 3:3/3.
  const Case kCases[] = {
      {"nothing: zones stay unset", "Hi\r", "?:?/?", "?:?/?"},
      {"INTL", "\001INTL 2:5020/1 1:123/45\r", "1:123/45", "2:5020/1"},
      {"INTL keeps points", "\001FMPT 7\r\001TOPT 8\r\001INTL 2:5020/1 1:123/45\r",
       "1:123/45.7", "2:5020/1.8"},
      {"INTL garbage", "\001INTL x:y/z !!\r", "?:?/?", "?:?/?"},
      {"INTL one address", "\001INTL 2:5020/1\r", "?:?/?", "2:5020/1"},
      {"FMPT TOPT", "\001FMPT 3\r\001TOPT 65535\r", "?:?/?.3", "?:?/?.65535"},
      {"FMPT overflow is taken modulo 65536", "\001FMPT 99999999999\r", "?:?/?.59391",
       "?:?/?"},
      {"FMPT junk is 0", "\001FMPT -5\r\001TOPT x\r", "?:?/?", "?:?/?"},
      {"MSGID fills unset parts", "\001MSGID: 2:345/6.2 abc\r", "2:345/6.2", "2:?/?"},
      {"MSGID after INTL only fills what is unset",
       "\001INTL 1:1/1 3:3/3\r\001MSGID: 2:345/6.2 abc\r", "3:3/3.2", "1:1/1"},
      {"MSGID with a name is no address", "\001MSGID: <abc@x> 1\r", "?:?/?", "?:?/?"},
      {"origin replaces from", "\001MSGID: 2:345/6 1\rB\r * Origin: S (1:2/3.4)\r", "1:2/3.4",
       "2:?/?"},
      {"origin takes the last parentheses",
       "B\r * Origin: A (x) (b) (2:5/6) tail\r", "2:5/6", "?:?/?"},
      {"origin ( without )", "B\r * Origin: A (2:5/7\r", "2:5/7", "?:?/?"},
      {"origin ) before (", "B\r * Origin: A )(2:5/8\r", "2:5/8", "?:?/?"},
      {"origin without parentheses", "B\r * Origin: A 2:5/9\r", "?:?/?", "?:?/?"},
      {"origin with garbage", "B\r * Origin: ((((()))))\r", "?:?/?", "?:?/?"},
      {"lower-case names", "\001intl 2:1/1 2:2/2\r\001fmpt 4\r", "2:2/2.4", "2:1/1"},
      // Texts come from other systems: mask marks in them never reach the record's addresses.
      {"INTL with wildcards", "\001INTL *:*/* 2:*/5\r", "?:?/?", "?:?/?"},
      {"INTL negated or own", "\001INTL !2:5020/1 @\r", "?:?/?", "?:?/?"},
      {"INTL marked to, plain from", "\001INTL #1:1/1 3:3/3\r", "3:3/3", "?:?/?"},
      {"MSGID with a wildcard", "\001MSGID: 2:*/6.* 1\r", "?:?/?", "?:?/?"},
      {"MSGID negated", "\001MSGID: !2:345/6 1\r", "?:?/?", "?:?/?"},
      {"origin with a wildcard", "\001MSGID: 2:345/6 1\rB\r * Origin: A (*)\r", "2:345/6",
       "2:?/?"},
      {"origin with marks", "B\r * Origin: A (2:$/%.&)\r", "?:?/?", "?:?/?"},
      // Bracket texts of 63 and 64 characters: the longest that the parse buffer holds, and
      // one more.
      {"origin text of 63", "B\r * Origin: A (2:5/10                            "
       "                             )\r",
       "2:5/10", "?:?/?"},
      {"origin text of 64", "B\r * Origin: A (2:5/11                             "
       "                             )\r",
       "2:5/11", "?:?/?"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Parse(c.text);
    // ToString prints an unset zone, net or node as "?" and leaves out a point of 0, so "FMPT 0"
    // and no FMPT at all look the same here.
    EXPECT_EQ(c.from, msg_.fromAddr.ToString());
    EXPECT_EQ(c.to, msg_.toAddr.ToString());
  }
}

TEST_F(MsgTextTest, FlagsWordsSetBits) {
  // Words are compared whole and without regard to case: "dir" and "Imm" count, "xyz" and "DIRX"
  // are passed over, and the double blank does not end the list. kMsgEmpty is expected as well
  // because no body follows.
  Parse("\001FLAGS dir  xyz Imm TFS KFS PVT HLD CRA K/S SNT RCV FIL FRQ RRQ CFM LOK A/S DIRX\r");
  EXPECT_EQ(kMsgDir | kMsgImm | kMsgTfs | kMsgKfs | kMsgPvt | kMsgHld | kMsgCra | kMsgKs |
                kMsgSnt | kMsgRcv | kMsgAtt | kMsgFrq | kMsgRrq | kMsgCfm | kMsgLok | kMsgAs |
                kMsgEmpty,
            msg_.flags);
  // Only seven of the bits have a word in the written text, and they come in a fixed order, not in
  // the order read: CFM stood after KFS in the line but is written before TFS.
  EXPECT_EQ("DIR IMM CFM TFS KFS LOK A/S", msg_.FlagsText());
  msg_.flags = 0;
  EXPECT_EQ("", msg_.FlagsText());
}

TEST_F(MsgTextTest, UseOwnZoneFillsUnsetZonesFromTheChosenAka) {
  g_cfg.use_own_zone = true;
  AddAka(Addr("3:1/1"), Addr("*:100/*"));
  Parse("\001INTL 100/5 200/7\r\001MSGID: 77/1 1\rHi\r");
  EXPECT_EQ("2:200/7", msg_.fromAddr.ToString());  // no AKA serves net 200: main address
  EXPECT_EQ("3:100/5", msg_.toAddr.ToString());
  // The zone is filled in even when the text has no lines, so later code sees a sender zone for
  // any parsed message.
  Parse("");
  EXPECT_EQ("2:?/?", msg_.fromAddr.ToString());
  g_cfg.use_own_zone = false;
  Parse("\001INTL 100/5 200/7\r");
  EXPECT_EQ("?:200/7", msg_.fromAddr.ToString());
}

TEST_F(MsgTextTest, TracesEverySplitAndAddress) {
  LogCapture log(5);
  Parse("\001INTL 2:1/1 2:2/2\r\001MSGID: 2:2/2.5 ab\r\001EMPTY\rBody\r * Origin: O (2:2/2.5)\r");
  // The order of the trace is the order of the work: a line is split first and its address read
  // next, INTL giving the destination before the sender. The body leaves no trace, and a line
  // without a value is shown with an empty p2.
  EXPECT_EQ("Split kludge. p == '\001INTL', p2 == '2:1/1 2:2/2'\n"
            "Parse INTL: ToAddr   == '2:1/1'\n"
            "Parse INTL: FromAddr == '2:2/2'\n"
            "Split kludge. p == '\001MSGID:', p2 == '2:2/2.5 ab'\n"
            "MSGID is valid. FTN addr == '2:2/2.5'\n"
            "Split kludge. p == '\001EMPTY', p2 == ''\n"
            "Split Via. p == '', p2 == '* Origin: O (2:2/2.5)'\n",
            log.Screen());
  LogCapture quiet(4);
  Parse("\001INTL 2:1/1 2:2/2\rBody\r");
  EXPECT_EQ("", quiet.Screen());
}

// Preparing and writing: text in, normalised text out.
TEST_F(MsgTextTest, WritesNormalisedTexts) {
  struct Case {
    const char* name;
    std::string text;
    std::string out;
    bool stable;  // parsing the output again gives the same output
  };
  // In the first case the origin gives the sender a point that the MSGID lacks, so "FMPT 1" is
  // added behind the MSGID. In others a line is normalised from the parsed value instead of
  // copied: "0005" comes out as 5, an unknown flag word is lost, and the text behind the two INTL
  // addresses goes. A SEEN-BY that stood before the tearline moves behind the origin line.
  const Case kCases[] = {
      {"keeps lines, adds nothing when all is there",
       "AREA:NET.TEST\r\001MSGID: 2:345/6 1a2b3c4d\rHello\r--- \r * Origin: Station (2:345/6.1)\r",
       Z("AREA:NET.TEST\r\001MSGID: 2:345/6 1a2b3c4d\r\001FMPT 1\rHello\r---\r"
        " * Origin: Station (2:345/6.1)\r"), true},
      {"INTL rewritten without points, FMPT dropped at point 0",
       "\001INTL  1:1/1  2:2/2 x\r\001FMPT 0\r\001MSGID: 2:2/2 1\rB\r",
       Z("\001INTL 1:1/1 2:2/2\r\001MSGID: 2:2/2 1\rB\r"), true},
      {"TOPT rewritten, FLAGS DIR XYZ written as DIR",
       "\001TOPT 0005\r\001FLAGS DIR XYZ\r\001MSGID: 2:2/2 1\rB",
       Z("\001TOPT 5\r\001FLAGS DIR\r\001MSGID: 2:2/2 1\rB\r"), true},
      {"FLAGS of unknown words disappears",
       "\001FLAGS XYZ PVT\r\001MSGID: 2:2/2 1\rB\r",
       Z("\001MSGID: 2:2/2 1\rB\r"), true},
      {"origin without parentheses gets the address",
       "\001MSGID: 2:345/6 1\rB\r * Origin: Station\r",
       Z("\001MSGID: 2:345/6 1\rB\r * Origin: Station(2:345/6)\r"), true},
      {"two tearlines: the first stays, before the origin",
       "\001MSGID: 2:2/2 1\rB\rSEEN-BY: 2/2\r--- one\r * Origin: O (2:2/2)\r--- two\r\001Via v\r",
       Z("\001MSGID: 2:2/2 1\rB\r--- one\r * Origin: O (2:2/2)\rSEEN-BY: 2/2\r"
        "\001Via v\r"), true},
      {"origin in a control line becomes an origin line",
       "\001X * Origin: A (1:1/1)\r\001MSGID: 2:2/2 1\r",
       Z(" * Origin: A (2:2/2)\r\001MSGID: 2:2/2 1\r"), false},
      {"empty lines after the control lines are the body", "\001MSGID: 2:2/2 1\r\r\r\r",
       Z("\001MSGID: 2:2/2 1\r\r\r\r"), true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Parse(c.text);
    std::string out = Written();
    EXPECT_EQ(c.out, out);
    // In the unstable case the written text opens with an origin line. Read back, the first line
    // of a text is not taken as trailing, so it becomes body and the second pass cannot match the
    // first.
    if (!c.stable) continue;
    // Parsing the output gives the same record as the prepared one (blanked lines aside), and
    // writing that gives the same bytes.
    const std::string from = msg_.fromAddr.ToString(), to = msg_.toAddr.ToString();
    // The body as written (ended by CR); of the flags, those that travel in the text (the others
    // go in the stored attribute word).
    std::string body = msg_.body;
    // Writing ends an unended body with a CR, so "B" in the record comes back as "B\r"; the copy
    // is brought to that form before the comparison.
    if (!body.empty() && body.back() != '\r') body += '\r';
    // Preparing blanks a control line that is to go and leaves it in the list, while the text read
    // back has no such line. Without Named the FLAGS line of unknown words would make the dumps
    // differ.
    const std::string kludges = Dump(Named(msg_.kludges));
    // No Named here: with a tearline or an origin line present, preparing rebuilds the trailing
    // list without blanked lines, so it must match the parsed one as it stands.
    const std::string vias = Dump(msg_.vias);
    const uint32_t flags = msg_.flags & (kMsgEcho | kMsgEmpty);
    const std::string flags_text = msg_.FlagsText();
    // From here msg_ holds the second reading, which is why everything compared below was copied
    // out first.
    Parse(out);
    EXPECT_EQ(from, msg_.fromAddr.ToString());
    EXPECT_EQ(to, msg_.toAddr.ToString());
    EXPECT_EQ(body, msg_.body);
    EXPECT_EQ(kludges, Dump(msg_.kludges));
    EXPECT_EQ(vias, Dump(msg_.vias));
    EXPECT_EQ(flags, msg_.flags & (kMsgEcho | kMsgEmpty));
    EXPECT_EQ(flags_text, msg_.FlagsText());
    EXPECT_EQ(c.out, Written());
  }
}

// The trailing lines as preparing leaves them: the tearline, the origin line, the rest; and a
// second preparing (an action prepares a message, its writer again) changes nothing.
TEST_F(MsgTextTest, PreparingOrdersTheTrailingLinesOnce) {
  const Kludge kTear = Line("---", "T"), kOrigin = Line("", "* Origin: O (1:1/1)");
  // A line with neither name nor value is a blanked one. Such lines are dropped when the list is
  // put in order, which happens only if there is a tearline or an origin line; with neither, the
  // list is left alone and the blanked line shows as "[]".
  const Kludge kSeen = Line("SEEN-BY:", "2/2"), kBlank = Line("", "", false, false);
  const struct {
    const char* name;
    std::vector<Kludge> vias;
    const char* prepared;  // Dump of the lines afterwards
  } kCases[] = {
      {"in order", {kTear, kOrigin, kSeen}, "[---|T][|* Origin: O (2:2/2)][SEEN-BY:|2/2]"},
      {"reversed", {kSeen, kOrigin, kTear}, "[---|T][|* Origin: O (2:2/2)][SEEN-BY:|2/2]"},
      {"origin before the tearline", {kOrigin, kTear}, "[---|T][|* Origin: O (2:2/2)]"},
      {"blanked line first", {kBlank, kTear, kOrigin}, "[---|T][|* Origin: O (2:2/2)]"},
      {"blanked line last", {kTear, kOrigin, kBlank}, "[---|T][|* Origin: O (2:2/2)]"},
      {"nameless line", {kTear, Line("", "x", false, true)}, "[---|T]"},
      {"tearline value with a blank at the end", {Line("---", "T "), kOrigin},
       "[---|T][|* Origin: O (2:2/2)]"},
      {"tearline with an empty value", {Line("---", ""), kSeen}, "[---][SEEN-BY:|2/2]"},
      {"tearline alone", {Line("---", "", true, false)}, "[---]"},
      {"two tearlines", {kTear, Line("---", "U"), kSeen}, "[---|T][SEEN-BY:|2/2]"},
      {"two origin lines", {kOrigin, Line("", "* Origin: P (3:3/3)")},
       "[|* Origin: O (2:2/2)]"},
      {"tearline naming an origin", {Line("---", "* Origin: X (1:1/1)"), kSeen},
       "[|* Origin: X (2:2/2)][SEEN-BY:|2/2]"},
      {"origin address already right", {kTear, Line("", "* Origin: O (2:2/2)")},
       "[---|T][|* Origin: O (2:2/2)]"},
      {"origin address longer", {kTear, Line("", "* Origin: O (2:2/2222)")},
       "[---|T][|* Origin: O (2:2/2)]"},
      {"neither: blanked lines stay", {kSeen, kBlank}, "[SEEN-BY:|2/2][]"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The MSGID makes 2:2/2 the sender, and that address is what preparing puts in the brackets of
    // the origin line: "O (1:1/1)" and the longer "O (2:2/2222)" both end as "O (2:2/2)".
    Parse("\001MSGID: 2:2/2 1\rB\r");
    // The lines are pushed after parsing, in the exact shape given, so that the order and the
    // marks do not depend on how the parser would split them.
    for (const Kludge& k : c.vias) msg_.vias.Push(Kludge(k));
    const std::string once = Written();
    EXPECT_EQ(c.prepared, Dump(msg_.vias));
    EXPECT_EQ(once, Written());
    EXPECT_EQ(c.prepared, Dump(msg_.vias));
  }
}

// The lines of a written text (split at CR), without the final NUL.
std::vector<std::string> LinesOf(const std::string& out) {
  std::vector<std::string> lines;
  size_t start = 0;
  // The bound i + 1 < size() leaves out the final NUL and holds for an empty string too, where
  // size() - 1 would wrap round. Characters after the last CR are not returned: "A\rB\r" gives A
  // and B, "A\rB" only A.
  for (size_t i = 0; i + 1 < out.size(); ++i) {
    if (out[i] == '\r') {
      lines.push_back(out.substr(start, i - start));
      start = i + 1;
    }
  }
  return lines;
}

TEST_F(MsgTextTest, MissingControlLinesAreAddedInOrder) {
  LogCapture log;
  log.FixClock(0x1000);  // serials are 0x8000 plus the calls so far
  g_cfg.force_intl = true;
  msg_.fromAddr = Addr("2:345/6.1");
  msg_.toAddr = Addr("1:2/3.4");
  msg_.flags |= kMsgDir | kMsgLok;
  std::string out = Written();
  ASSERT_EQ('\0', out.back());
  std::vector<std::string> lines = LinesOf(out);
  ASSERT_EQ(5u, lines.size()) << out;
  // INTL names the destination first and carries no points; those of 2:345/6.1 and 1:2/3.4 go into
  // the FMPT and TOPT lines below.
  EXPECT_EQ("\001INTL 1:2/3 2:345/6", lines[0]);
  // The first 24 characters are 18 up to the serial and 6 of its 8 digits. The last two depend on
  // how many serials this run has drawn before, so only their presence is checked, by the length
  // of 26.
  EXPECT_EQ("\001MSGID: 2:345/6.1 000080", lines[1].substr(0, 24));
  EXPECT_EQ(26u, lines[1].size());
  EXPECT_EQ("\001FMPT 1", lines[2]);
  EXPECT_EQ("\001TOPT 4", lines[3]);
  EXPECT_EQ("\001FLAGS DIR LOK", lines[4]);
  // Writing again finds every line: nothing more is added.
  EXPECT_EQ(out, Written());
}

TEST_F(MsgTextTest, NewMsgIdReplacesTheOldOne) {
  LogCapture log;
  log.FixClock(0x20);
  Parse("\001MSGID: 1:1/1 deadbeef\rB\r");
  // The sender is changed after parsing, so a new MSGID has to be built from the record's current
  // address and not from the old line.
  msg_.fromAddr = Addr("2:5/5");
  msg_.flags |= kMsgNewMsgId;
  std::string out = Written();
  EXPECT_EQ("\001MSGID: 2:5/5 00000", out.substr(0, 19));
  // The text ends in CR, B, CR and NUL; the three characters before the NUL show that the body
  // follows the new MSGID line directly, with no other line added between them.
  EXPECT_EQ("\rB\r", out.substr(out.size() - 4, 3));
  EXPECT_EQ(std::string::npos, out.find("deadbeef"));
}

TEST_F(MsgTextTest, WriteTextWritesTheSameBytesAndReportsWriteErrors) {
  const std::string text = "\001MSGID: 2:2/2 1\rBody\r--- \r * Origin: O (2:2/2)\r";
  Parse(text);
  const std::string expected = Written();
  TempDir dir;
  FaultPlatform fault(PosixOs());
  // The fault platform is declared before the object that installs it, so it is destroyed after
  // the former platform is back in place.
  ScopedPlatform swap_os(&fault);
  // A budget of -1 means no limit. The last one is a single byte short of the whole text, so even
  // losing just the final NUL has to be reported as a failure.
  for (int64_t budget : {int64_t{-1}, int64_t{0}, int64_t{10}, int64_t{20}, int64_t{30},
                         static_cast<int64_t>(expected.size() - 1)}) {
    SCOPED_TRACE(budget);
    fault.SetWriteLimit(budget);
    // Written has already prepared the record, and so does each WriteText; parsing again makes
    // every round start from the same unprepared text.
    Parse(text);
    std::unique_ptr<File> f;
    ASSERT_TRUE(Os().Open(dir.File("m"), OpenMode::kWrite, &f, nullptr));
    EXPECT_EQ(budget < 0 ? 1 : 0, msg_.WriteText(f.get()));
    // The file is closed before it is read back, so that the bytes compared are those that a
    // finished write leaves.
    f.reset();
    std::string bytes = ReadFileOrMissing(dir.File("m"));
    if (budget < 0) {
      EXPECT_EQ(expected, bytes);
    } else {
      // A failed write leaves the part that fitted and nothing else: with a budget of 10 the file
      // holds the first ten bytes of the text.
      EXPECT_EQ(expected.substr(0, static_cast<size_t>(budget)), bytes);
    }
  }
}

// Every shape of line gives the same bytes in a string (the text put in place, or written
// the long way when a control line may be cut) as written to a file line by line, and
// appending keeps what the string held.
TEST_F(MsgTextTest, TextInAStringIsTheTextWrittenToAFile) {
  // Longer than the 60000 bytes, CR included, at which a written control line is cut;
  // HugeLinesParseAndWriteBounded checks the cut itself.
  const std::string huge(70000, 'h');
  const struct {
    const char* name;
    std::vector<Kludge> kludges, vias;
    const char* body;
    uint32_t flags;
  } kCases[] = {
      {"plain", {Line("\001PID:", "X 1", true, true)}, {Line("---", "T", true, true)}, "B\r", 0},
      {"value empty or none, nameless lines",
       {Line("\001A", "", true, true), Line("\001B", "", true, false),
        Line("", "gone", false, true)},
       {Line("SEEN-BY:", "", true, true), Line("", "", false, false)},
       "no CR", 0},
      {"empty message", {}, {}, "ignored\r", kMsgEmpty},
      {"nothing at all", {}, {}, "", 0},
      {"a control line past the bound", {Line("\001X", huge, true, true)}, {}, "B\r", 0},
      {"a trailing line past the bound", {}, {Line("SEEN-BY:", huge, true, true)}, "B", 0},
  };
  TempDir dir;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Way 0 writes the file that ways 1 and 2 are compared with, so it has to come first in each
    // case. The record is built anew for each way because writing prepares it, and a second way
    // would otherwise start from lines already put in order.
    for (int way = 0; way < 3; ++way) {
      msg_.Reset();
      msg_.fromAddr = Addr("2:2/2");
      msg_.toAddr = Addr("2:3/4");
      // With a MSGID present none is made up. A made-up one takes a new serial at each call, and
      // the three ways could then not give the same bytes.
      msg_.kludges.Add("\001MSGID: 2:2/2 1");
      for (const Kludge& k : c.kludges) msg_.kludges.Push(Kludge(k));
      for (const Kludge& k : c.vias) msg_.vias.Push(Kludge(k));
      msg_.body = c.body;
      msg_.flags |= c.flags;
      if (way == 0) {
        std::unique_ptr<File> f;
        ASSERT_TRUE(Os().Open(dir.File("m"), OpenMode::kWrite, &f, nullptr));
        ASSERT_EQ(1, msg_.WriteText(f.get()));
      } else if (way == 1) {
        EXPECT_EQ(ReadFileOrMissing(dir.File("m")), Written());
      } else {
        // AppendTextTo must add behind what the string holds, where WriteTextTo gives the text
        // alone.
        std::string out = "head";
        msg_.AppendTextTo(&out);
        EXPECT_EQ("head" + ReadFileOrMissing(dir.File("m")), out);
      }
    }
  }
}

TEST_F(MsgTextTest, AddViaOldStyleWithUtcSetting) {
  LogCapture log;
  log.FixClock(kMarch5th2000);
  g_cfg.utc = 3;
  msg_.toAddr = Addr("1:2/3");
  msg_.AddVia();
  EXPECT_EQ("[\001Via|2:345/6 Sulvex 3.01/OS2 05 Mar 2000 14:07:09 UTC+0300]", Dump(msg_.vias));
  // In the old style the setting is only a label for the local clock time: going from 3 to -5
  // changes "+0300" to "-0500" while 14:07:09 stays. AddVia first removes an own Via at the end of
  // the list, hence still one line.
  g_cfg.utc = -5;
  msg_.AddVia();  // replaces its own line
  EXPECT_EQ("[\001Via|2:345/6 Sulvex 3.01/OS2 05 Mar 2000 14:07:09 UTC-0500]", Dump(msg_.vias));
}

TEST_F(MsgTextTest, AddViaNewStyleAndComputedOffset) {
  LogCapture log;
  log.FixClock(kMarch5th2000);
  g_cfg.use_new_via = true;
  g_cfg.utc = 3;
  msg_.AddVia();
  // The new style gives the time in UTC, so here the setting is reckoned in: 14:07:09 local less 3
  // hours is 11:07:09.
  EXPECT_EQ("[\001Via|2:345/6 @20000305.110709.UTC Sulvex 3.01/OS2]", Dump(msg_.vias));
  g_cfg.utc = kUtcNotSet;  // computed from the zone: UTC here
  g_cfg.use_new_via = false;
  msg_.vias.Clear();
  msg_.AddVia();
  EXPECT_EQ("[\001Via|2:345/6 Sulvex 3.01/OS2 05 Mar 2000 14:07:09 UTC+0000]", Dump(msg_.vias));
}

// Without the UTC setting the offset comes from the local and UTC clock times (hours * 100 +
// minutes), once per run.
TEST_F(MsgTextTest, AddViaComputesTheOffsetFromClockTimesOncePerRun) {
  struct Case {
    const char* tz;
    const char* via;
  };
  // A zone such as XYZ-3 lies east of UTC, as POSIX counts west as positive. The offset is the
  // difference of the two clock readings with the minutes cut off: 1707 - 1407 = 300 gives +0300,
  // and 1937 - 1407 = 530 gives +0500. The date plays no part, as the last case shows.
  const Case kCases[] = {
      {"XYZ-3", "2:345/6 Sulvex 3.01/OS2 05 Mar 2000 17:07:09 UTC+0300"},
      {"XYZ+5", "2:345/6 Sulvex 3.01/OS2 05 Mar 2000 09:07:09 UTC-0500"},
      {"XYZ-5:30", "2:345/6 Sulvex 3.01/OS2 05 Mar 2000 19:37:09 UTC+0500"},
      // 02:52 local against 14:07 UTC: -1155, so -11 (toward zero).
      {"XYZ-12:45", "2:345/6 Sulvex 3.01/OS2 06 Mar 2000 02:52:09 UTC-1100"},
  };
  LogCapture log;
  log.FixClock(kMarch5th2000);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.tz);
    tz_.Set(c.tz);
    // The offset is kept for the whole run; without dropping it here every case would show that of
    // an earlier one.
    ForgetViaUtcOffset();
    msg_.Reset();
    msg_.AddVia();
    ASSERT_EQ(1u, msg_.vias.Count());
    EXPECT_EQ(c.via, msg_.vias[0].value);
  }
  // A later change of zone does not change the offset of this run.
  tz_.Set("UTC");
  msg_.Reset();
  msg_.AddVia();
  // The clock time follows the new zone and is 14:07:09 again, but the label is still the -1100
  // worked out in the last case.
  EXPECT_EQ("2:345/6 Sulvex 3.01/OS2 05 Mar 2000 14:07:09 UTC-1100", msg_.vias[0].value);
}

TEST_F(MsgTextTest, AddViaUsesTheAkaServingTheDestination) {
  LogCapture log;
  log.FixClock(kMarch5th2000);
  g_cfg.utc = 0;
  AddAka(Addr("1:1/100"), Addr("1:*/*"));
  msg_.toAddr = Addr("1:2/3");
  msg_.AddVia();
  ASSERT_EQ(1u, msg_.vias.Count());
  EXPECT_EQ("1:1/100 Sulvex 3.01/OS2 05 Mar 2000 14:07:09 UTC+0000", msg_.vias[0].value);
}

TEST_F(MsgTextTest, RoutingTwiceLeavesOneOwnVia) {
  LogCapture log;
  log.FixClock(kMarch5th2000);
  g_cfg.utc = 0;
  Parse("\001MSGID: 1:1/1 1\rB\r\001Via 1:1/1 Sulvex 3.01/OS2 x\r");
  msg_.AddVia();
  std::string once = Written();
  Parse(once);
  msg_.AddVia();
  std::string twice = Written();
  // The Via of 1:1/1 names the same program but another address, so it stays. The own line is last
  // after the second parse and is replaced by one with the same fixed time, which makes the two
  // texts equal byte for byte.
  EXPECT_EQ(once, twice);
  EXPECT_EQ(Z("\001MSGID: 1:1/1 1\rB\r\001Via 1:1/1 Sulvex 3.01/OS2 x\r"
                        "\001Via 2:345/6 Sulvex 3.01/OS2 05 Mar 2000 14:07:09 UTC+0000\r"),
            twice);
}

TEST_F(MsgTextTest, DeleteOwnViaLooksAtTheLastLineOfEachList) {
  struct Case {
    const char* name;
    const char* via;
    bool removed;
  };
  // A line is taken as own only if the name is Via in any case, the value begins with the own
  // address and the program is named. 2:345/60 begins with the digits of 2:345/6 but is another
  // node.
  const Case kCases[] = {
      {"own", "\001Via 2:345/6 Sulvex 3.01/OS2 x", true},
      {"own, name in lower case", "\001vIA 2:345/6 @20000305.110709.UTC Sulvex 3.01/OS2", true},
      {"other system", "\001Via 2:345/6 Other 1.0 x", false},
      {"other address", "\001Via 2:345/60 Sulvex 3.01/OS2", false},
      {"no value", "\001Via", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    msg_.Reset();
    msg_.vias.Add(c.via);
    // The same line goes into both lists because DeleteOwnVia has to clear the control lines as
    // well as the trailing lines.
    msg_.kludges.Add(c.via);
    msg_.DeleteOwnVia();
    EXPECT_EQ(c.removed ? 0u : 1u, msg_.vias.Count());
    EXPECT_EQ(c.removed ? 0u : 1u, msg_.kludges.Count());
  }
  // Only the last line counts.
  msg_.Reset();
  msg_.vias.Add("\001Via 2:345/6 Sulvex 3.01/OS2 x");
  msg_.vias.Add("SEEN-BY: 1/1");
  msg_.DeleteOwnVia();
  // The SEEN-BY behind the own Via shields it: the last line is not a Via, so both stay.
  EXPECT_EQ(2u, msg_.vias.Count());
}

TEST_F(MsgTextTest, DeleteOwnViaTracesAtLogLevel5) {
  LogCapture log(5);
  msg_.vias.Add("\001Via 2:345/6 Sulvex 3.01/OS2 x");
  g_cfg.log_level = 5;
  msg_.DeleteOwnVia();
  // The blank inside '2:345/6 ' belongs to the text looked for; it is what keeps 2:345/60 from
  // matching.
  EXPECT_EQ("Delete our via. Via is '2:345/6 ' Via (or Klu) in msg: \001Via '--' "
            "2:345/6 Sulvex 3.01/OS2 x\n",
            log.Screen());
  log.ClearScreen();
  // Lowering the configured level silences the trace but not the work: the line must still be gone
  // below.
  g_cfg.log_level = 4;
  msg_.vias.Add("\001Via 2:345/6 Sulvex 3.01/OS2 x");
  msg_.DeleteOwnVia();
  EXPECT_EQ("", log.Screen());
  EXPECT_TRUE(msg_.vias.Empty());
}

TEST_F(MsgTextTest, KludgeTextSkipsBlankedLines) {
  EXPECT_EQ("", msg_.KludgeText());
  msg_.kludges.Add("\001A 1");
  msg_.kludges.Add("\001B");
  msg_.kludges.Add("\001C 3");
  msg_.kludges[1].Blank();
  // Each line is ended by a CR and no NUL is added, unlike a written text; the blanked line leaves
  // no empty line behind.
  EXPECT_EQ("\001A 1\r\001C 3\r", msg_.KludgeText());
}

TEST_F(MsgTextTest, HugeLinesParseAndWriteBounded) {
  std::string one_line(1 << 20, 'x');
  Parse(one_line);
  EXPECT_EQ(one_line, msg_.body);
  std::string kludge = "\001" + one_line;
  Parse(kludge + "\rBody\r");
  EXPECT_EQ("Body\r", msg_.body);
  std::string out = Written();
  // The body of a megabyte is kept in full, but a control line is cut when written: ^A, 59998
  // characters and the CR make 60000 bytes, so even a cut line is properly ended.
  EXPECT_EQ("\001" + std::string(59998, 'x') + "\r", out.substr(0, 60000));
}

// The Via stamp of the last message is used again within its second, on the real clock: never
// across a change of the UTC offset, the Via style or the time zone.
TEST_F(MsgTextTest, AKeptViaStampFollowsTheOffsetTheStyleAndTheZone) {
  // A reset record has no Via line of its own, so each call makes AddVia supply a stamp, mostly
  // within the same second as the call before; that is when a kept stamp could wrongly be used
  // again.
  auto via = [this] {
    msg_.Reset();
    msg_.AddVia();
    return msg_.vias.Count() == 1 ? msg_.vias[0].value : std::string("!none");
  };
  // "... HH:MM:SS UTC+hhmm": the hour.
  auto hour = [](const std::string& v) {
    // "HH:MM:SS UTC+hhmm" is 8 + 1 + 8 = 17 characters, so the hour starts 17 from the end,
    // whatever the length of the address and program name before it.
    const char* h = v.c_str() + v.size() - 17;
    return (h[0] - '0') * 10 + (h[1] - '0');
  };
  auto tail = [](const std::string& v) { return v.substr(v.size() - 8); };
  g_cfg.utc = 3;
  EXPECT_EQ("UTC+0300", tail(via()));
  g_cfg.utc = -5;
  EXPECT_EQ("UTC-0500", tail(via()));
  g_cfg.use_new_via = true;
  EXPECT_NE(std::string::npos, via().find(".UTC Sulvex 3.01/OS2"));
  g_cfg.use_new_via = false;
  g_cfg.utc = 0;
  const std::string utc = via();
  // The offset setting stays 0 and the style stays old, so the zone is all that changes between
  // the two stamps.
  tz_.Set("XYZ-3");
  const std::string east = via();
  // The remainder covers a change of day: 22 hours UTC is 1 hour in the zone three hours east.
  EXPECT_EQ((hour(utc) + 3) % 24, hour(east)) << utc << " / " << east;
}

}  // namespace
