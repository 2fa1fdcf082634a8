#include "common/zip/zip_reader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "common/zip/zip_read_buffer.h"
#include "common/zip/zip_temp_file.h"
#include "common/zip/zip_test_bytes.h"
#include "common/zip/zip_writer.h"

namespace qx {
namespace {

namespace fs = std::filesystem;
using namespace zip_test;
using Method = ZipWriteEntry::Method;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteAll(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string AsString(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Short contents as they are, long ones by size and CRC, so that a failed
// comparison prints something readable.
std::string Describe(const std::string& content) {
  if (content.size() <= 32) return content;
  const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size()));
  return "<" + std::to_string(content.size()) + " bytes, crc " + std::to_string(crc) + ">";
}

class ZipReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() / (std::string("qx_zip_reader_") + info->name() + "_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    reader_.Close();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  std::string Path(const char* name) const { return (dir_ / name).string(); }

  std::string Write(const char* name, const std::vector<ZipWriteEntry>& entries) {
    const std::string path = Path(name);
    EXPECT_TRUE(WriteZip(path, entries));
    return path;
  }

  // Describes every entry's content; "<failed>" stands for an entry that
  // cannot be extracted.
  std::vector<std::string> ExtractAll() {
    std::vector<std::string> contents;
    for (uint32_t i = 0; i < reader_.Count(); ++i) {
      std::vector<uint8_t> out;
      contents.push_back(reader_.ExtractToMemory(i, &out) ? Describe(AsString(out)) : "<failed>");
    }
    return contents;
  }

  fs::path dir_;
  ZipReader reader_;
};

std::string Pattern(size_t n) {
  std::string s(n, '\0');
  uint32_t x = 12345;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>(i % 3 == 0 ? (x >> 16) : 'a' + i % 7);
  }
  return s;
}

TEST_F(ZipReaderTest, RoundTripNamesSizesAndContents) {
  const std::vector<ZipWriteEntry> entries = {
      {"plain.txt", "hello", Method::kDeflated, {}},
      {"stored.bin", std::string("\x00\x01\xFF\x00", 4), Method::kStored, {}},
      {"empty.dat", "", Method::kDeflated, {}},
      {"sub/deeper/big.exe", Pattern(300000), Method::kDeflated, {}},  // several work buffers
      {"sub/stored big.dll", Pattern(70000), Method::kStored, {}},
      {"Folder/", "", Method::kStored, {}},
  };
  const std::string path = Write("round.zip", entries);
  ASSERT_TRUE(reader_.Open(path));
  EXPECT_FALSE(reader_.opened_read_only());
  ASSERT_EQ(entries.size(), reader_.Count());
  const char* kShownNames[] = {"plain.txt", "stored.bin", "empty.dat", "sub\\deeper\\big.exe", "sub\\stored big.dll", "Folder\\"};
  for (uint32_t i = 0; i < reader_.Count(); ++i) {
    SCOPED_TRACE(entries[i].name);
    std::string name;
    uint32_t size = 0xDEAD;
    ASSERT_TRUE(reader_.EntryInfo(i, &name, &size));
    EXPECT_EQ(kShownNames[i], name);
    EXPECT_EQ(entries[i].content.size(), size);
    std::vector<uint8_t> out;
    ASSERT_TRUE(reader_.ExtractToMemory(i, &out));
    EXPECT_TRUE(AsString(out) == entries[i].content);
    const std::string dest = Path(("out" + std::to_string(i)).c_str());
    ASSERT_TRUE(reader_.ExtractToFile(i, dest));
    EXPECT_TRUE(ReadAll(dest) == entries[i].content);
  }
  EXPECT_FALSE(reader_.EntryInfo(reader_.Count(), nullptr, nullptr));
  std::vector<uint8_t> out;
  EXPECT_FALSE(reader_.ExtractToMemory(reader_.Count(), &out));
  // Entries can be read in any order, and again.
  EXPECT_TRUE(reader_.ExtractToMemory(0, &out));
  EXPECT_EQ("hello", AsString(out));
}

TEST_F(ZipReaderTest, FilesThatAreNoArchivesDoNotOpen) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case kCases[] = {
      {"PK and junk", "PK\x03\x04 and nothing that makes an archive"},
      {"just PK", "PK"},
      {"empty file", ""},
      {"text", std::string(5000, 'x')},
      {"end record pointing nowhere", std::string("PK\x05\x06\0\0\0\0\x01\0\x01\0\xFF\0\0\0\xFF\xFF\0\0\0\0", 22)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string path = Path("bogus.zip");
    WriteAll(path, c.bytes);
    EXPECT_FALSE(reader_.Open(path));
    EXPECT_FALSE(reader_.is_open());
    EXPECT_EQ(0u, reader_.Count());
  }
  EXPECT_FALSE(reader_.Open(Path("missing.zip")));
  EXPECT_FALSE(reader_.Open(dir_.string()));  // a folder
}

TEST_F(ZipReaderTest, TruncatedArchiveDoesNotOpen) {
  const std::string whole = ReadAll(Write("whole.zip", {{"a.exe", Pattern(5000), Method::kDeflated, {}}}));
  const std::string path = Path("cut.zip");
  WriteAll(path, whole.substr(0, whole.size() - 30));  // end record gone
  EXPECT_FALSE(reader_.Open(path));
}

TEST_F(ZipReaderTest, EmptyArchiveHasNoEntries) {
  ASSERT_TRUE(reader_.Open(Write("empty.zip", {})));
  EXPECT_TRUE(reader_.is_open());
  EXPECT_EQ(0u, reader_.Count());
  std::string name;
  EXPECT_FALSE(reader_.EntryInfo(0, &name, nullptr));
  std::vector<uint8_t> out;
  EXPECT_FALSE(reader_.ExtractToMemory(0, &out));

  // The same with an archive comment; a comment length that does not fit
  // the file makes it no archive.
  const std::string bare("PK\x05\x06\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 20);
  const std::string path = Path("commented.zip");
  WriteAll(path, bare + std::string("\x05\0", 2) + "hello");
  EXPECT_TRUE(reader_.Open(path));
  EXPECT_EQ(0u, reader_.Count());
  reader_.Close();  // Windows refuses to write a file the reader holds
  WriteAll(path, bare + std::string("\x06\0", 2) + "hello");
  EXPECT_FALSE(reader_.Open(path));
  EXPECT_FALSE(reader_.is_open());
}

TEST_F(ZipReaderTest, EncryptedEntriesAreNotExtracted) {
  const std::string path = Write("secret.zip", {
                                                   {"open.txt", "visible", Method::kDeflated, {}},
                                                   {"secret.exe", Pattern(3000), Method::kDeflated, std::string("pw")},
                                                   {"secret-stored.exe", "stored but locked", Method::kStored, std::string("pw")},
                                                   {"after.txt", "still here", Method::kStored, {}},
                                               });
  ASSERT_TRUE(reader_.Open(path));
  ASSERT_EQ(4u, reader_.Count());
  uint32_t size = 0;
  ASSERT_TRUE(reader_.EntryInfo(1, nullptr, &size));  // information is still readable
  EXPECT_EQ(3000u, size);
  EXPECT_EQ((std::vector<std::string>{"visible", "<failed>", "<failed>", "still here"}), ExtractAll());
  for (uint32_t i : {1u, 2u}) {
    const std::string dest = Path(("locked" + std::to_string(i)).c_str());
    EXPECT_FALSE(reader_.ExtractToFile(i, dest));
    EXPECT_FALSE(fs::exists(dest));
  }
}

TEST_F(ZipReaderTest, EncryptedEntriesOpenWithTheirPasswordOnly) {
  const std::string path = Write("keyed.zip", {
                                                  {"open.txt", "visible", Method::kDeflated, {}},
                                                  {"secret.exe", Pattern(3000), Method::kDeflated, std::string("pw")},
                                                  {"stored.txt", "stored but locked", Method::kStored, std::string("pw")},
                                              });
  ASSERT_TRUE(reader_.Open(path));
  EXPECT_FALSE(reader_.IsEncrypted(0));
  EXPECT_TRUE(reader_.IsEncrypted(1));
  std::vector<uint8_t> out;
  ASSERT_TRUE(reader_.ExtractToMemoryWithPassword(0, "pw", &out));
  EXPECT_EQ("visible", std::string(out.begin(), out.end()));
  ASSERT_TRUE(reader_.ExtractToMemoryWithPassword(1, "pw", &out));
  EXPECT_EQ(Pattern(3000), std::string(out.begin(), out.end()));
  ASSERT_TRUE(reader_.ExtractToMemoryWithPassword(2, "pw", &out));
  EXPECT_EQ("stored but locked", std::string(out.begin(), out.end()));
  for (const char* wrong : {"", "PW", "pw ", "wrong password"}) {
    SCOPED_TRACE(wrong);
    EXPECT_FALSE(reader_.ExtractToMemoryWithPassword(1, wrong, &out));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(reader_.ExtractToMemoryWithPassword(2, wrong, &out));
  }
  EXPECT_FALSE(reader_.ExtractToMemoryWithPassword(3, "pw", &out));
}

TEST_F(ZipReaderTest, ExtractToFileNeverReplacesAnExistingFile) {
  ASSERT_TRUE(reader_.Open(Write("one.zip", {{"a.exe", "new content", Method::kDeflated, {}}})));
  const std::string dest = Path("taken.tmp");
  WriteAll(dest, "somebody else's file");
  EXPECT_FALSE(reader_.ExtractToFile(0, dest));
  EXPECT_EQ("somebody else's file", ReadAll(dest));
  EXPECT_FALSE(reader_.ExtractToFile(0, Path("no/such/folder/x.tmp")));
}

// Damage in one entry's data fails that entry alone.
TEST_F(ZipReaderTest, CorruptEntryFailsWhileOthersExtract) {
  const std::vector<ZipWriteEntry> entries = {
      {"first.txt", "first", Method::kDeflated, {}},
      {"deflated.exe", Pattern(20000), Method::kDeflated, {}},
      {"stored.exe", Pattern(2000), Method::kStored, {}},
      {"last.txt", "last", Method::kStored, {}},
  };
  const std::string pristine = ReadAll(Write("good.zip", entries));
  struct Case {
    const char* what;
    uint32_t entry;
    double where;  // position inside the entry's data, as a fraction
  };
  const Case kCases[] = {
      {"deflate stream start", 1, 0.0},
      {"deflate stream middle", 1, 0.5},
      {"deflate stream end", 1, 0.99},
      {"stored data (CRC mismatch)", 2, 0.5},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::string damaged = pristine;
    const EntryLayout layout = Locate(damaged, c.entry);
    const size_t at = layout.data + static_cast<size_t>(c.where * static_cast<double>(layout.data_size - 4));
    for (size_t i = at; i < at + 4; ++i) damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
    const std::string path = Path("damaged.zip");
    WriteAll(path, damaged);
    ASSERT_TRUE(reader_.Open(path));
    std::vector<std::string> expected = {"first", Describe(entries[1].content), Describe(entries[2].content), "last"};
    expected[c.entry] = "<failed>";
    EXPECT_EQ(expected, ExtractAll());
    const std::string dest = Path("damaged.out");
    EXPECT_FALSE(reader_.ExtractToFile(c.entry, dest));
    EXPECT_FALSE(fs::exists(dest)) << "a failed extraction must not leave its file behind";
    reader_.Close();
  }
}

// Headers that lie about an entry: sizes, compression method.
TEST_F(ZipReaderTest, LyingHeadersFailExtraction) {
  const std::string content = Pattern(10000);
  const std::string pristine = ReadAll(Write("honest.zip", {{"a.exe", content, Method::kDeflated, {}}, {"b.txt", "b", Method::kStored, {}}}));
  struct Case {
    const char* what;
    uint32_t local_offset;    // field offset in the local header
    uint32_t central_offset;  // same field in the central header
    bool wide;                // 32-bit field (else 16-bit)
    uint32_t value;
  };
  const Case kCases[] = {
      {"size stated larger", 22, 24, true, 10001},
      {"size stated huge", 22, 24, true, 0xFFFFFFF0u},
      {"size stated smaller", 22, 24, true, 9999},
      {"size stated zero", 22, 24, true, 0},
      {"method bzip2", 8, 10, false, 12},
      {"method unknown", 8, 10, false, 99},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::string lying = pristine;
    const EntryLayout layout = Locate(lying, 0);
    auto put = c.wide ? PutU32 : PutU16;
    put(&lying, layout.local_header + c.local_offset, c.value);
    put(&lying, layout.central_header + c.central_offset, c.value);
    const std::string path = Path("lying.zip");
    WriteAll(path, lying);
    ASSERT_TRUE(reader_.Open(path));
    EXPECT_EQ((std::vector<std::string>{"<failed>", "b"}), ExtractAll());
    reader_.Close();
  }
}

TEST_F(ZipReaderTest, ExtractionHonoursTheSizeLimit) {
  ASSERT_TRUE(reader_.Open(Write("limit.zip", {{"a.exe", Pattern(5000), Method::kDeflated, {}}})));
  std::vector<uint8_t> out = {1, 2, 3};
  EXPECT_FALSE(reader_.ExtractToMemory(0, &out, 4999));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(reader_.ExtractToFile(0, Path("limited"), 4999));
  EXPECT_FALSE(fs::exists(Path("limited")));
  EXPECT_TRUE(reader_.ExtractToMemory(0, &out, 5000));
  EXPECT_EQ(5000u, out.size());
}

TEST_F(ZipReaderTest, ReopenAndCloseReplaceTheArchive) {
  const std::string one = Write("one.zip", {{"one.txt", "1", Method::kStored, {}}});
  const std::string two = Write("two.zip", {{"two.txt", "2", Method::kStored, {}}, {"three.txt", "3", Method::kStored, {}}});
  ASSERT_TRUE(reader_.Open(one));
  ASSERT_TRUE(reader_.Open(two));
  std::string name;
  ASSERT_EQ(2u, reader_.Count());
  ASSERT_TRUE(reader_.EntryInfo(0, &name, nullptr));
  EXPECT_EQ("two.txt", name);
  EXPECT_FALSE(reader_.Open(Path("missing.zip")));
  EXPECT_EQ(0u, reader_.Count());  // a failed open leaves nothing open
  reader_.Close();
  reader_.Close();
  std::vector<uint8_t> out;
  EXPECT_FALSE(reader_.ExtractToMemory(0, &out));
}

// The directory is walked as far as it parses, whatever the end record
// counts; where it stops early or disagrees with the count, DirectoryProblem
// says so.
TEST_F(ZipReaderTest, DirectoryIsWalkedWholeAndDisagreementsAreTold) {
  const std::string pristine = ReadAll(Write("dir.zip", {{"a.txt", "a", Method::kStored, {}},
                                                         {"b.txt", "b", Method::kStored, {}},
                                                         {"c.txt", "c", Method::kStored, {}}}));
  const size_t end = pristine.size() - kEndRecordSize;
  struct Case {
    const char* what;
    std::function<void(std::string*)> damage;
    std::vector<std::string> contents;
    const char* problem;  // a part of the text, or "" for none
  };
  const Case kCases[] = {
      {"whole", [](std::string*) {}, {"a", "b", "c"}, ""},
      {"end record counts 1", [&](std::string* b) { PutU16(b, end + kEndEntriesOnDisk, 1), PutU16(b, end + kEndEntries, 1); },
       {"a", "b", "c"}, "the end record counts 1 entries, the directory holds 3"},
      {"end record counts 5", [&](std::string* b) { PutU16(b, end + kEndEntries, 5); }, {"a", "b", "c"},
       "counts 5 entries"},
      {"record 2 spoiled", [](std::string* b) { PutU32(b, Locate(*b, 1).central_header, 0x12345678); }, {"a"},
       "record 2 of the directory cannot be read"},
      {"record 3 runs past the directory",
       [](std::string* b) { PutU16(b, Locate(*b, 2).central_header + kCentralNameLength, 200); }, {"a", "b"},
       "record 3"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::string bytes = pristine;
    c.damage(&bytes);
    const std::string path = Path("dir-damaged.zip");
    WriteAll(path, bytes);
    ASSERT_TRUE(reader_.Open(path));
    EXPECT_EQ(c.contents, ExtractAll());
    if (*c.problem == '\0') {
      EXPECT_EQ("", reader_.DirectoryProblem());
    } else {
      EXPECT_NE(std::string::npos, reader_.DirectoryProblem().find(c.problem)) << reader_.DirectoryProblem();
    }
    // Indexing part of it on purpose is no problem of the archive's.
    if (c.contents.size() == 3) {
      ASSERT_TRUE(reader_.Open(path, 2));
      EXPECT_EQ(2u, reader_.Count());
      EXPECT_EQ("", reader_.DirectoryProblem());
    }
    reader_.Close();  // Windows refuses to write a file the reader holds
  }
}

// An entry is read as its local header and data say, whatever size the
// records state; where the local header disagrees with the directory,
// LocalInfo says how.
TEST_F(ZipReaderTest, EntriesAreReadFromTheirLocalHeadersAndData) {
  const std::string content = Pattern(5000);
  const std::string pristine = ReadAll(Write("lying.zip", {{"evil.exe", content, Method::kDeflated, {}},
                                                           {"plain.exe", content, Method::kStored, {}}}));
  struct Case {
    const char* what;
    uint32_t entry;
    std::function<void(std::string*, const EntryLayout&)> lie;
    const char* differs;
    const char* local_name;
    bool intact;  // length and CRC are what the directory states
  };
  const Case kCases[] = {
      {"deflated, size 1 in both headers", 0,
       [](std::string* b, const EntryLayout& l) {
         PutU32(b, l.local_header + 22, 1);
         PutU32(b, l.central_header + kCentralSize32, 1);
       },
       "", "evil.exe", false},
      {"stored, size 1 in both headers", 1,
       [](std::string* b, const EntryLayout& l) {
         PutU32(b, l.local_header + 22, 1);
         PutU32(b, l.central_header + kCentralSize32, 1);
       },
       "", "plain.exe", false},
      {"deflated, size 0 in the directory only", 0,
       [](std::string* b, const EntryLayout& l) { PutU32(b, l.central_header + kCentralSize32, 0); }, "sizes",
       "evil.exe", false},
      {"local name differs", 0, [](std::string* b, const EntryLayout& l) { (*b)[l.local_header + kLocalSize + 5] = 'g'; },
       "name", "evil.gxe", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::string bytes = pristine;
    c.lie(&bytes, Locate(bytes, c.entry));
    const std::string path = Path("lying-damaged.zip");
    WriteAll(path, bytes);
    ASSERT_TRUE(reader_.Open(path));
    std::string local_name, differs;
    ASSERT_TRUE(reader_.LocalInfo(c.entry, &local_name, &differs));
    EXPECT_EQ(c.local_name, local_name);
    EXPECT_EQ(c.differs, differs);
    ASSERT_TRUE(reader_.OpenEntry(c.entry));
    std::string got;
    uint8_t piece[1000];
    int32_t n = 0;
    while ((n = reader_.ReadEntry(piece, sizeof piece)) > 0) got.append(reinterpret_cast<char*>(piece), n);
    EXPECT_EQ(0, n);
    EXPECT_EQ(content.size(), reader_.EntryBytesRead());
    EXPECT_TRUE(got == content);
    EXPECT_EQ(c.intact, reader_.CloseEntry());
    reader_.Close();
  }
}

// Records that share a local header share its offset; every other entry has
// its own, where the directory says.
TEST_F(ZipReaderTest, LocalHeaderOffsetsTellRecordsThatShareData) {
  const std::string pristine = ReadAll(Write("shared.zip", {{"a.txt", "aaa", Method::kStored, {}},
                                                            {"b.zip", Pattern(4000), Method::kDeflated, {}}}));
  const std::string path = Path("repeated.zip");
  WriteAll(path, WithRepeatedRecord(pristine, 1, 3));
  ASSERT_TRUE(reader_.Open(path));
  ASSERT_EQ(5u, reader_.Count());
  std::vector<uint64_t> offsets;
  for (uint32_t i = 0; i < reader_.Count(); ++i) {
    uint64_t offset = 0;
    ASSERT_TRUE(reader_.LocalHeaderOffset(i, &offset));
    offsets.push_back(offset);
  }
  const uint64_t a = Locate(pristine, 0).local_header;
  const uint64_t b = Locate(pristine, 1).local_header;
  EXPECT_EQ((std::vector<uint64_t>{a, b, b, b, b}), offsets);
  EXPECT_FALSE(reader_.LocalHeaderOffset(5, nullptr));
  // Also while an entry is open for reading.
  ASSERT_TRUE(reader_.OpenEntry(0));
  EXPECT_TRUE(reader_.LocalHeaderOffset(1, nullptr));
  EXPECT_FALSE(reader_.CloseEntry());  // closed before its end: not known whole

  // A directory with more records than wanted is indexed only so far.
  ASSERT_TRUE(reader_.Open(path, 2));
  EXPECT_EQ(2u, reader_.Count());
}

// Reading in pieces gives the content up to where it is damaged; whether it
// was whole is known when the entry is closed.
TEST_F(ZipReaderTest, PiecewiseReadsDeliverIntactBytesBeforeDamage) {
  const std::string content = Pattern(20000);
  const std::string pristine = ReadAll(Write("pieces.zip", {{"stored.exe", content, Method::kStored, {}},
                                                            {"deflated.exe", content, Method::kDeflated, {}}}));
  struct Case {
    const char* what;
    uint32_t entry;
    bool zero_crc;
    size_t cut_to;  // compressed size left to the entry (0: all of it)
    size_t whole;   // bytes that come before the data ends or fails
    bool intact;
  };
  // Stored data is as long as its local header says; a deflate stream ends
  // by itself, whatever size the headers give it.
  const Case kCases[] = {
      {"stored, pristine", 0, false, 0, 20000, true},
      {"deflated, pristine", 1, false, 0, 20000, true},
      {"stored, CRC 0", 0, true, 0, 20000, false},
      {"deflated, CRC 0", 1, true, 0, 20000, false},
      {"stored, cut", 0, false, 3000, 3000, false},
      {"deflated, compressed size 3000", 1, false, 3000, 20000, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::string bytes = pristine;
    if (c.zero_crc) SetCrc(&bytes, c.entry, 0);
    if (c.cut_to != 0) {
      const EntryLayout layout = Locate(bytes, c.entry);
      PutU32(&bytes, layout.local_header + kLocalCompressedSize, static_cast<uint32_t>(c.cut_to));
      PutU32(&bytes, layout.central_header + kCentralCompressedSize, static_cast<uint32_t>(c.cut_to));
    }
    const std::string path = Path("pieces-damaged.zip");
    WriteAll(path, bytes);
    ASSERT_TRUE(reader_.Open(path));
    ASSERT_TRUE(reader_.OpenEntry(c.entry));
    std::string got;
    uint8_t piece[777];
    int32_t n = 0;
    while ((n = reader_.ReadEntry(piece, sizeof piece)) > 0) {
      got.append(reinterpret_cast<char*>(piece), static_cast<size_t>(n));
    }
    EXPECT_EQ(c.whole, got.size());
    EXPECT_TRUE(got == content.substr(0, got.size()));
    EXPECT_TRUE(reader_.EntryAtEnd());
    EXPECT_EQ(c.intact, reader_.CloseEntry());
    EXPECT_FALSE(reader_.CloseEntry());  // nothing open any more
    reader_.Close();
  }
}

// Small deflated entries are inflated whole when opened, by another
// decoder; entries opened for their first bytes are inflated piece by piece;
// the data of an archive held in memory is read where it lies. Whatever the
// data or its headers hold, what a reader gets must be what reading the
// file piece by piece through a buffer gives: the same bytes, the same
// failure, the same verdict. Deflated and stored entries alike.
TEST_F(ZipReaderTest, WholeEntryReadingGivesWhatPiecewiseReadingGives) {
  const std::string content = Pattern(20000);
  const std::string pristine = ReadAll(Write("whole.zip", {{"a.exe", content, Method::kDeflated, {}},
                                                           {"empty.exe", "", Method::kDeflated, {}},
                                                           {"s.exe", content, Method::kStored, {}},
                                                           {"empty-stored.exe", "", Method::kStored, {}}}));
  constexpr size_t kLocalUncompressedSize = kLocalCompressedSize + 4;
  struct Case {
    std::string what;
    uint32_t entry;
    std::function<void(std::string*)> spoil;
  };
  std::vector<Case> cases;
  // Entry 0 is deflated, entry 2 stored; 1 and 3 are their empty kin.
  for (const uint32_t entry : {0u, 2u}) {
    const EntryLayout layout = Locate(pristine, entry);
    auto set_sizes = [layout](std::string* b, uint32_t compressed, uint32_t uncompressed) {
      PutU32(b, layout.local_header + kLocalCompressedSize, compressed);
      PutU32(b, layout.central_header + kCentralCompressedSize, compressed);
      PutU32(b, layout.local_header + kLocalUncompressedSize, uncompressed);
      PutU32(b, layout.central_header + kCentralSize32, uncompressed);
    };
    const uint32_t packed = static_cast<uint32_t>(layout.data_size);
    const std::string kind = entry == 0 ? "deflated, " : "stored, ";
    std::vector<Case> more = {
        {"pristine", entry, [](std::string*) {}},
        {"empty content", entry + 1, [](std::string*) {}},
        {"CRC 0", entry, [entry](std::string* b) { SetCrc(b, entry, 0); }},
        {"content longer than stated", entry, [=](std::string* b) { set_sizes(b, packed, 1000); }},
        {"content shorter than stated", entry, [=](std::string* b) { set_sizes(b, packed, 40000); }},
        {"compressed size stated too small", entry, [=](std::string* b) { set_sizes(b, packed / 2, 20000); }},
        {"compressed size stated too large", entry, [=](std::string* b) { set_sizes(b, packed * 3, 20000); }},
        {"compressed size 0", entry, [=](std::string* b) { set_sizes(b, 0, 20000); }},
        {"data spoiled from its middle", entry,
         [=](std::string* b) {
           for (size_t i = layout.data + packed / 2; i < layout.data + packed; ++i) (*b)[i] = '\xFF';
         }},
    };
    for (size_t at : {size_t{0}, size_t{1}, size_t{7}, size_t{100}, packed / 3 + size_t{1}, size_t{packed} - 2}) {
      more.push_back({"bit flipped at " + std::to_string(at), entry, [layout, at](std::string* b) {
                        (*b)[layout.data + at] = static_cast<char>((*b)[layout.data + at] ^ 0x10);
                      }});
    }
    for (Case& c : more) {
      c.what = kind + c.what;
      cases.push_back(std::move(c));
    }
  }
  struct Outcome {
    std::string bytes;
    bool failed = false;
    bool at_end = false;
    bool intact = false;
  };
  struct Way {
    const char* what;
    uint64_t whole_limit;
    bool in_place;
    bool for_prefix;  // opened with OpenEntryForPrefix
    bool skip;        // the content is skipped, not read (only its length is kept)
  };
  constexpr uint64_t kWhole = ZipReader::kDefaultWholeEntryLimit;
  const Way kReference = {"through a buffer", 0, false, false, false};
  const Way kWays[] = {
      {"whole", kWhole, true, false, false},
      {"whole, through a buffer", kWhole, false, false, false},
      {"in place", 0, true, false, false},
      {"for the first bytes", kWhole, true, true, false},
      {"for the first bytes, through a buffer", kWhole, false, true, false},
      {"skipped whole", kWhole, true, false, true},
      {"skipped in place", 0, true, false, true},
      {"skipped through a buffer", 0, false, false, true},
      {"skipped for the first bytes", kWhole, true, true, true},
  };
  auto read = [&](const std::string& path, uint32_t entry, const Way& way) {
    Outcome o;
    ZipReader reader;
    reader.SetWholeEntryLimit(way.whole_limit);
    reader.SetReadInPlace(way.in_place);
    EXPECT_TRUE(reader.Open(path));
    EXPECT_TRUE(way.for_prefix ? reader.OpenEntryForPrefix(entry) : reader.OpenEntry(entry));
    uint8_t piece[3000];
    int32_t n = 0;
    while ((n = way.skip ? reader.SkipEntry(sizeof piece, piece, sizeof piece)
                         : reader.ReadEntry(piece, sizeof piece)) > 0) {
      o.bytes.append(reinterpret_cast<char*>(piece), n);
    }
    if (way.skip) o.bytes.assign(static_cast<size_t>(reader.EntryBytesRead()), '?');
    o.failed = n < 0;
    o.at_end = reader.EntryAtEnd();
    o.intact = reader.CloseEntry();
    return o;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = pristine;
    c.spoil(&bytes);
    const std::string path = Path("whole-spoiled.zip");
    WriteAll(path, bytes);
    const Outcome pieces = read(path, c.entry, kReference);
    for (const Way& way : kWays) {
      SCOPED_TRACE(way.what);
      const Outcome o = read(path, c.entry, way);
      if (way.skip) {
        EXPECT_EQ(pieces.bytes.size(), o.bytes.size());
      } else {
        EXPECT_EQ(Describe(pieces.bytes), Describe(o.bytes));
      }
      EXPECT_EQ(pieces.failed, o.failed);
      EXPECT_EQ(pieces.at_end, o.at_end);
      EXPECT_EQ(pieces.intact, o.intact);
    }
    if (c.what.find("pristine") != std::string::npos) {
      EXPECT_TRUE(pieces.intact && pieces.bytes == content);
    }
  }
}

// The whole-entry decoder keeps its buffers from entry to entry (unless
// handed back between them): entries of every size, read or skipped in any
// order, each give their own content and verdict, never what an entry
// before left in the buffers.
//
// Both for an archive small enough to be held in memory whole, where the
// compressed data is inflated where it lies, and for one too large for
// that (a stored filler after the entries), where it is read first.
TEST_F(ZipReaderTest, EntriesReadOneAfterAnotherGiveTheirOwnContent) {
  const std::vector<std::string> contents = {Pattern(300000), "tiny", Pattern(70000) + "x", "", Pattern(300)};
  for (const bool large : {false, true}) {
    SCOPED_TRACE(large ? "archive above the size held whole" : "archive held whole");
    std::vector<ZipWriteEntry> specs;
    for (size_t i = 0; i < contents.size(); ++i) {
      specs.push_back({"e" + std::to_string(i) + ".exe", contents[i], Method::kDeflated, {}});
    }
    if (large) specs.push_back({"filler.bin", Pattern(400000), Method::kStored, {}});
    ZipReader reader;
    const std::string path = Write(large ? "sequence-large.zip" : "sequence.zip", specs);
    ASSERT_EQ(large, std::filesystem::file_size(path) > zip_internal::ReadBuffer::kWholeFileSize);
    ASSERT_TRUE(reader.Open(path));
    const uint32_t order[] = {0, 1, 2, 3, 4, 0, 4, 2, 1};
    for (size_t step = 0; step < sizeof order / sizeof order[0]; ++step) {
      const uint32_t i = order[step];
      SCOPED_TRACE("step " + std::to_string(step) + ", entry " + std::to_string(i));
      ASSERT_TRUE(reader.OpenEntry(i));
      std::string got;
      uint8_t piece[4096];
      int32_t n = 0;
      // Memory handed back while an entry is open must not take its content.
      if (step % 3 == 2) reader.ReleaseEntryMemory();
      // Every other step skips the first part of the entry.
      if (step % 2 == 1) {
        n = reader.SkipEntry(1000, piece, sizeof piece);
        ASSERT_GE(n, 0);
        got.assign(static_cast<size_t>(n), '?');
      }
      while ((n = reader.ReadEntry(piece, sizeof piece)) > 0) got.append(reinterpret_cast<char*>(piece), n);
      ASSERT_EQ(0, n);
      const std::string& want = contents[i];
      ASSERT_EQ(want.size(), got.size());
      const size_t skipped = step % 2 == 1 ? std::min<size_t>(1000, want.size()) : 0;
      EXPECT_TRUE(got.compare(skipped, std::string::npos, want, skipped, std::string::npos) == 0);
      EXPECT_TRUE(reader.CloseEntry());
      if (step % 4 == 3) reader.ReleaseEntryMemory();  // as before a nested archive is scanned
    }
  }
}

// Closed readers hand their decoder on to the next reader, on any thread:
// readers opened and closed on several threads at once each read their own
// archive's content.
TEST_F(ZipReaderTest, ReadersOnSeveralThreadsEachReadTheirOwnArchive) {
  constexpr int kThreads = 4;
  std::vector<std::string> paths, contents;
  for (int t = 0; t < kThreads; ++t) {
    contents.push_back(Pattern(3000 + 40000 * t) + std::to_string(t));
    const std::string name = "thread" + std::to_string(t) + ".zip";
    paths.push_back(Write(name.c_str(), {{"a.exe", contents.back(), Method::kDeflated, {}}}));
  }
  std::vector<int> good(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 40; ++round) {
        ZipReader reader;
        std::vector<uint8_t> got;
        if (reader.Open(paths[t]) && reader.ExtractToMemory(0, &got) &&
            std::string(got.begin(), got.end()) == contents[t]) {
          ++good[t];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(std::vector<int>(kThreads, 40), good);
}

// The one difference between the two ways: the whole-entry decoder reads
// the reserved length codes 286 and 287 (and distance codes 30 and 31) that
// zlib refuses. An entry that uses them is read whole, and counts as intact
// only because its size and CRC are the stated ones; read piece by piece it
// is damaged. (A fixed-code block of 3 000 bytes whose last match of 258
// bytes is written with code 287 where the encoder wrote 285.)
TEST_F(ZipReaderTest, ReservedCodesThatZlibRefusesAreReadWholeWhenSizeAndCrcHold) {
  const std::string hex =
      "504b03042d000000080000602150ab33675a3a000000b80b0000090000006576696c2e657865200b700d0eb1f2c84c4949cde32a18"
      "05a360148c8351300a46c1281805a360140c4a0000504b01022d002d000000080000602150ab33675a23000000b80b000009000000"
      "00000000000000000000000000006576696c2e65786520504b05060000000001000100370000004a0000000000";
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  const std::string path = Path("reserved-codes.zip");
  WriteAll(path, bytes);
  for (const uint64_t whole_limit : {ZipReader::kDefaultWholeEntryLimit, uint64_t{0}}) {
    SCOPED_TRACE(whole_limit);
    ZipReader reader;
    reader.SetWholeEntryLimit(whole_limit);
    ASSERT_TRUE(reader.Open(path));
    std::vector<uint8_t> out;
    EXPECT_EQ(reader.ExtractToMemory(0, &out), whole_limit != 0);
    EXPECT_EQ(out.size(), whole_limit != 0 ? 3000u : 0u);
  }
}

// A deflate stream spoiled after its first few KB: the bytes before the
// damage come out, then the read fails or the CRC does not match.
TEST_F(ZipReaderTest, SpoiledDeflateStreamFailsAfterItsIntactStart) {
  const std::string content = Pattern(200000);
  std::string bytes = ReadAll(Write("cut.zip", {{"big.exe", content, Method::kDeflated, {}}}));
  const EntryLayout layout = Locate(bytes, 0);
  for (size_t i = layout.data + 4096; i < layout.data + layout.data_size; ++i) bytes[i] = '\xFF';
  const std::string path = Path("cut-deflate.zip");
  WriteAll(path, bytes);
  ASSERT_TRUE(reader_.Open(path));
  ASSERT_TRUE(reader_.OpenEntry(0));
  uint8_t prefix[2047];
  ASSERT_EQ(2047, reader_.ReadEntry(prefix, sizeof prefix));
  EXPECT_TRUE(std::string(reinterpret_cast<char*>(prefix), 2047) == content.substr(0, 2047));
  std::vector<uint8_t> rest(ZipReader::kWorkBufferSize);
  int32_t n = 0;
  while ((n = reader_.ReadEntry(rest.data(), static_cast<uint32_t>(rest.size()))) > 0) {
  }
  EXPECT_FALSE(reader_.CloseEntry());
}

// The scratch file for nested archives: written, opened as an archive
// through its handle, gone when closed; it never takes over an existing
// name.
TEST_F(ZipReaderTest, ScratchFileHoldsAnArchiveAndLeavesNothingBehind) {
  const std::string inner = ReadAll(Write("inner.zip", {{"x.txt", "inside", Method::kDeflated, {}}}));
  fs::remove(Path("inner.zip"));
  const fs::path folder = dir_ / "scratch";
  fs::create_directories(folder);
  auto left = [&] { return std::distance(fs::directory_iterator(folder), fs::directory_iterator()); };
  {
    ZipTempFile scratch;
    ASSERT_EQ(ZipTempFile::CreateResult::kCreated, scratch.Create((folder / "a.tmp").string()));
    // Written in two pieces, read in between: writes still go to the end.
    ASSERT_TRUE(scratch.Append(reinterpret_cast<const uint8_t*>(inner.data()), 10));
    EXPECT_FALSE(reader_.Open(scratch));
    ASSERT_TRUE(scratch.Append(reinterpret_cast<const uint8_t*>(inner.data()) + 10, inner.size() - 10));
    EXPECT_EQ(inner.size(), scratch.size());
    ASSERT_TRUE(reader_.Open(scratch));
    EXPECT_EQ((std::vector<std::string>{"inside"}), ExtractAll());
    reader_.Close();
    ASSERT_TRUE(reader_.Open(scratch));  // the handle outlives the archive
    EXPECT_EQ(1u, reader_.Count());
    reader_.Close();
#ifndef _WIN32
    EXPECT_EQ(0, left()) << "on POSIX the name goes at once";
#endif
  }
  EXPECT_EQ(0, left());

  WriteAll(folder / "taken.tmp", "somebody else's file");
  ZipTempFile other;
  EXPECT_EQ(ZipTempFile::CreateResult::kNameTaken, other.Create((folder / "taken.tmp").string()));
  EXPECT_FALSE(other.is_open());
  EXPECT_EQ("somebody else's file", ReadAll(folder / "taken.tmp"));
  EXPECT_EQ(ZipTempFile::CreateResult::kFailed, other.Create((folder / "missing" / "a.tmp").string()));
  EXPECT_FALSE(other.Append(reinterpret_cast<const uint8_t*>("x"), 1));
}

// A process that dies holding a scratch file leaves nothing behind.
TEST_F(ZipReaderTest, ScratchFileVanishesWhenTheProcessDies) {
  const fs::path folder = dir_ / "dying";
  fs::create_directories(folder);
  const std::string path = (folder / "held.tmp").string();
  EXPECT_DEATH_IF_SUPPORTED(
      {
        ZipTempFile scratch;
        if (scratch.Create(path) == ZipTempFile::CreateResult::kCreated) {
          const std::string data(100000, 'z');
          scratch.Append(reinterpret_cast<const uint8_t*>(data.data()), data.size());
          std::abort();
        }
      },
      "");
  EXPECT_EQ(0, std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

}  // namespace
}  // namespace qx
