#include "config/expand_env.h"

#include <string>

#include <gtest/gtest.h>

#include "config/config_test_util.h"

namespace {

TEST(ExpandEnvTest, Cases) {
  EnvPlatform env;
  env.Set("HOME_DIR", "/home/x");
  env.Set("EMPTY", "");
  struct Case {
    std::string in;
    std::string out;
  };
  const Case kCases[] = {
      {"plain text", "plain text"},
      {"a%HOME_DIR%b", "a/home/xb"},
      {"%HOME_DIR%%HOME_DIR%", "/home/x/home/x"},
      {"%41%", "A"},                // no variable "41": hexadecimal code
      {"%141%", "A"},               // modulo 256
      {"%ffffff61%", "a"},          // long hexadecimal numbers do not overflow
      {"a%b%", "a\x0b"},            // letters a-f are hexadecimal too
      {"%0%x", std::string("\0x", 2)},
      {"%%", "%"},
      {"100%%", "100%"},
      {"%%41%", "%41%"},            // "%%" first, then a lone '%' at the end
      {"%%%", "%%"},
      {"%NOSUCHVAR%x", "x"},        // neither a variable nor hexadecimal: removed
      {"%4g%", ""},
      {"%EMPTY%x", "x"},            // a variable with an empty value
      {"50%", "50%"},               // lone '%' at the end
      {"5%x", "5%x"},               // lone '%' copied with the next character
      {"%a%%b%", "\n\x0b"},
      {"", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(c.out, ExpandEnv(c.in.data(), c.in.size()));
  }
}

TEST(ExpandEnvTest, RealEnvironmentVariable) {
  std::string path;
  ASSERT_TRUE(Os().GetEnv("PATH", &path));
  EXPECT_EQ("<" + path + ">", ExpandEnv("<%PATH%>", 8));
}

}  // namespace
