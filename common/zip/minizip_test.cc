// The ZIP library must write archives with traditional password encryption
// and read them back, which the packaged build of it cannot do.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "unzip.h"
#include "zip.h"

namespace {

namespace fs = std::filesystem;

// One member of a test archive; the same password is used to write it and to read it back.
struct Entry {
  std::string name;
  std::string content;
  const char* password;  // null: stored without encryption
};

// The tag and the run's random seed name the file, so tests in one run do not share an archive.
fs::path TempArchive(const char* tag) {
  return fs::temp_directory_path() / (std::string("qx_minizip_") + tag + "_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".zip");
}

void WriteArchive(const fs::path& path, const std::vector<Entry>& entries) {
  // An ASSERT here returns only from this helper. The test then goes on, and its later reads fail
  // instead.
  zipFile zf = zipOpen64(path.string().c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(zf, nullptr);
  for (const Entry& e : entries) {
    zip_fileinfo info{};
    // The CRC is handed to the open call, which needs it for the encryption header of a password
    // entry.
    uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(e.content.data()), static_cast<uInt>(e.content.size()));
    // Deflate at level 9 with raw streams (negative window bits); a null password writes the entry
    // unencrypted.
    ASSERT_EQ(ZIP_OK, zipOpenNewFileInZip3(zf, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                           Z_DEFLATED, 9, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                                           e.password, crc));
    ASSERT_EQ(ZIP_OK, zipWriteInFileInZip(zf, e.content.data(), static_cast<unsigned>(e.content.size())));
    ASSERT_EQ(ZIP_OK, zipCloseFileInZip(zf));
  }
  ASSERT_EQ(ZIP_OK, zipClose(zf, nullptr));
}

// Reads the named entry; returns the unzip status of the open or the read.
int ReadEntry(const fs::path& path, const std::string& name, const char* password, std::string* out) {
  unzFile uf = unzOpen64(path.string().c_str());
  // A failed open is reported as -1000, so the caller gets a status that is not UNZ_OK.
  if (uf == nullptr) return -1000;
  int rc = unzLocateFile(uf, name.c_str(), 0);
  if (rc == UNZ_OK) rc = unzOpenCurrentFilePassword(uf, password);
  if (rc == UNZ_OK) {
    out->clear();
    char buf[4096];
    int n;
    while ((n = unzReadCurrentFile(uf, buf, sizeof buf)) > 0) out->append(buf, static_cast<size_t>(n));
    rc = n;  // 0 at the end, negative on error (a wrong password fails here or at close)
    int close_rc = unzCloseCurrentFile(uf);
    // A read error takes precedence. The close status, which reports a CRC mismatch, counts only
    // after a clean read.
    if (rc == UNZ_OK) rc = close_rc;
  }
  unzClose(uf);
  return rc;
}

TEST(MinizipTest, PasswordProtectedArchiveRoundTrips) {
  std::string big;
  // Each line is about 29 bytes, so this is roughly 145 KB, many times the 4096-byte read buffer.
  for (int i = 0; i < 5000; ++i) big += "line " + std::to_string(i) + " of the cookie list\n";
  const std::vector<Entry> entries = {
      {"plain.txt", "not secret", nullptr},
      {"secret.dat", big, "s3cret"},
      {"folder/inner.bin", std::string("\x00\x01\x02\xff", 4), "other"},
  };
  const fs::path path = TempArchive("roundtrip");
  WriteArchive(path, entries);

  for (const Entry& e : entries) {
    SCOPED_TRACE(e.name);
    std::string got;
    ASSERT_EQ(UNZ_OK, ReadEntry(path, e.name, e.password, &got));
    EXPECT_EQ(e.content, got);
  }

  // The encrypted entry is really encrypted: the wrong password or none
  // does not give the content back.
  std::string got;
  // Traditional encryption's one-byte check can let a wrong password through by chance. In that
  // case the content must still come out different.
  EXPECT_TRUE(ReadEntry(path, "secret.dat", "wrong", &got) != UNZ_OK || got != big);
  EXPECT_TRUE(ReadEntry(path, "secret.dat", nullptr, &got) != UNZ_OK || got != big);
  fs::remove(path);
}

TEST(MinizipTest, EntryInformationListsStoredNamesAndSizes) {
  const fs::path path = TempArchive("info");
  WriteArchive(path, {{"a.exe", std::string(3000, 'a'), nullptr}, {"sub/b.dll", "bb", "pw"}});
  unzFile uf = unzOpen64(path.string().c_str());
  ASSERT_NE(uf, nullptr);
  unz_global_info64 gi{};
  ASSERT_EQ(UNZ_OK, unzGetGlobalInfo64(uf, &gi));
  EXPECT_EQ(2u, gi.number_entry);
  std::vector<std::pair<std::string, uint64_t>> seen;
  // unzGoToNextFile returns a status other than UNZ_OK after the last entry, and that ends the
  // loop.
  for (int rc = unzGoToFirstFile(uf); rc == UNZ_OK; rc = unzGoToNextFile(uf)) {
    unz_file_info64 fi{};
    char name[256];
    ASSERT_EQ(UNZ_OK, unzGetCurrentFileInfo64(uf, &fi, name, sizeof name, nullptr, 0, nullptr, 0));
    seen.emplace_back(name, fi.uncompressed_size);
    // Bit 0 of the general-purpose flags marks encryption, and only sub/b.dll was given a
    // password.
    EXPECT_EQ(std::string(name) == "sub/b.dll", (fi.flag & 1) != 0) << "encryption flag of " << name;
  }
  unzClose(uf);
  // The central directory keeps the order in which the entries were written.
  EXPECT_EQ((std::vector<std::pair<std::string, uint64_t>>{{"a.exe", 3000}, {"sub/b.dll", 2}}), seen);
  fs::remove(path);
}

TEST(MinizipTest, NonArchiveIsRefused) {
  const fs::path path = TempArchive("bogus");
  {
    std::FILE* f = std::fopen(path.string().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // A local-header signature alone is not an archive, because unzOpen64 needs the end record.
    std::fputs("PK\x03\x04 but nothing more", f);
    std::fclose(f);
  }
  EXPECT_EQ(nullptr, unzOpen64(path.string().c_str()));
  fs::remove(path);
}

}  // namespace
