/*
 * Tests IdentifyFile, IdentifyFilePrefix and IdentifyBuffer against a signature file built in a
 * scratch folder from three patterned contents. SetUp writes and loads that database and points
 * the exclusion list at a file in the same folder. Each case writes a file or passes bytes, then
 * checks the pestId and sizeMatches of the record or its absence. TearDown then checks that every
 * record was given back to the host. Platform-only cases cover a file held open for writing on
 * Windows and non-regular files elsewhere.
 */
#include "engine/scan/file_identification.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "common/base/crc32.h"
#include "common/port/file_system.h"
#include "common/port/scratch_folder.h"
#include "engine/database/test_dat_files.h"
#include "engine/host_records.h"
#include "engine/testing/fake_host.h"

namespace qx::engine {
namespace {

using testing::Signature;

// Bytes that do not repeat within 2047, so prefixes differ from each other.
std::string Pattern(size_t n, uint8_t seed) {
  // A linear congruential sequence whose top byte is kept. The seed is first spread by a
  // multiplier, so seeds 1, 2, 3 and 4 start far apart.
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>(x >> 24);
  }
  return s;
}

// For strings of at most 2047 bytes this equals the identity checksum, since the whole content is
// the prefix.
uint32_t Crc(const std::string& s) { return Crc32(s.data(), s.size()); }

class FileIdentificationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pest_ = Pattern(2047, 1);
    short_pest_ = Pattern(300, 2);
    raw_pest_ = Pattern(500, 3);
    // Three signatures: Long Pest fills the prefix exactly, Short Pest is shorter than it, and Raw
    // Pest is stored complemented, which the database must also match.
    const std::string signatures = folder_.Child("QXFILE.DAT");
    testing::WriteBytes(signatures, testing::SignatureFile({
                                        Signature(1, Crc(pest_), "Long Pest", 2047),
                                        Signature(2, Crc(short_pest_), "Short Pest", 300),
                                        // Stored as the register before its final inversion.
                                        Signature(3, ~Crc(raw_pest_), "Raw Pest", 500),
                                    }));
    // Load answers 0 on success; without a database every later case would be meaningless, hence
    // ASSERT.
    ASSERT_EQ(database_.Load(signatures), 0);
    // The list file lies inside the scratch folder, so only entries this test adds apply.
    exclusions_.SetFilePath(folder_.Child("excluded.dat"));
    exclusions_.Reload();
  }
  // Every record a case got must have been freed with FreePestInformation, else the host still
  // counts its blocks.
  void TearDown() override { EXPECT_EQ(testing::LiveHostBlocks(), 0); }

  // Identifies the file and returns (pestId, sizeMatches), or (0, -1) for null.
  std::pair<int32_t, int32_t> Scan(const std::string& path) {
    PEST_INFORMATION* info = IdentifyFile(database_, exclusions_, path);
    if (info == nullptr) return {0, -1};
    EXPECT_STREQ(info->path, path.c_str());
    const std::pair<int32_t, int32_t> result(info->pestId, info->sizeMatches);
    FreePestInformation(info);
    return result;
  }
  // Buffers carry no path, so a non-null one fails the case.
  int32_t ScanBytes(const std::string& bytes) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    PEST_INFORMATION* info = IdentifyBuffer(database_, data, static_cast<uint32_t>(bytes.size()));
    if (info == nullptr) return 0;
    EXPECT_EQ(info->path, nullptr);
    const int32_t id = info->pestId;
    FreePestInformation(info);
    return id;
  }

  port::ScratchFolder folder_{"identify"};
  PestDatabase database_;
  ExclusionList exclusions_;
  std::string pest_, short_pest_, raw_pest_;
};

TEST_F(FileIdentificationTest, FilesByContentAndSize) {
  struct Case {
    const char* name;
    std::string content;
    int32_t pest_id;       // 0: null
    int32_t size_matches;  // when found
  };
  // Sizes decide sizeMatches: 100000 or 2048 bytes share the 2047-byte prefix and are found, but
  // differ from the stored 2047, so 0. Short Pest plus one byte is checksummed over 301 bytes, so
  // it matches nothing.
  const Case cases[] = {
      {"empty file", "", 0, 0},
      {"exactly the 2047 bytes", pest_, 1, 1},
      {"100000 bytes with the same start", pest_ + Pattern(100000 - 2047, 9), 1, 0},
      {"2048 bytes: the 2048th is not read", pest_ + "x", 1, 0},
      {"shorter pest, whole content", short_pest_, 2, 1},
      {"shorter pest plus one byte", short_pest_ + "x", 0, 0},
      {"pvt stored as the raw register", raw_pest_, 3, 1},
      {"unknown content", Pattern(700, 4), 0, 0},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder_.WriteFile("f" + std::to_string(i++) + ".exe", c.content);
    const auto result = Scan(path);
    EXPECT_EQ(result.first, c.pest_id);
    if (c.pest_id != 0) {
      EXPECT_EQ(result.second, c.size_matches);
    }
    // The walk's way, from the size and bytes of its own open: same answer.
    uint8_t prefix[kIdentityPrefix] = {};
    std::copy_n(c.content.data(), PrefixLength(c.content.size()), prefix);
    PEST_INFORMATION* info = IdentifyFilePrefix(database_, path, c.content.size(), prefix);
    EXPECT_EQ(info != nullptr ? info->pestId : 0, c.pest_id);
    if (info != nullptr) {
      EXPECT_EQ(info->sizeMatches, c.size_matches);
      EXPECT_STREQ(info->path, path.c_str());
      FreePestInformation(info);
    }
  }
  // A file that does not exist cannot be opened, so no record.
  EXPECT_EQ(Scan(folder_.Child("missing.exe")).first, 0);
}

TEST_F(FileIdentificationTest, RecordCarriesTheSignature) {
  const std::string path = folder_.WriteFile("pest.exe", short_pest_);
  PEST_INFORMATION* info = IdentifyFile(database_, exclusions_, path);
  ASSERT_NE(info, nullptr);
  // pvt and fileSize come from the signature, not from the file.
  EXPECT_EQ(info->pvt, Crc(short_pest_));
  EXPECT_STREQ(info->name, "Short Pest");
  EXPECT_EQ(info->fileSize, 300u);
  // reserved1 still holds the word fresh host blocks carry, so identification never writes it.
  EXPECT_EQ(info->reserved1, testing::kFreshBlockWord);
  FreePestInformation(info);
}

TEST_F(FileIdentificationTest, BuffersUseTheSamePrefix) {
  struct Case {
    const char* name;
    std::string bytes;
    int32_t pest_id;
  };
  // A buffer has no size to compare, so 2048 bytes still identify as Long Pest.
  const Case cases[] = {
      {"empty buffer", "", 0},
      {"2047 bytes", pest_, 1},
      {"2048 bytes", pest_ + "y", 1},
      {"whole short pest", short_pest_, 2},
      {"raw register", raw_pest_, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ScanBytes(c.bytes), c.pest_id);
  }
  // A null buffer counts as length 0, whatever length is given, and matches nothing.
  EXPECT_EQ(IdentifyBuffer(database_, nullptr, 100), nullptr);
}

TEST_F(FileIdentificationTest, ExcludedFilesAreNullButTheirBytesAreKnown) {
  // Only "listed" is added to the list; files in the other two folders are refused as well, so the
  // list rejects those folders without an entry.
  const std::string quarantine = folder_.MakeFolder("Quarantine");
  const std::string restore = folder_.MakeFolder("x_restore");
  const std::string listed = folder_.MakeFolder("listed");
  ASSERT_TRUE(exclusions_.Add(listed));
  const std::string paths[] = {
      quarantine + port::kPathSeparator + "a.exe",
      restore + port::kPathSeparator + "b.exe",
      listed + port::kPathSeparator + "c.exe",
  };
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    testing::WriteBytes(path, std::vector<uint8_t>(short_pest_.begin(), short_pest_.end()));
    EXPECT_EQ(Scan(path).first, 0);
  }
  // The same bytes as a buffer are identified, since IdentifyBuffer never consults the list.
  EXPECT_EQ(ScanBytes(short_pest_), 2);
  // Removed as stored (the short form, on Windows).
  const char* stored = exclusions_.FindFirst();
  ASSERT_NE(stored, nullptr);
  ASSERT_TRUE(exclusions_.Remove(stored));
  // Once the entry is removed, the file in "listed" is scanned again.
  EXPECT_EQ(Scan(paths[2]).first, 2);
}

#ifdef _WIN32
// IdentifyFile shares read access only, so its open fails while another handle writes; after Close
// the same file is found.
TEST_F(FileIdentificationTest, FileOpenForWritingElsewhereIsNotRead) {
  const std::string path = folder_.WriteFile("busy.exe", short_pest_);
  port::File writer;
  ASSERT_TRUE(writer.Open(path, port::Access::kWrite, port::kShareAll, port::Disposition::kOpenExisting));
  EXPECT_EQ(Scan(path).first, 0);
  writer.Close();
  EXPECT_EQ(Scan(path).first, 2);
}
#endif

#ifndef _WIN32
// A FIFO without a writer, and a link to a device, are refused at once: the
// open never waits and nothing but a regular file is read. A link to a pest
// is identified as the pest.
TEST_F(FileIdentificationTest, OnlyRegularFilesAreReadAndNothingWaits) {
  const std::string fifo = folder_.Child("pipe.exe");
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  const std::string device = folder_.Child("zero.exe");
  ASSERT_EQ(0, symlink("/dev/zero", device.c_str()));
  const std::string link = folder_.Child("link.exe");
  ASSERT_EQ(0, symlink(folder_.WriteFile("target.bin", short_pest_).c_str(), link.c_str()));
  // Run on another thread so a blocking open shows up as a timeout instead of a stalled test.
  auto scans = std::async(std::launch::async, [&] {
    return std::vector<int32_t>{Scan(fifo).first, Scan(device).first, Scan(link).first};
  });
  // std::_Exit rather than a failure: a hung std::async future would block in its destructor
  // forever.
  if (scans.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    std::fprintf(stderr, "identification hung\n");
    std::_Exit(1);
  }
  EXPECT_EQ(scans.get(), (std::vector<int32_t>{0, 0, 2}));
}
#endif

}  // namespace
}  // namespace qx::engine
