#include "engine/tamper_stamp.h"

#include <gtest/gtest.h>

#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "common/base/crc32.h"
#include "common/port/file_system.h"
#include "common/port/scratch_folder.h"
#include "common/port/system.h"

namespace qx::engine {
namespace {

using port::ScratchFolder;

// Four bytes that, appended to `data`, make its CRC-32 equal `target`. The
// CRC is affine in the appended bits, so the 32 unit vectors span all
// changes and a 32x32 system over GF(2) gives the bytes.
std::string ForceCrc(const std::string& data, uint32_t target) {
  auto crc_with = [&](uint32_t tail) {
    std::string full = data;
    for (int i = 0; i < 4; ++i) full += static_cast<char>(tail >> (8 * i));
    return Crc32(full.data(), full.size());
  };
  const uint32_t base = crc_with(0);
  uint32_t column[32];
  for (int bit = 0; bit < 32; ++bit) column[bit] = crc_with(uint32_t{1} << bit) ^ base;
  // Solve sum(x_bit * column[bit]) = target ^ base by elimination.
  uint32_t rows_of[32];  // which input bits produce each pivot column
  uint32_t want = target ^ base;
  uint32_t solution = 0;
  for (int bit = 0; bit < 32; ++bit) rows_of[bit] = uint32_t{1} << bit;
  for (int pivot = 0; pivot < 32; ++pivot) {
    int row = pivot;
    while (row < 32 && !((column[row] >> pivot) & 1u)) ++row;
    if (row == 32) continue;
    std::swap(column[row], column[pivot]);
    std::swap(rows_of[row], rows_of[pivot]);
    for (int other = 0; other < 32; ++other) {
      if (other != pivot && ((column[other] >> pivot) & 1u)) {
        column[other] ^= column[pivot];
        rows_of[other] ^= rows_of[pivot];
      }
    }
  }
  for (int pivot = 0; pivot < 32; ++pivot) {
    if ((want >> pivot) & 1u) solution ^= rows_of[pivot];
  }
  std::string tail;
  for (int i = 0; i < 4; ++i) tail += static_cast<char>(solution >> (8 * i));
  return data + tail;
}

uint64_t CreationOf(const std::string& path) {
  port::File file;
  port::FileTimes times;
  if (!file.Open(path, port::Access::kRead, port::kShareAll, port::Disposition::kOpenExisting) ||
      !file.GetTimes(&times)) {
    return 0;
  }
  return times.creation;
}

// True when a creation time written in `folder` is kept there (never under
// wine; natively where user extended attributes work).
bool FolderKeepsCreationTimes(const ScratchFolder& folder) {
  const std::string path = folder.WriteFile("keeps-creation-check", "x");
  port::File file;
  port::FileTimes times;
  bool kept = false;
  if (file.Open(path, port::Access::kReadWrite, port::kShareAll, port::Disposition::kOpenExisting) &&
      file.GetTimes(&times)) {
    times.creation = WithStamp(times.creation, static_cast<uint16_t>(StampOf(times.creation) ^ 0x1234));
    port::FileTimes back;
    kept = file.SetTimes(times) && file.GetTimes(&back) && back.creation == times.creation;
  }
  file.Close();
  port::DeletePath(path);
  return kept;
}

class TamperStampTest : public ::testing::Test {
 protected:
  void TearDown() override { port::SimulateCreationTimeNotKept(false); }
  ScratchFolder folder_{"stamp"};
};

TEST(TamperStampBits, StampLivesInBits32To47) {
  EXPECT_EQ(WithStamp(0x0123456789ABCDEFull, 0xBEEF), 0x0123BEEF89ABCDEFull);
  EXPECT_EQ(StampOf(0x0123BEEF89ABCDEFull), 0xBEEF);
}

TEST_F(TamperStampTest, ChecksumOfWholeFileOrZero) {
  EXPECT_EQ(TamperStamp::FileChecksum(folder_.Child("missing")), 0u);
  EXPECT_EQ(TamperStamp::FileChecksum(folder_.WriteFile("empty", "")), 0u);
  const std::string big(200000, 'q');  // several read chunks
  EXPECT_EQ(TamperStamp::FileChecksum(folder_.WriteFile("big", big)), Crc32(big.data(), big.size()));
  EXPECT_EQ(TamperStamp::FileChecksum(folder_.WriteFile("crlf", "C:\\A\r\n")), Crc32("C:\\A\r\n", 6));
}

TEST_F(TamperStampTest, StampedFilePassesAndKeepsItsWriteTime) {
  const std::string path = folder_.WriteFile("excluded.dat", "C:\\TOOLS\r\n");
  port::FileTimes set;
  set.last_access = 132224930000000000ull;
  set.last_write = 132224931234567800ull;
  {
    port::File file;
    ASSERT_TRUE(file.Open(path, port::Access::kReadWrite, port::kShareAll, port::Disposition::kOpenExisting));
    ASSERT_TRUE(file.SetTimes(set));
  }
  TamperStamp stamp;
  stamp.Stamp(path);
  port::File file;
  port::FileTimes after;
  ASSERT_TRUE(file.Open(path, port::Access::kRead, port::kShareAll, port::Disposition::kOpenExisting));
  ASSERT_TRUE(file.GetTimes(&after));
  file.Close();
  // (The checksum's read may refresh the access time, which is then written
  // back as read.)
  EXPECT_EQ(after.last_write, set.last_write);
  EXPECT_TRUE(stamp.Verify(path));
  EXPECT_EQ(ScratchFolder::ReadFile(path), "C:\\TOOLS\r\n");
  if (FolderKeepsCreationTimes(folder_)) {
    EXPECT_EQ(StampOf(after.creation), static_cast<uint16_t>(Crc32("C:\\TOOLS\r\n", 10)));
    EXPECT_EQ(stamp.KnowledgeFor(path), TamperStamp::Knowledge::kKept);
  } else {
    EXPECT_EQ(stamp.KnowledgeFor(path), TamperStamp::Knowledge::kNotKept);
  }
}

TEST_F(TamperStampTest, ChangedContentIsTruncatedWhereStampsAreKept) {
  if (!FolderKeepsCreationTimes(folder_)) GTEST_SKIP() << "creation times are not kept in " << folder_.path();
  const std::string path = folder_.WriteFile("excluded.dat", "C:\\TOOLS\r\n");
  TamperStamp stamp;
  stamp.Stamp(path);
  const uint64_t creation = CreationOf(path);
  // An in-place rewrite keeps the creation time, as an editor saving over
  // the file does.
  folder_.WriteFile("excluded.dat", "C:\\TOOLS\r\nC:\\EVIL\r\n");
  ASSERT_EQ(CreationOf(path), creation);
  EXPECT_FALSE(stamp.Verify(path));
  EXPECT_EQ(ScratchFolder::ReadFile(path), "");
  EXPECT_TRUE(stamp.Verify(path));  // an empty file is never tampered

  // A fresh object (a new process) has no knowledge yet; its probe finds
  // that stamps are kept, so the check still runs.
  folder_.WriteFile("excluded.dat", "never stamped\r\n");
  TamperStamp fresh;
  EXPECT_FALSE(fresh.Verify(path));
  EXPECT_EQ(fresh.KnowledgeFor(path), TamperStamp::Knowledge::kKept);
}

TEST_F(TamperStampTest, ChecksumsZeroAndAllOnesAreNeverTampered) {
  for (uint32_t target : {0u, 0xFFFFFFFFu}) {
    const std::string content = ForceCrc("C:\\SOME\\PATH\r\n", target);
    ASSERT_EQ(Crc32(content.data(), content.size()), target);
    const std::string path = folder_.WriteFile("forced.dat", content);
    TamperStamp stamp;
    EXPECT_TRUE(stamp.Verify(path));
    EXPECT_EQ(ScratchFolder::ReadFile(path), content);
  }
}

// Where a written creation time is not kept (simulated natively; for real
// under wine), a file the engine stamped must not be judged tampered, by the
// object that stamped it nor by a fresh one.
TEST_F(TamperStampTest, FolderThatKeepsNoStampSkipsTheCheck) {
  port::SimulateCreationTimeNotKept(true);
  const std::string path = folder_.WriteFile("excluded.dat", "C:\\TOOLS\r\n");
  TamperStamp stamp;
  stamp.Stamp(path);
  EXPECT_EQ(stamp.KnowledgeFor(path), TamperStamp::Knowledge::kNotKept);
  folder_.WriteFile("excluded.dat", "C:\\TOOLS\r\nC:\\MORE\r\n");
  EXPECT_TRUE(stamp.Verify(path));

  TamperStamp fresh;
  EXPECT_EQ(fresh.KnowledgeFor(path), TamperStamp::Knowledge::kUnknown);
  EXPECT_TRUE(fresh.Verify(path));
  EXPECT_EQ(fresh.KnowledgeFor(path), TamperStamp::Knowledge::kNotKept);
  EXPECT_EQ(ScratchFolder::ReadFile(path), "C:\\TOOLS\r\nC:\\MORE\r\n");

  // The probe leaves nothing behind.
  port::PathAttributes attributes;
  EXPECT_FALSE(GetPathAttributes(path + "." + std::to_string(port::CurrentProcessId()) + ".probe", &attributes));
}

// Whatever sits at the probe's name is left alone: a link planted there is
// not followed (its target keeps its content), a file there is neither
// truncated nor deleted; the probe takes another name.
TEST_F(TamperStampTest, ProbeNeverOpensWhatHoldsItsName) {
  const std::string path = folder_.WriteFile("excluded.dat", "never stamped\r\n");
  const std::string probe = path + "." + std::to_string(port::CurrentProcessId()) + ".probe";
  const std::string victim = folder_.WriteFile("victim.txt", "precious");
  struct Planted {
    const char* what;
    bool link;
  };
  const Planted cases[] = {{"file", false}, {"link", true}};
  for (const Planted& c : cases) {
    SCOPED_TRACE(c.what);
#ifdef _WIN32
    if (c.link) continue;  // links need rights a test cannot count on
#else
    if (c.link) {
      ASSERT_EQ(0, symlink(victim.c_str(), probe.c_str()));
    }
#endif
    if (!c.link) folder_.WriteFile(probe.substr(folder_.path().size() + 1), "someone else's");
    port::SimulateCreationTimeNotKept(true);  // the probe must find out, so it runs
    TamperStamp fresh;
    EXPECT_TRUE(fresh.Verify(path));
    EXPECT_EQ(fresh.KnowledgeFor(path), TamperStamp::Knowledge::kNotKept);  // probed under another name
    EXPECT_EQ(ScratchFolder::ReadFile(victim), "precious");
    port::PathAttributes attributes;
    if (c.link) {
#ifndef _WIN32
      struct stat st;
      EXPECT_EQ(0, lstat(probe.c_str(), &st));
      EXPECT_TRUE(S_ISLNK(st.st_mode));
#endif
    } else {
      EXPECT_EQ(ScratchFolder::ReadFile(probe), "someone else's");
    }
    EXPECT_FALSE(GetPathAttributes(probe.substr(0, probe.size() - 6) + ".1.probe", &attributes));
    port::DeletePath(probe);
  }
}

#ifdef _WIN32
TEST_F(TamperStampTest, FileThatCannotBeOpenedForWritingIsTrusted) {
  if (!FolderKeepsCreationTimes(folder_)) GTEST_SKIP() << "creation times are not kept (wine)";
  const std::string path = folder_.WriteFile("excluded.dat", "never stamped\r\n");
  port::File reader;  // shares reading only: no one may open for writing
  ASSERT_TRUE(reader.Open(path, port::Access::kRead, port::kShareRead, port::Disposition::kOpenExisting));
  TamperStamp stamp;
  EXPECT_TRUE(stamp.Verify(path));
  reader.Close();
  EXPECT_EQ(ScratchFolder::ReadFile(path), "never stamped\r\n");
}
#endif

}  // namespace
}  // namespace qx::engine
