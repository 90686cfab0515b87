#ifndef SULVEX_CONFIG_CONFIG_TEST_UTIL_H_
#define SULVEX_CONFIG_CONFIG_TEST_UTIL_H_

// Test helpers of the configuration reader (linked into sulvex_tests only).

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "core/forwarding_platform.h"
#include "core/platform.h"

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

// Replaces the statement handlers by test handlers for the lifetime of the object, and
// records what they saw in Seen(). ResetConfigReader() runs at destruction.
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

  static std::vector<std::string>& Seen();
};

#endif  // SULVEX_CONFIG_CONFIG_TEST_UTIL_H_
