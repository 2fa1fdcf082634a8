/*
 * Checks that WriteSamplePestDatabase takes its signature from whatever file it is given: each
 * case writes a patterned file, builds the database beside it, decodes both data files with order
 * checking and reads back the one signature and info record. A missing source file or target
 * folder must fail with a non-empty reason.
 */
#include "standins/samplepest_database.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <vector>

#include "common/base/crc32.h"
#include "common/format/pest_file.h"
#include "common/format/pest_info_record.h"
#include "common/format/signature_record.h"
#include "common/port/scratch_folder.h"
#include "tools/qxdat/file_io.h"

namespace qx::standins {
namespace {

// Byte i is i*31+7 modulo 256, e.g. byte 9 is 286-256 = 30; since 31 is odd the pattern repeats
// only every 256 bytes.
std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 31 + 7);
  return bytes;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
}

// ASSERT macros work only in functions returning void, so failures here are recorded with EXPECT
// and the caller's later checks fail on the result.
pest_file::Decoded Decode(const std::string& path) {
  std::vector<uint8_t> file;
  std::string reason;
  EXPECT_TRUE(dat::ReadWholeFile(path, &file, &reason)) << reason;
  pest_file::Decoded decoded;
  EXPECT_EQ(pest_file::DecodeImage(file.data(), file.size(), pest_file::CheckOrder::kVerify, &decoded),
            kDatOk);
  return decoded;
}

// The signature carries the identity checksum of whatever file it was given
// (its first 2047 bytes, or all of a smaller file) and its size.
TEST(SamplePestDatabaseTest, ListsTheGivenFileByItsHeadChecksum) {
  // Sizes below, at and above the 2047-byte head: 1000 is checksummed whole, 2047 exactly fills
  // the head, and 70000 contributes only its first 2047 bytes while file_size still says 70000.
  for (const size_t size : {size_t{1000}, size_t{2047}, size_t{70000}}) {
    SCOPED_TRACE(size);
    port::ScratchFolder folder("samplepest-db");
    const std::vector<uint8_t> pest = Pattern(size);
    WriteBytes(folder.Child("samplepest.exe"), pest);
    std::string error;
    ASSERT_TRUE(WriteSamplePestDatabase(folder.Child("samplepest.exe"), folder.path(), &error)) << error;

    const pest_file::Decoded signatures = Decode(folder.Child("QXFILE.DAT"));
    ASSERT_EQ(signatures.record_count, 1);
    SignatureCursor cursor(signatures.data.data(), signatures.data.size(), signatures.record_count);
    SignatureView view;
    ASSERT_TRUE(cursor.Next(&view));
    EXPECT_EQ(view.pest_id, kSamplePestId);
    EXPECT_EQ(std::string(view.name, view.name_length), kSamplePestName);
    EXPECT_EQ(view.pvt, Crc32(pest.data(), std::min(size, size_t{2047})));
    EXPECT_EQ(view.file_size, size);

    const pest_file::Decoded infos = Decode(folder.Child("QXINFO.DAT"));
    PestInfoCursor info_cursor(infos.data.data(), infos.data.size(), infos.record_count);
    PestInfoView info;
    ASSERT_TRUE(info_cursor.Next(&info));
    EXPECT_EQ(info.pest_id, kSamplePestId);
    EXPECT_STREQ(info.category, "Trojan");
    const std::string description = info.description;
    EXPECT_NE(description.find("Path:"), std::string::npos);
    EXPECT_NE(description.find("More Info:"), std::string::npos);
  }
}

TEST(SamplePestDatabaseTest, MissingFileOrFolderFailsWithAReason) {
  port::ScratchFolder folder("samplepest-db");
  std::string error;
  // First the source file is absent; then the file exists but the target folder does not, so only
  // the write can fail. error is cleared between so the second check sees its own reason.
  EXPECT_FALSE(WriteSamplePestDatabase(folder.Child("absent.exe"), folder.path(), &error));
  EXPECT_FALSE(error.empty());
  WriteBytes(folder.Child("samplepest.exe"), Pattern(10));
  error.clear();
  EXPECT_FALSE(WriteSamplePestDatabase(folder.Child("samplepest.exe"), folder.Child("no-such-folder"), &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace qx::standins
