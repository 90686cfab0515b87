#include "pkt/pkt_file_bytes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "core/fault_platform.h"
#include "core/platform.h"
#include "core/test_util.h"

namespace {

// Bytes that differ from position to position, so that a piece read twice or left out shows.
std::string Pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 7 + i / 251) & 0xFF);
  return s;
}

// Files of sizes around the growth steps, read one after another into the same room (growing
// and shrinking), through the system's files and through files whose size is found by seeking
// to their end (a test platform's): each read gives exactly the file's bytes.
TEST(PktFileBytesTest, ReadsEveryFileWholeIntoTheSameRoom) {
  TempDir dir;
  const size_t kSizes[] = {0, 1, 57, 65535, 65536, 65537, 200000, 3, 131073, 0, 70000};
  FaultPlatform seeking(Os());
  for (Platform* platform : {static_cast<Platform*>(nullptr), static_cast<Platform*>(&seeking)}) {
    ScopedPlatform scoped(platform ? platform : &Os());
    PktFileBytes bytes;
    unsigned seed = 0;
    for (size_t size : kSizes) {
      SCOPED_TRACE(size);
      const std::string want = Pattern(size, ++seed);
      const std::string path = dir.File("p" + std::to_string(seed) + ".pkt");
      WriteFile(path, want);
      int e = 0;
      ASSERT_EQ(1, bytes.Read(path, &e));
      ASSERT_EQ(size, bytes.size());
      EXPECT_EQ(size == 0, bytes.empty());
      EXPECT_TRUE(want == std::string(bytes.data(), bytes.size()));
    }
    bytes.clear();
    EXPECT_TRUE(bytes.empty());
    bytes.Release();
    EXPECT_EQ(0u, bytes.size());
  }
}

TEST(PktFileBytesTest, AMissingFileGivesItsReasonAndNoBytes) {
  TempDir dir;
  WriteFile(dir.File("a.pkt"), "abc");
  PktFileBytes bytes;
  ASSERT_EQ(1, bytes.Read(dir.File("a.pkt"), nullptr));
  int e = 0;
  EXPECT_EQ(0, bytes.Read(dir.File("missing.pkt"), &e));
  EXPECT_EQ(ENOENT, e);
  EXPECT_EQ(0u, bytes.size());
}

}  // namespace
