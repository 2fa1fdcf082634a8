/*
 * Tests the source-table readers against in-memory files. FakeFiles stands in for the disk through
 * a HeadReader, Bytes builds deterministic content and HeadCrc computes the expected windowed
 * CRC-32. The tests cover the number grammar, every checksum form with its window and complement,
 * how file_size is chosen, first-error reporting by line and column, duplicate pest ids, optional
 * columns, and the exclusion table's warnings and limits.
 */
#include "tools/qxdat/source_tables.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/base/crc32.h"
#include "tools/qxdat/sample_files.h"

namespace qx::dat {
namespace {

// Files a source may name, held in memory.
class FakeFiles {
 public:
  void Add(const std::string& path, std::vector<uint8_t> content) { files_[path] = std::move(content); }

  // The lambda captures this, so the FakeFiles must outlive the reader it returns. Like a real
  // reader it reports the full size but copies at most limit bytes; an unknown path fails with "no
  // such file".
  HeadReader Reader() {
    return [this](const std::string& path, size_t limit, std::vector<uint8_t>* head, uint64_t* size,
                  std::string* reason) {
      const auto it = files_.find(path);
      if (it == files_.end()) {
        *reason = "no such file";
        return false;
      }
      *size = it->second.size();
      head->assign(it->second.begin(), it->second.begin() + static_cast<std::ptrdiff_t>(std::min(limit, it->second.size())));
      return true;
    };
  }

 private:
  std::map<std::string, std::vector<uint8_t>> files_;
};

// Byte i is seed + 31i + i/128 modulo 256; the last term makes byte i+256 differ from byte i by 2,
// so the content does not repeat every 256 bytes.
std::vector<uint8_t> Bytes(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 31 + (i >> 7));
  return v;
}

// Mirrors the readers' window: the CRC-32 of the first min(window, size) bytes.
uint32_t HeadCrc(const std::vector<uint8_t>& content, size_t window) {
  return Crc32(content.data(), std::min(window, content.size()));
}

TEST(NumberTest, Unsigned) {
  uint32_t v = 0;
  EXPECT_TRUE(ParseUnsigned32("0", &v));
  EXPECT_EQ(v, 0u);
  EXPECT_TRUE(ParseUnsigned32("4294967295", &v));
  EXPECT_EQ(v, 0xFFFFFFFFu);
  EXPECT_TRUE(ParseUnsigned32("0xCBF43926", &v));
  EXPECT_EQ(v, 0xCBF43926u);
  EXPECT_TRUE(ParseUnsigned32("0Xabc", &v));
  EXPECT_EQ(v, 0xABCu);
  // Rejected forms: empty, a bare prefix, one past 32 bits in both bases, a minus sign, trailing
  // junk, a non-hex digit, a leading space, a plus sign and a decimal point.
  for (const char* bad : {"", "0x", "4294967296", "0x100000000", "-1", "12a", "0xZZ", " 1", "+1", "1.0"}) {
    EXPECT_FALSE(ParseUnsigned32(bad, &v)) << bad;
  }
}

TEST(NumberTest, Signed) {
  int32_t v = 0;
  struct Case {
    const char* text;
    int32_t value;
  };
  for (const Case c : {Case{"0", 0}, Case{"-1", -1}, Case{"2147483647", INT32_MAX}, Case{"-2147483648", INT32_MIN},
                       Case{"0xFFFFFFFF", -1}, Case{"0x80000000", INT32_MIN}}) {
    ASSERT_TRUE(ParseSigned32(c.text, &v)) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
  // "-" leaves no digits, 2147483648 is one above INT32_MAX, -2147483649 one below INT32_MIN, and
  // a minus before hex is refused.
  for (const char* bad : {"", "-", "2147483648", "-2147483649", "-0x1", "--1", "1-"}) {
    EXPECT_FALSE(ParseSigned32(bad, &v)) << bad;
  }
}

TEST(SignatureTableTest, ChecksumFormsAndSizes) {
  FakeFiles files;
  const std::vector<uint8_t> big = Bytes(5000, 1);
  const std::vector<uint8_t> small = Bytes(100, 2);
  files.Add("dir/big.bin", big);
  files.Add("small.bin", small);
  std::vector<uint8_t> sample;
  ASSERT_TRUE(SampleContent("tapkey", &sample));

  // Row by row: plain numbers; file: for both checksums with the size taken from the file; a
  // complemented file CRC with a quoted name holding a comma; a negative id, a sample, "~0" and
  // opaque bytes with mixed separators; and an explicit size overriding the file's.
  const std::string csv =
      "pest_id,name,pvt,image_crc,file_size,opaque_hex\n"
      "1,Numbers,0x11223344,0x55667788,1234,\n"
      "2,From a file,file:dir/big.bin,file:dir/big.bin,,\n"
      "3,\"Complemented, with comma\",~file:small.bin,,,\n"
      "-4,Sample,sample:tapkey,~0,,01 02:ff-0A\n"
      "5,Size wins,file:small.bin,,77,\n";
  std::vector<SignatureRecord> records;
  SourceError error;
  ASSERT_TRUE(ReadSignatureTable(csv, files.Reader(), &records, &error)) << error.Format("s.csv");
  ASSERT_EQ(records.size(), 5u);

  EXPECT_EQ(records[0].pvt, 0x11223344u);
  EXPECT_EQ(records[0].image_crc, 0x55667788u);
  EXPECT_EQ(records[0].file_size, 1234u);
  EXPECT_TRUE(records[0].opaque.empty());

  // big has 5000 bytes, so pvt covers its first 2047 and image_crc its first 4096.
  EXPECT_EQ(records[1].pvt, HeadCrc(big, 2047));
  EXPECT_EQ(records[1].image_crc, HeadCrc(big, 4096));
  EXPECT_EQ(records[1].file_size, 5000u);
  EXPECT_EQ(records[1].name, "From a file");

  // small has only 100 bytes, so the whole file is hashed before the complement.
  EXPECT_EQ(records[2].pvt, ~Crc32(small.data(), small.size()));
  EXPECT_EQ(records[2].name, "Complemented, with comma");
  EXPECT_EQ(records[2].file_size, 100u);
  EXPECT_EQ(records[2].image_crc, 0u);

  EXPECT_EQ(records[3].pest_id, -4);
  // tapkey is exactly 2047 bytes, so the whole sample is both the head and the size.
  EXPECT_EQ(records[3].pvt, Crc32(sample.data(), 2047));
  EXPECT_EQ(records[3].file_size, 2047u);
  EXPECT_EQ(records[3].image_crc, 0xFFFFFFFFu);
  EXPECT_EQ(records[3].opaque, (std::vector<uint8_t>{0x01, 0x02, 0xFF, 0x0A}));

  EXPECT_EQ(records[4].file_size, 77u);
}

// Each bad value is reported with its line, its column and the offending text.
TEST(SignatureTableTest, ErrorsNameLineAndColumn) {
  FakeFiles files;
  files.Add("empty.bin", {});
  const std::string header = "pest_id,name,pvt,file_size,opaque_hex\n# a comment line\n1,Good,0x1,1,\n";
  struct Case {
    std::string row;
    std::string message;
  };
  // Each row fails on one column; the header has no image_crc column, so the fifth field is
  // opaque_hex. "-5" fails because file_size takes no sign, and "0 12" because a separator splits
  // a byte.
  const Case cases[] = {
      {"7,Bad,0xZZ,1,", "pvt: not a number: \"0xZZ\""},
      {"x,Bad,1,1,", "pest_id: not a number: \"x\""},
      {",Bad,1,1,", "pest_id: empty"},
      {"7,,1,1,", "name: empty"},
      {"7," + std::string(256, 'n') + ",1,1,", "name: 256 characters, at most 255 fit"},
      {"7,Bad,,1,", "pvt: empty"},
      {"7,Bad,1,,", "file_size: needed when pvt is a number"},
      {"7,Bad,1,-5,", "file_size: not a number: \"-5\""},
      {"7,Bad,file:missing.bin,,", "pvt: cannot read \"missing.bin\": no such file"},
      {"7,Bad,file:,,", "pvt: file: needs a path"},
      {"7,Bad,sample:nosuch,,", "pvt: no sample named \"nosuch\" (samples: keyspy, tapkey, remotemole, "
                                "bannerbar, tracktail, popshow, snoopcam, backtrap, nightcall, premiumdial, "
                                "safehook)"},
      {"7,Bad,1,1,0g", "opaque_hex: not a hex digit: 'g'"},
      {"7,Bad,1,1,012", "opaque_hex: odd number of hex digits"},
      {"7,Bad,1,1,0 12", "opaque_hex: odd number of hex digits in a byte"},
  };
  for (const Case& c : cases) {
    // Prefilled with one record to show that a failing table leaves the output as it was.
    std::vector<SignatureRecord> records = {SignatureRecord{}};
    SourceError error;
    EXPECT_FALSE(ReadSignatureTable(header + c.row + "\n", files.Reader(), &records, &error)) << c.row;
    EXPECT_EQ(error.Format("samples/signatures.csv"), "samples/signatures.csv:4: " + c.message);
    EXPECT_EQ(records.size(), 1u) << "output untouched on failure";
  }
}

TEST(SignatureTableTest, ImageChecksumUsesItsOwnWindow) {
  FakeFiles files;
  const std::vector<uint8_t> content = Bytes(3000, 9);
  files.Add("f", content);
  std::vector<SignatureRecord> records;
  SourceError error;
  // The content has 3000 bytes, under the 4096-byte image window, so image_crc covers the whole
  // file, while pvt is the number 5 and file_size is given.
  ASSERT_TRUE(ReadSignatureTable("pest_id,name,pvt,image_crc,file_size\n1,A,5,file:f,9\n", files.Reader(), &records,
                                 &error));
  EXPECT_EQ(records[0].image_crc, Crc32(content.data(), content.size()));
  EXPECT_EQ(records[0].file_size, 9u);
}

TEST(PestInfoTableTest, TextsAndWarnings) {
  const std::string csv =
      "pest_id,category,description,author,release_date,extra\n"
      "1,Keylogger,\"Logs keys, \"\"quietly\"\"\",,2002-05-01,x\n"
      "2,Adware,Shows ads,Someone,,\n"
      "1,Trojan,Duplicate,,,\n";
  std::vector<PestInfoRecord> records;
  std::vector<SourceError> warnings;
  SourceError error;
  ASSERT_TRUE(ReadPestInfoTable(csv, &records, &warnings, &error)) << error.message;
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].description, "Logs keys, \"quietly\"");
  EXPECT_EQ(records[0].author, "");
  EXPECT_EQ(records[0].release_date, "2002-05-01");
  EXPECT_EQ(records[0].extra, "x");
  EXPECT_EQ(records[1].author, "Someone");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].Format("i.csv"), "i.csv:4: pest_id 1 already on line 2; lookups find only that one");
}

TEST(PestInfoTableTest, OptionalColumnsMayBeLeftOut) {
  std::vector<PestInfoRecord> records;
  std::vector<SourceError> warnings;
  SourceError error;
  ASSERT_TRUE(ReadPestInfoTable("category,pest_id\nSpyware,9\n", &records, &warnings, &error));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].pest_id, 9);
  EXPECT_EQ(records[0].category, "Spyware");
  EXPECT_EQ(records[0].description, "");
  EXPECT_FALSE(ReadPestInfoTable("category\nSpyware\n", &records, &warnings, &error));
  EXPECT_EQ(error.Format("i.csv"), "i.csv:1: missing column \"pest_id\"");
}

TEST(TwexcTableTest, EntriesWarningsAndErrors) {
  FakeFiles files;
  const std::vector<uint8_t> dll = Bytes(4000, 3);
  files.Add("hook.dll", dll);
  files.Add("empty.dll", {});
  std::vector<ExclusionEntry> entries;
  std::vector<SourceError> warnings;
  SourceError error;
  ASSERT_TRUE(ReadTwexcTable("head_crc,name\nfile:hook.dll,hook.dll\n,ANY.DLL\n0x10,\n0,\n", files.Reader(), &entries,
                             &warnings, &error))
      << error.message;
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].head_crc, HeadCrc(dll, 2047));
  EXPECT_EQ(entries[0].name, "hook.dll");
  EXPECT_EQ(entries[1].head_crc, 0u);
  EXPECT_EQ(entries[2].head_crc, 0x10u);
  EXPECT_EQ(entries[2].name, "");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].line, 5u);

  // A file: checksum over an empty file is refused.
  EXPECT_FALSE(ReadTwexcTable("head_crc,name\nfile:empty.dll,x\n", files.Reader(), &entries, &warnings, &error));
  EXPECT_EQ(error.Format("t.csv"),
            "t.csv:2: head_crc: \"file:empty.dll\" is empty; the detector takes no checksum of an empty file");
  // 2435 characters is one over the limit the error message states.
  EXPECT_FALSE(ReadTwexcTable("head_crc,name\n1," + std::string(2435, 'n') + "\n", files.Reader(), &entries,
                              &warnings, &error));
  EXPECT_EQ(error.Format("t.csv"), "t.csv:2: name: 2435 characters, at most 2434 fit");
}

}  // namespace
}  // namespace qx::dat
