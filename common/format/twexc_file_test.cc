/*
 * Tests the exclusion file round trip and byte layout, and checks that each malformed image is
 * rejected without touching the output. Files are built with BuildTwexcRecords, zq::Encode and
 * BuildTwexcImage. They are read through a helper that preloads a marker entry and passes null for
 * an empty file. Each rejection case is a copy of one good file with a single change.
 */
#include "common/format/twexc_file.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/base/byte_io.h"
#include "common/format/pest_file.h"
#include "common/zq/zq_block.h"
#include "common/zq/zq_encoder.h"

namespace qx {
namespace {

std::vector<ExclusionEntry> SampleEntries() {
  // Includes a zero checksum, an all-ones checksum with an empty name, and a 2434-byte name whose
  // zero falls on the record's last byte.
  return {
      {0x1234ABCDu, "keyhelper.dll"},
      {0, "anyfile.dll"},
      {0xFFFFFFFFu, ""},
      {7, std::string(twexc::kNameCapacity - 1, 'L')},  // longest name that fits
  };
}

std::vector<uint8_t> BuildFile(const std::vector<ExclusionEntry>& entries, int32_t count) {
  const std::vector<uint8_t> records = BuildTwexcRecords(entries);
  return BuildTwexcImage(zq::Encode(records.data(), records.size()), count);
}

std::vector<ExclusionEntry> Parse(const std::vector<uint8_t>& file, bool* ok) {
  // Preloaded with a marker entry, so a rejected file can be seen to leave the vector as it was.
  std::vector<ExclusionEntry> entries = {{99, "untouched"}};
  *ok = ParseTwexcImage(file.empty() ? nullptr : file.data(), file.size(), &entries);
  return entries;
}

void ExpectEntries(const std::vector<ExclusionEntry>& got, const std::vector<ExclusionEntry>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].head_crc, want[i].head_crc) << i;
    EXPECT_EQ(got[i].name, want[i].name) << i;
  }
}

TEST(TwexcFileTest, RoundTrip) {
  const auto entries = SampleEntries();
  bool ok = false;
  const auto got = Parse(BuildFile(entries, 4), &ok);
  ASSERT_TRUE(ok);
  ExpectEntries(got, entries);
}

TEST(TwexcFileTest, Layout) {
  const std::vector<uint8_t> records = BuildTwexcRecords(SampleEntries());
  ASSERT_EQ(records.size(), 4 * twexc::kRecordSize);
  ByteReader r(records.data(), records.size());
  // The second record's checksum, 0 here, sits at 2512 + 4.
  EXPECT_EQ(r.U32At(twexc::kRecordSize + 4), 0u);
  EXPECT_EQ(r.U32At(4), 0x1234ABCDu);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(records.data() + 77)), "keyhelper.dll");
  EXPECT_EQ(records[twexc::kRecordSize - 1], 0);
  EXPECT_EQ(records[4 * twexc::kRecordSize - 1], 0);  // the longest name keeps its zero
  // Bytes 0 to 3 and 8 to 76, around the used fields, stay zero.
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(records[i], 0) << i;
  for (size_t i = 8; i < 77; ++i) EXPECT_EQ(records[i], 0) << i;

  const std::vector<uint8_t> block = zq::Encode(records.data(), records.size());
  const std::vector<uint8_t> file = BuildTwexcImage(block, 4);
  ByteReader f(file.data(), file.size());
  EXPECT_EQ(f.U32At(0), 0x54534550u);
  EXPECT_EQ(f.U32At(4), pest_file::CheckValue(block.data(), block.size()));
  EXPECT_EQ(f.U32At(8), block.size());
  EXPECT_EQ(f.U64At(20), pest_file::kVersionMarker);
  EXPECT_EQ(f.U32At(28), 2u);
  EXPECT_EQ(f.I32At(32), 4);
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + 512, file.end()), block);  // not scrambled
}

TEST(TwexcFileTest, LongNamesAreCut) {
  const std::vector<ExclusionEntry> entries = {{1, std::string(5000, 'q')}};
  bool ok = false;
  const auto got = Parse(BuildFile(entries, 1), &ok);
  ASSERT_TRUE(ok);
  // 5000 characters are cut to kNameCapacity - 1 = 2434.
  EXPECT_EQ(got[0].name, std::string(twexc::kNameCapacity - 1, 'q'));
}

TEST(TwexcFileTest, CountSmallerThanRecordsTakesTheFirst) {
  const auto entries = SampleEntries();
  bool ok = false;
  auto got = Parse(BuildFile(entries, 2), &ok);
  ASSERT_TRUE(ok);
  ExpectEntries(got, {entries[0], entries[1]});
  // A count of 0 succeeds with no entries, since the block's decoded size is still nonzero.
  got = Parse(BuildFile(entries, 0), &ok);
  ASSERT_TRUE(ok);
  EXPECT_TRUE(got.empty());
}

TEST(TwexcFileTest, RejectedFilesLeaveEntriesUnchanged) {
  const auto entries = SampleEntries();
  const std::vector<uint8_t> good = BuildFile(entries, 4);
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
  };
  std::vector<Case> cases;
  auto with = [&](const char* what, auto change) {
    std::vector<uint8_t> file = good;
    change(&file);
    cases.push_back({what, file});
  };
  with("wrong magic", [](std::vector<uint8_t>* f) { (*f)[3] = 'X'; });
  with("kind 1", [](std::vector<uint8_t>* f) { (*f)[28] = 1; });
  with("kind 3", [](std::vector<uint8_t>* f) { (*f)[28] = 3; });
  // Four records decode to 10048 bytes, which hold only 4 whole records.
  with("count above records", [](std::vector<uint8_t>* f) { ByteWriter(f).PatchU32(32, 5); });
  // Read as an i32, this count is -1.
  with("negative count", [](std::vector<uint8_t>* f) { ByteWriter(f).PatchU32(32, 0xFFFFFFFFu); });
  // One byte short: 512 plus the block length now exceeds the file.
  with("file shorter than the block length", [](std::vector<uint8_t>* f) { f->pop_back(); });
  with("block length past the end", [](std::vector<uint8_t>* f) {
    ByteWriter(f).PatchU32(8, static_cast<uint32_t>(f->size()));
  });
  // 512 plus this length must not wrap when it is checked against the file size.
  with("block length near 4 GiB", [](std::vector<uint8_t>* f) { ByteWriter(f).PatchU32(8, 0xFFFFFFF8u); });
  with("block length below a block header", [](std::vector<uint8_t>* f) { ByteWriter(f).PatchU32(8, 9); });
  with("block length cuts the stream", [](std::vector<uint8_t>* f) {
    // The file is still long enough, but the decoder is handed 4 bytes too few.
    ByteWriter(f).PatchU32(8, static_cast<uint32_t>(f->size() - 512 - 4));
  });
  with("damaged block", [](std::vector<uint8_t>* f) { (*f)[512 + zq::kChecksumOffset] ^= 4; });
  // The header still gives a nonzero block length, which no longer fits.
  with("header only", [](std::vector<uint8_t>* f) { f->resize(512); });
  // Sizes 0, 1 and 35 all fall below the 36-byte probe, and size 0 reaches the parser as null.
  for (size_t size : {0u, 1u, 35u}) {
    std::vector<uint8_t> file(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size));
    cases.push_back({"shorter than the probe", file});
  }
  for (const Case& c : cases) {
    bool ok = true;
    const auto got = Parse(c.file, &ok);
    EXPECT_FALSE(ok) << c.what;
    ASSERT_EQ(got.size(), 1u) << c.what;
    EXPECT_EQ(got[0].name, "untouched") << c.what;
  }
}

// The reader tests neither the check value nor the version marker, and only
// the first byte of the kind.
TEST(TwexcFileTest, IgnoredHeaderFields) {
  std::vector<uint8_t> file = BuildFile(SampleEntries(), 4);
  ByteWriter w(&file);
  w.PatchU32(4, 0);
  // Offsets 20 and 24 hold the 8-byte version marker.
  w.PatchU32(20, 0);
  w.PatchU32(24, 0);
  // Byte 29 is part of the kind field at 28, but only byte 28 is compared.
  file[29] = 0x55;
  for (size_t i = 36; i < 512; ++i) file[i] = 0xEE;
  bool ok = false;
  Parse(file, &ok);
  EXPECT_TRUE(ok);
  // Bytes after the block are not part of it.
  file.push_back(0x42);
  Parse(file, &ok);
  EXPECT_TRUE(ok);
}

TEST(TwexcFileTest, UnterminatedNameEndsAtTheRecord) {
  std::vector<uint8_t> records = BuildTwexcRecords({{5, ""}, {6, "next"}});
  // Fills all 2435 name bytes of the first record, leaving no zero inside it.
  for (size_t i = twexc::kNameOffset; i < twexc::kRecordSize; ++i) records[i] = 'a';
  const std::vector<uint8_t> file = BuildTwexcImage(zq::Encode(records.data(), records.size()), 2);
  bool ok = false;
  const auto got = Parse(file, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(got[0].name, std::string(twexc::kNameCapacity, 'a'));
  // The bounded scan of record 0 does not spill into record 1's name.
  EXPECT_EQ(got[1].name, "next");
}

TEST(TwexcFileTest, DecodedSizeLimit) {
  const std::vector<uint8_t> file = BuildFile(SampleEntries(), 4);
  std::vector<ExclusionEntry> entries;
  // The limit is inclusive: exactly 10048 decoded bytes pass, and one less fails.
  EXPECT_FALSE(ParseTwexcImage(file.data(), file.size(), &entries, 4 * twexc::kRecordSize - 1));
  EXPECT_TRUE(ParseTwexcImage(file.data(), file.size(), &entries, 4 * twexc::kRecordSize));
}

}  // namespace
}  // namespace qx
