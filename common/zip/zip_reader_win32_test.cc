// The two open modes differ only on Windows, in what they let other holders
// of the archive do.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/zip/zip_reader.h"
#include "common/zip/zip_temp_file.h"
#include "common/zip/zip_writer.h"

namespace qx {
namespace {

namespace fs = std::filesystem;

class ZipReaderShareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (fs::temp_directory_path() / ("qx_zip_share_" + std::to_string(GetCurrentProcessId()) + ".zip")).string();
    ASSERT_TRUE(WriteZip(path_, {{"a.txt", "content", ZipWriteEntry::Method::kDeflated, {}}}));
  }
  void TearDown() override {
    if (other_ != INVALID_HANDLE_VALUE) CloseHandle(other_);
    DeleteFileA(path_.c_str());
  }
  // Another holder of the archive, with the given access and sharing.
  void HoldOpen(DWORD access, DWORD share) {
    other_ = CreateFileA(path_.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, other_);
  }

  std::string path_;
  HANDLE other_ = INVALID_HANDLE_VALUE;
};

TEST_F(ZipReaderShareTest, ReaderAloneOpensInNormalMode) {
  ZipReader reader;
  ASSERT_TRUE(reader.Open(path_));
  EXPECT_FALSE(reader.opened_read_only());
}

TEST_F(ZipReaderShareTest, ArchiveHeldByAReaderOpensInNormalMode) {
  HoldOpen(GENERIC_READ, FILE_SHARE_READ);
  ZipReader reader;
  ASSERT_TRUE(reader.Open(path_));
  EXPECT_FALSE(reader.opened_read_only());
}

TEST_F(ZipReaderShareTest, ArchiveHeldByAWriterFallsBackToReadOnlyMode) {
  HoldOpen(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ZipReader reader;
  ASSERT_TRUE(reader.Open(path_));
  EXPECT_TRUE(reader.opened_read_only());
  std::vector<uint8_t> out;
  ASSERT_TRUE(reader.ExtractToMemory(0, &out));
  EXPECT_EQ("content", std::string(out.begin(), out.end()));
}

TEST_F(ZipReaderShareTest, ArchiveLockedExclusivelyDoesNotOpen) {
  HoldOpen(GENERIC_READ, 0);
  ZipReader reader;
  EXPECT_FALSE(reader.Open(path_));
}

// While the reader holds the archive, nobody may write it in normal mode.
TEST_F(ZipReaderShareTest, NormalModeKeepsWritersOut) {
  ZipReader reader;
  ASSERT_TRUE(reader.Open(path_));
  HANDLE writer = CreateFileA(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_EQ(INVALID_HANDLE_VALUE, writer);
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
}

// The scratch file for nested archives exists while its handle is open,
// nobody else can read it meanwhile, and it is gone once the handle closes.
TEST(ZipTempFileWin32, ExistsOnlyWhileItsHandleIsOpen) {
  const std::string path =
      (fs::temp_directory_path() / ("qx_zip_scratch_" + std::to_string(GetCurrentProcessId()) + ".tmp")).string();
  DeleteFileA(path.c_str());
  {
    ZipTempFile scratch;
    ASSERT_EQ(ZipTempFile::CreateResult::kCreated, scratch.Create(path));
    ASSERT_TRUE(scratch.Append(reinterpret_cast<const uint8_t*>("data"), 4));
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(path.c_str()));
    HANDLE other = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(INVALID_HANDLE_VALUE, other);
    if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
    ZipTempFile second;
    EXPECT_EQ(ZipTempFile::CreateResult::kNameTaken, second.Create(path));
  }
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(path.c_str()));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
}

}  // namespace
}  // namespace qx
