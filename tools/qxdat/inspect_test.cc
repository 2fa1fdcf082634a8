/*
 * Tests Inspect against files made by the tool's own builders, some of them then damaged by
 * patching single header fields or bytes. The cases cover a clean round trip and a block without
 * checksum. They also cover a header count below the record count, a wrong version marker and each
 * file kind. Further cases force the wrong kind and feed short or damaged files. The last ones
 * check the kind-name helpers and the choice of kind by file name. Each test checks fields of the
 * returned FileReport.
 */
#include "tools/qxdat/inspect.h"

#include <gtest/gtest.h>

#include "common/base/byte_io.h"
#include "common/format/pest_file.h"
#include "tools/qxdat/data_writer.h"

namespace qx::dat {
namespace {

// Three records that differ in which optional fields are set. The first has no image_crc or opaque
// bytes, the second has both, and the third has only an id and a name, so each optional field is
// seen surviving the round trip.
std::vector<SignatureRecord> Signatures() {
  std::vector<SignatureRecord> records(3);
  records[0].pest_id = 1;
  records[0].pvt = 0xAAAA0001;
  records[0].file_size = 10;
  records[0].name = "One";
  records[1].pest_id = 2;
  records[1].pvt = 0xAAAA0002;
  records[1].image_crc = 0xBBBB0002;
  records[1].opaque = {9, 8, 7};
  records[1].name = "Two";
  records[2].pest_id = 3;
  records[2].name = "Three";
  return records;
}

// Patches only the header's count field, leaving the body and its check value as built.
void SetCount(std::vector<uint8_t>* file, int32_t count) { ByteWriter(file).PatchU32(pest_file::kCountOffset, static_cast<uint32_t>(count)); }

TEST(InspectTest, SignatureFileRoundTrip) {
  const std::vector<uint8_t> file = BuildSignatureFile(Signatures());
  const FileReport r = Inspect(file, FileKind::kUnknown);
  EXPECT_EQ(r.code, kDatOk);
  EXPECT_EQ(r.kind, FileKind::kSignatures);
  EXPECT_TRUE(r.has_magic);
  EXPECT_EQ(r.check_stored, r.check_computed);
  EXPECT_EQ(r.version, pest_file::kVersionMarker);
  EXPECT_EQ(r.count, 3);
  // The block fills everything after the 512-byte header.
  EXPECT_EQ(r.block_length, file.size() - 512);
  EXPECT_TRUE(r.has_block_header);
  // Matching the plain record layout shows the block header was read from the descrambled body,
  // not the scrambled one.
  EXPECT_EQ(r.decoded_size, LayOutSignatures(Signatures()).size());
  EXPECT_NE(r.block_checksum, 0u);
  ASSERT_EQ(r.signatures.size(), 3u);
  EXPECT_EQ(r.signatures[1].opaque, (std::vector<uint8_t>{9, 8, 7}));
  EXPECT_EQ(r.signatures[1].image_crc, 0xBBBB0002u);
  EXPECT_EQ(r.signatures[2].name, "Three");
  EXPECT_EQ(r.records_in_data, 3u);
}

// Shows the block checksum is optional: a file built without one still verifies.
TEST(InspectTest, WithoutBlockChecksum) {
  zq::EncodeOptions options;
  options.checksum = false;
  options.level = 1;
  const FileReport r = Inspect(BuildSignatureFile(Signatures(), options), FileKind::kUnknown);
  EXPECT_EQ(r.code, kDatOk);
  EXPECT_EQ(r.block_checksum, 0u);
  EXPECT_EQ(r.signatures.size(), 3u);
}

// A smaller header count shows only that many, while the report still says
// how many the data holds.
TEST(InspectTest, CountSmallerThanRecords) {
  std::vector<uint8_t> file = BuildSignatureFile(Signatures());
  SetCount(&file, 2);
  const FileReport r = Inspect(file, FileKind::kUnknown);
  EXPECT_EQ(r.code, kDatOk);  // the count is outside the checked body
  EXPECT_EQ(r.signatures.size(), 2u);
  EXPECT_EQ(r.records_in_data, 3u);
}

TEST(InspectTest, WrongVersionStillShowsRecords) {
  std::vector<uint8_t> file = BuildSignatureFile(Signatures());
  // Overwrites only the low half of the version marker. The patched-copy decode must still give
  // all three records while the verdict stays kDatIncompatible.
  ByteWriter(&file).PatchU32(pest_file::kVersionOffset, 0x2A61C001u);
  const FileReport r = Inspect(file, FileKind::kUnknown);
  EXPECT_EQ(r.code, kDatIncompatible);
  EXPECT_TRUE(r.records_decoded);
  EXPECT_EQ(r.signatures.size(), 3u);
}

TEST(InspectTest, PestInfoFile) {
  // The second record has an empty extra before a set category, which checks that empty strings do
  // not shift the fields after them.
  const std::vector<PestInfoRecord> infos = {{5, "e", "Spyware", "Watches", "", "2003"}, {6, "", "Dialer", "", "", ""}};
  const FileReport r = Inspect(BuildPestInfoFile(infos), FileKind::kUnknown);
  EXPECT_EQ(r.code, kDatOk);
  EXPECT_EQ(r.kind, FileKind::kPestInfo);
  // Kind byte 3 is the pest-info value, as KindFromByte maps it.
  EXPECT_EQ(r.kind_field, 3u);
  ASSERT_EQ(r.infos.size(), 2u);
  EXPECT_EQ(r.infos[0].description, "Watches");
  EXPECT_EQ(r.infos[0].extra, "e");
  EXPECT_EQ(r.infos[1].category, "Dialer");
  EXPECT_TRUE(r.signatures.empty());
}

TEST(InspectTest, TwexcFile) {
  const std::vector<ExclusionEntry> entries = {{0x1234, "a.dll"}, {0, "b.dll"}};
  const std::vector<uint8_t> file = BuildTwexcFile(entries);
  const FileReport r = Inspect(file, FileKind::kUnknown);
  EXPECT_EQ(r.code, kDatOk);
  EXPECT_EQ(r.kind, FileKind::kTwexc);
  EXPECT_EQ(r.check_stored, r.check_computed);
  EXPECT_EQ(r.decoded_size, 2 * twexc::kRecordSize);
  ASSERT_EQ(r.exclusions.size(), 2u);
  EXPECT_EQ(r.exclusions[0].head_crc, 0x1234u);
  EXPECT_EQ(r.exclusions[1].name, "b.dll");
  EXPECT_EQ(r.records_in_data, 2u);

  // Read as a scrambled file it is corrupt: its block is stored as it is.
  EXPECT_EQ(Inspect(file, FileKind::kSignatures).code, kDatCorrupt);
  // And a signature file is no exclusion file.
  const FileReport forced = Inspect(BuildSignatureFile(Signatures()), FileKind::kTwexc);
  EXPECT_TRUE(forced.kind_forced);
  EXPECT_EQ(forced.code, kDatCorrupt);
}

TEST(InspectTest, DamagedAndShortFiles) {
  const std::vector<uint8_t> good = BuildSignatureFile(Signatures());
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    int32_t code;
  };
  std::vector<uint8_t> body = good;
  // Flipping the low bit of the last byte changes the body under the check value.
  body.back() ^= 1;
  std::vector<uint8_t> magic = good;
  magic[0] = 'X';
  // An empty file has no magic. The four-byte case passes the magic test but has nothing else, and
  // a bare header has no body; both give kDatCorrupt.
  const Case cases[] = {
      {"empty", {}, kDatWrongMagic},
      {"magic only", {'P', 'E', 'S', 'T'}, kDatCorrupt},
      {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 512), kDatCorrupt},
      {"damaged body", body, kDatCorrupt},
      {"wrong magic", magic, kDatWrongMagic},
  };
  for (const Case& c : cases) {
    const FileReport r = Inspect(c.file, FileKind::kUnknown);
    EXPECT_EQ(r.code, c.code) << c.what;
    EXPECT_FALSE(r.records_decoded) << c.what;
    EXPECT_EQ(r.file_size, c.file.size()) << c.what;
  }
}

// ParseKindName is exact, so the capitalised "Signatures" is rejected, unlike file names, which
// KindFromFileName upper-cases.
TEST(InspectTest, KindNames) {
  FileKind k = FileKind::kUnknown;
  for (const char* name : {"signatures", "info", "twexc"}) {
    ASSERT_TRUE(ParseKindName(name, &k)) << name;
    EXPECT_STREQ(KindName(k), name);
  }
  EXPECT_FALSE(ParseKindName("unknown", &k));
  EXPECT_FALSE(ParseKindName("Signatures", &k));
  EXPECT_EQ(KindFromByte(1), FileKind::kSignatures);
  EXPECT_EQ(KindFromByte(2), FileKind::kTwexc);
  EXPECT_EQ(KindFromByte(3), FileKind::kPestInfo);
  EXPECT_EQ(KindFromByte(0), FileKind::kUnknown);
}

// Files from other writers carry no kind in the header: the file name, the
// way the suite's readers open them, decides; the header wins when it names
// a kind, and --kind wins over both.
TEST(InspectTest, HeaderWithoutKindIsReadByItsFileName) {
  // Zeroes the whole 32-bit kind field, so the header names no known kind and the file name has to
  // decide.
  const auto without_kind = [](std::vector<uint8_t> file) {
    ByteWriter(&file).PatchU32(pest_file::kKindOffset, 0);
    return file;
  };
  const std::vector<uint8_t> signatures = without_kind(BuildSignatureFile(Signatures()));
  const std::vector<uint8_t> infos = without_kind(BuildPestInfoFile({{5, "", "Spyware", "", "", ""}}));
  const std::vector<uint8_t> twexc = without_kind(BuildTwexcFile({{0x1234, "a.dll"}}));
  // Paths with either separator and any letter case resolve. A suffix after the name, the name
  // used as a folder, or no name at all leave the kind unknown and give no records.
  const struct {
    const std::vector<uint8_t>* file;
    const char* name;
    FileKind kind;
    size_t records;
  } cases[] = {
      {&signatures, "QXFILE.DAT", FileKind::kSignatures, 3},
      {&signatures, "/data/qxfile.dat", FileKind::kSignatures, 3},
      {&signatures, "C:\\QUELLIX\\QxFile.Dat", FileKind::kSignatures, 3},
      {&infos, "dir/QXINFO.DAT", FileKind::kPestInfo, 1},
      {&twexc, "twexc.dat", FileKind::kTwexc, 1},
      {&twexc, "TWEXC.DAT", FileKind::kTwexc, 1},
      {&signatures, "QXFILE.DAT.bak", FileKind::kUnknown, 0},
      {&signatures, "QXFILE.DAT/other", FileKind::kUnknown, 0},
      {&signatures, "", FileKind::kUnknown, 0},
  };
  for (const auto& c : cases) {
    const FileReport r = Inspect(*c.file, FileKind::kUnknown, c.name);
    EXPECT_EQ(r.kind, c.kind) << c.name;
    EXPECT_EQ(r.kind_from_file_name, c.kind != FileKind::kUnknown) << c.name;
    EXPECT_EQ(r.signatures.size() + r.infos.size() + r.exclusions.size(), c.records) << c.name;
    EXPECT_EQ(r.kind_field, 0u) << c.name;
    // The detector's reader itself refuses a twexc.dat without its kind byte.
    if (c.kind == FileKind::kTwexc) {
      EXPECT_EQ(r.code, kDatCorrupt) << c.name;
    } else if (c.kind == FileKind::kSignatures) {
      EXPECT_EQ(r.code, kDatOk) << c.name;
    }
  }
  // A header that names a kind is believed over the name.
  const FileReport named = Inspect(BuildSignatureFile(Signatures()), FileKind::kUnknown, "twexc.dat");
  EXPECT_EQ(named.kind, FileKind::kSignatures);
  EXPECT_FALSE(named.kind_from_file_name);
  // --kind is believed over both.
  const FileReport forced = Inspect(signatures, FileKind::kPestInfo, "QXFILE.DAT");
  EXPECT_EQ(forced.kind, FileKind::kPestInfo);
  EXPECT_FALSE(forced.kind_from_file_name);
}

}  // namespace
}  // namespace qx::dat
