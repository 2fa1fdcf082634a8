/*
 * Checks ComputeFileChecksums against Crc32 taken directly over the bytes written to disk. File
 * sizes fall below, at and above the 2047- and 4096-byte prefixes, and each checksum must cover
 * exactly min(size, prefix) bytes. Turning want_second off must leave the identity checksum
 * unchanged and the second one kNoFileChecksum. A second test gives an empty file, a missing path
 * and a folder; each must fail and reset both checksums.
 */
#include "common/base/file_identity.h"

#include <gtest/gtest.h>

#include <string>

#include "common/base/crc32.h"
#include "common/port/scratch_folder.h"

namespace qx {
namespace {

// Bytes that do not repeat, so every prefix length gives its own checksum.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  uint32_t x = 12345;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>(x >> 24);
  }
  return s;
}

// Clamps n to the content's length, mirroring the min(size, limit) that PrefixLength applies to
// the file.
uint32_t CrcOfPrefix(const std::string& s, size_t n) { return Crc32(s.data(), n < s.size() ? n : s.size()); }

TEST(FileIdentityTest, ChecksumsCoverTheirPrefixOfTheFile) {
  struct Case {
    size_t size;
    size_t identity_bytes;
    size_t second_bytes;
  };
  // Each case gives the file size and the byte counts each checksum must cover; at 2048 the
  // identity prefix stops at 2047 while the second takes all 2048.
  const Case kCases[] = {
      {1, 1, 1},
      {1000, 1000, 1000},  // shorter than both prefixes: the two checksums are equal
      {2047, 2047, 2047},
      {2048, 2047, 2048},
      {4096, 2047, 4096},
      {100000, 2047, 4096},
  };
  port::ScratchFolder folder("identity");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.size);
    const std::string content = Pattern(c.size);
    const std::string path = folder.WriteFile("f" + std::to_string(c.size), content);
    FileChecksums sums;
    ASSERT_TRUE(ComputeFileChecksums(path, &sums));
    EXPECT_EQ(sums.identity, CrcOfPrefix(content, c.identity_bytes));
    EXPECT_EQ(sums.second, CrcOfPrefix(content, c.second_bytes));

    FileChecksums identity_only;
    ASSERT_TRUE(ComputeFileChecksums(path, &identity_only, /*want_second=*/false));
    EXPECT_EQ(identity_only.identity, sums.identity);
    EXPECT_EQ(identity_only.second, kNoFileChecksum);
  }
}

TEST(FileIdentityTest, UnreadableOrEmptyFilesGiveNoChecksum) {
  port::ScratchFolder folder("identity");
  // The folder's own path is a directory rather than a regular file, and it too must make the call
  // return false.
  const std::string paths[] = {folder.WriteFile("empty", ""), folder.Child("missing"), folder.path()};
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    FileChecksums sums;
    // Preset to 1 so the test shows that a failure overwrites the caller's values instead of
    // leaving them.
    sums.identity = sums.second = 1;
    EXPECT_FALSE(ComputeFileChecksums(path, &sums));
    EXPECT_EQ(sums.identity, kNoFileChecksum);
    EXPECT_EQ(sums.second, kNoFileChecksum);
  }
}

}  // namespace
}  // namespace qx
