#ifndef SULVEX_CONFIG_CONFIG_TEST_UTIL_H_
#define SULVEX_CONFIG_CONFIG_TEST_UTIL_H_

// Test helpers of the configuration reader (linked into sulvex_tests only).

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/parser.h"
#include "core/forwarding_platform.h"
#include "core/platform.h"
#include "core/test_util.h"

// A platform that passes every call to the one in use when it was made, except that GetEnv
// sees the variables set here first. Installs itself on construction, restores on destruction.
class EnvPlatform final : public ForwardingPlatform {
 public:
  EnvPlatform();
  ~EnvPlatform() override;

  void Set(const std::string& name, const std::string& value) { vars_[name] = value; }

  int GetEnv(const std::string& name, std::string* value) override;

 private:
  std::map<std::string, std::string> vars_;
};

// A small table of test statements (Table(), for ReadConfiguration) whose handlers record
// what they saw in Seen(). The object empties Seen() at both ends of its life and runs
// ResetConfigReader() at destruction.
//   LogLevel: NUMBER          records "<file base name>:<number>"
//   LogFile: STRING           records "S:<text>"; empty: "Missed parameter: Log file name."
//   UTC: [ "+" | "-" ] NUMBER records "U:<signed number>" (uses Peek/AcceptChar)
//   Mask: STRING flags        flags in flags mode up to the end of line: records "F:<chars>"
//   Address:                  peeks the end of line, then reports "Address at end."
//   Origin:                   reports "first" and then "second" (only one may show)
class TestStatements {
 public:
  TestStatements();
  ~TestStatements();
  TestStatements(const TestStatements&) = delete;
  TestStatements& operator=(const TestStatements&) = delete;

  static const StatementTable& Table();
  static std::vector<std::string>& Seen();
};


// The one way tests read a configuration text: writes text to path, every "$D" replaced by
// dir, and reads it as the whole configuration. Returns ReadConfiguration's result (1 when it
// was accepted); the test resets what it wants reset before.
int ReadConfigText(const std::string& path, const std::string& text, const std::string& dir);

// A test that reads rule configurations from a file in a temporary directory, with every
// reader, rule and setting state forgotten before and after each reading.
class RuleConfigTest : public ::testing::Test {
 protected:
  void SetUp() override { Forget(); }
  void TearDown() override { Forget(); }

  static void Forget();

  // Replaces "$D" by the temporary directory.
  std::string Expand(std::string text) const;
  // Reads a configuration made of the lines; returns ReadConfiguration's result.
  int Read(const std::string& lines);
  std::string file() const { return dir_.File("sulvex.cfg"); }
  // The error report for line number `line` of the file, text `text`, caret at `pos`.
  std::string Report(int line, const std::string& text, size_t pos, const std::string& msg) const;

  TempDir dir_;
  LogCapture log_;
};

#endif  // SULVEX_CONFIG_CONFIG_TEST_UTIL_H_
