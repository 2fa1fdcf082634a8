/*
 * Exercises ReadDatFile and VerifyDatFile on files written to a scratch folder. A table of damaged
 * files gives the expected code in loader order, the code in verifier order and the
 * failed_in_decode flag. A valid file must decode back to its records and header count. On Linux,
 * a block that claims a huge decoded size must not raise the peak resident size.
 */
#include "engine/database/dat_file_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/base/byte_io.h"
#include "common/format/twexc_file.h"
#include "common/port/scratch_folder.h"
#include "common/zq/zq_block.h"
#include "engine/database/test_dat_files.h"

namespace qx::engine {
namespace {

using Bytes = std::vector<uint8_t>;

// A file with one signature record: the valid baseline that most cases then damage.
Bytes ValidFile() { return testing::SignatureFile({testing::Signature(7, 0x12345678, "Alpha", 100)}); }

// A file around a block that is not what the encoder makes (the container
// builder still computes a matching check value).
Bytes FileAroundBlock(const Bytes& block) { return pest_file::BuildImage(block, 1, pest_file::kKindSignatures); }

// Just a block header: the two tag bytes, the decoded size and the checksum as ByteWriter writes
// them, with no stream after it.
Bytes ZqHeader(uint32_t decoded_size, uint32_t checksum) {
  Bytes block = {'Z', 'Q'};
  ByteWriter w(&block);
  w.U32(decoded_size);
  w.U32(checksum);
  return block;
}

// Adds one to the 64-bit marker and writes it back with the lowest byte at the lowest offset. Only
// the header changes, so the body and its check value still match and only the marker check fails,
// giving 4.
void AddMarkerTick(Bytes* file) {
  ByteReader r(file->data(), file->size());
  const uint64_t marker = r.U64At(pest_file::kVersionOffset) + 1;
  for (int i = 0; i < 8; ++i) (*file)[pest_file::kVersionOffset + i] = static_cast<uint8_t>(marker >> (8 * i));
}

// make returns false to leave no file at all, which tests the missing-file code.
struct Case {
  const char* name;
  std::function<bool(Bytes*)> make;  // false: no file at all
  int32_t loader;
  int32_t verifier;
  bool failed_in_decode;
};

TEST(DatFileReaderTest, CodesInLoaderAndVerifierOrder) {
  // "marker later and body damaged" gives 4 to the loader but 3 to the verifier. The loader
  // compares the marker before the check value, and the verifier compares it last.
  const Case cases[] = {
      {"valid", [](Bytes* f) { *f = ValidFile(); return true; }, 0, 0, false},
      {"missing file", [](Bytes*) { return false; }, 2, 2, false},
      {"empty file", [](Bytes* f) { f->clear(); return true; }, 6, 6, false},
      {"wrong magic", [](Bytes* f) { *f = ValidFile(); (*f)[0] = 'X'; return true; }, 6, 6, false},
      {"marker one tick later", [](Bytes* f) { *f = ValidFile(); AddMarkerTick(f); return true; }, 4, 4, false},
      {"marker later and body damaged",
       [](Bytes* f) { *f = ValidFile(); AddMarkerTick(f); f->back() ^= 1; return true; }, 4, 3, false},
      {"body byte changed", [](Bytes* f) { *f = ValidFile(); (*f)[pest_file::kHeaderSize + 3] ^= 0x40; return true; },
       3, 3, false},
      {"check value changed", [](Bytes* f) { *f = ValidFile(); (*f)[pest_file::kCheckOffset] ^= 1; return true; },
       3, 3, false},
      {"header and no block", [](Bytes* f) { *f = ValidFile(); f->resize(pest_file::kHeaderSize + 4); return true; },
       3, 3, false},
      {"magic only", [](Bytes* f) { *f = {'P', 'E', 'S', 'T'}; return true; }, 3, 3, false},
      {"not a ZQ block", [](Bytes* f) { *f = FileAroundBlock({'X', 'Q', 1, 0, 0, 0, 0, 0, 0, 0, 9}); return true; },
       3, 3, false},
      {"decoded size 0", [](Bytes* f) { *f = FileAroundBlock(ZqHeader(0, 0)); return true; }, 3, 3, false},
      {"stream does not decode",
       [](Bytes* f) {
         // A header claiming 64 decoded bytes followed by 8 bytes of 0xEE that do not decode. The
         // file passes every check made before decoding, so failed_in_decode is true.
         Bytes block = ZqHeader(64, 0);
         block.insert(block.end(), 8, 0xEE);
         *f = FileAroundBlock(block);
         return true;
       },
       3, 3, true},
      {"block checksum differs",
       [](Bytes* f) {
         // A real encoded stream whose checksum byte is then flipped. Every check made before
         // decoding passes and the failure comes from the checksum, again with failed_in_decode
         // set.
         const std::string text = "some decoded bytes, long enough to have a checksum";
         Bytes block = zq::Encode(reinterpret_cast<const uint8_t*>(text.data()), text.size());
         block[zq::kChecksumOffset] ^= 1;
         *f = FileAroundBlock(block);
         return true;
       },
       3, 3, true},
  };
  // Each case gets its own name (QXFILE0.DAT, QXFILE1.DAT, ...). Otherwise the "missing file" case
  // would find the file left by the case before it.
  port::ScratchFolder folder("datreader");
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.Child("QXFILE" + std::to_string(i++) + ".DAT");
    Bytes file;
    if (c.make(&file)) testing::WriteBytes(path, file);
    pest_file::Decoded decoded;
    const DatReadResult loader = ReadDatFile(path, pest_file::CheckOrder::kLoader, &decoded);
    EXPECT_EQ(loader.code, c.loader);
    EXPECT_EQ(loader.failed_in_decode, c.failed_in_decode);
    // The decoded data must stay empty on every failure and be non-empty on success.
    EXPECT_EQ(decoded.data.empty(), c.loader != 0);
    // The verifier reopens the same file on its own and keeps nothing.
    EXPECT_EQ(VerifyDatFile(path), c.verifier);
  }
}

TEST(DatFileReaderTest, ValidFileDecodesToTheRecordsAndCount) {
  port::ScratchFolder folder("datreader");
  const std::string path = folder.Child("QXFILE.DAT");
  // The count 5 is passed to the file builder although only two records are written. The decoded
  // count must be this 5 and not the number of records.
  testing::WriteBytes(path,
                      testing::SignatureFile({testing::Signature(1, 11, "A"), testing::Signature(2, 22, "B")}, 5));
  pest_file::Decoded decoded;
  ASSERT_EQ(ReadDatFile(path, pest_file::CheckOrder::kLoader, &decoded).code, 0);
  EXPECT_EQ(decoded.record_count, 5);
  Bytes expected;
  AppendSignatureRecord(testing::Signature(1, 11, "A"), &expected);
  AppendSignatureRecord(testing::Signature(2, 22, "B"), &expected);
  EXPECT_EQ(decoded.data, expected);
}

#ifdef __linux__
// The peak resident size of this process since the last reset, in KiB; -1
// when it cannot be read or reset.
long PeakResidentKiB() {
  // The VmHWM value is in kB. std::stol skips the leading blanks and stops before " kB".
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, 6, "VmHWM:") == 0) return std::stol(line.substr(6));
  }
  return -1;
}
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Writing "5" to clear_refs resets the peak resident size. The result only says whether the write
// succeeded.
bool ResetPeakResident() { return static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5"); }

// A damaged file whose block claims a decoded size of 256 MiB: the loader
// and the keylogger-exclusion reader allocate that size, fail to decode into
// it and give their usual answers, without the memory ever being committed.
TEST(DatFileReaderTest, ClaimedDecodedSizeCostsNoMemory) {
  // 256 << 20 = 268435456 bytes are claimed by a block only 14 bytes long.
  constexpr uint32_t kClaimed = 256u << 20;
  Bytes block = ZqHeader(kClaimed, 0);
  block.insert(block.end(), 4, 0xEE);
  const Bytes file = FileAroundBlock(block);
  // The whole file stays this small, so any memory growth can only come from the claimed size.
  ASSERT_EQ(file.size(), 526u);
  // The same block is wrapped in the exclusion-file container so that ParseTwexcImage meets the
  // same claimed size.
  Bytes twexc = BuildTwexcImage(block, 1);
  port::ScratchFolder folder("datreader");
  const std::string path = folder.Child("QXFILE.DAT");
  testing::WriteBytes(path, file);

  // Skips where /proc cannot be reset or read instead of failing.
  if (!ResetPeakResident() || PeakResidentKiB() < 0) GTEST_SKIP() << "no peak resident size to read";
  const long before = PeakResidentKiB();
  pest_file::Decoded decoded;
  const DatReadResult loaded = ReadDatFile(path, pest_file::CheckOrder::kLoader, &decoded);
  EXPECT_EQ(loaded.code, kDatCorrupt);
  EXPECT_TRUE(loaded.failed_in_decode);
  EXPECT_EQ(VerifyDatFile(path), kDatCorrupt);
  std::vector<ExclusionEntry> entries;
  EXPECT_FALSE(ParseTwexcImage(twexc.data(), twexc.size(), &entries));
  // The limit is 16 * 1024 KiB, i.e. 16 MiB. Under AddressSanitizer, 268435456 / 8 / 1024 = 32768
  // KiB of shadow memory is added to it.
  const long grown = PeakResidentKiB() - before;
  // AddressSanitizer itself writes the shadow of every allocation, an eighth
  // of its size.
  EXPECT_LT(grown, 16 * 1024 + (kSanitized ? long{kClaimed / 8 / 1024} : 0)) << "KiB";
}
#endif

}  // namespace
}  // namespace qx::engine
