// Actions as a user meets them: the real program scans a *.MSG directory and carries out the
// configured actions.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "core/test_util.h"

namespace {

void Put16(std::string* s, size_t at, uint16_t v) {
  (*s)[at] = static_cast<char>(v & 0xFF);
  (*s)[at + 1] = static_cast<char>(v >> 8);
}

void PutText(std::string* s, size_t at, size_t size, const std::string& text) {
  std::memcpy(&(*s)[at], text.data(), text.size() < size ? text.size() : size);
}

// A stored message (190-byte header and text) from 2:5020/1 to 2:5020/1000.
std::string MsgFile(const std::string& subject, const std::string& body) {
  std::string f(190, '\0');
  PutText(&f, 0, 36, "Joe Sender");
  PutText(&f, 36, 36, "Sysop");
  PutText(&f, 72, 72, subject);
  PutText(&f, 144, 20, "01 Jan 24  10:00:00");
  Put16(&f, 166, 1000);  // destination node
  Put16(&f, 168, 1);     // origin node
  Put16(&f, 172, 5020);  // origin net
  Put16(&f, 174, 5020);  // destination net
  Put16(&f, 176, 2);     // destination zone
  Put16(&f, 178, 2);     // origin zone
  Put16(&f, 186, 0x0100);  // Loc
  return f + body + std::string(1, '\0');
}

// A subject that would run a command if it reached the shell unquoted.
TEST(ActionsE2eTest, CallPassesMessageTextAsOneLiteralArgument) {
  TempDir dir;
  const std::string pwned = dir.File("pwned");
  const std::string subject = "x'; touch " + pwned + "; echo '";
  ASSERT_LE(subject.size(), 71u);
  ASSERT_TRUE(RunShellScript("mkdir net", dir.path()).status == 0);
  ASSERT_TRUE(WriteFile(dir.File("net/1.msg"), MsgFile(subject, "Hello\r")));
  ASSERT_TRUE(WriteFile(dir.File("args.sh"),
                        "printf '%s\\n' \"$#\" \"$@\" > \"$(dirname \"$0\")/args.txt\"\n"));
  ASSERT_TRUE(WriteFile(dir.File("sulvex.cfg"),
                        "Address: 2:5020/1000\n"
                        "LogFile: \"" + dir.File("sulvex.log") + "\"\n"
                        "ScanDir: \"" + dir.File("net") + "\"\n"
                        "Mask: * * * * * *\n"
                        "Action: Call \"sh " + dir.File("args.sh") + " @Subject\"\n"));
  const ProgramResult r = RunProgram({"-c", dir.File("sulvex.cfg")}, dir.path());
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_EQ("1\n" + subject + "\n", ReadFileOrMissing(dir.File("args.txt"))) << r.out;
  EXPECT_FALSE(FileExists(pwned));
  EXPECT_NE(std::string::npos, r.out.find("Done execution. Error code == 0\n")) << r.out;
}

}  // namespace
