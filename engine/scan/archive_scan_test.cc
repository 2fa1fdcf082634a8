// The archive scan: ZIP archives written by our own writer (and patched into
// hostile shapes), a fake engine behind them, and the folder walk handing
// "PK" files over.
#include "engine/scan/archive_scan.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include "common/port/system.h"
#include "common/zip/zip_test_bytes.h"
#include "common/zip/zip_writer.h"
#include "engine/scan/directory_walk.h"
#include "engine/scan/fake_scan_environment.h"

namespace qx::engine {
namespace {

namespace fs = std::filesystem;
using namespace zip_test;

struct Report {
  std::string path;
  int32_t found;
  int32_t size_matches;
  std::string record_path;
};

struct Recorder {
  std::vector<Report> reports;
  std::string stop_at;
  std::string abort_at;
  FakeScanEnvironment* env = nullptr;
  // Archive entries whose report did not come right after their object event.
  std::vector<std::string> unannounced;
};
Recorder* g_recorder = nullptr;

int32_t Record(char* path, int32_t found, PEST_INFORMATION* info, int32_t) {
  Report r{path, found, info ? info->sizeMatches : -1, info && info->path ? info->path : ""};
  g_recorder->reports.push_back(r);
  FreeFakeRecord(info);
  // The chain of an entry, joined with "|", is its display name here (the
  // scans below use the archive path as display base).
  const std::vector<std::string>& events = g_recorder->env->events;
  if (r.path.find('|') != std::string::npos && (events.empty() || events.back() != "1 0 " + r.path)) {
    g_recorder->unannounced.push_back(r.path);
  }
  if (g_recorder->abort_at == r.path) std::abort();
  return g_recorder->stop_at == r.path ? 0 : 1;
}

// Expected events, as the fake records them.
std::string Object(const std::string& chain) { return "1 0 " + chain; }
std::string NotScanned(int32_t reason, const std::string& chain) { return "2 " + std::to_string(reason) + " " + chain; }

std::string Pest(const std::string& name, size_t size = FakeScanEnvironment::kPestSize) {
  std::string s = "PEST:" + name + "\n";
  s.resize(std::max(size, s.size()), 'p');
  return s;
}

// A pest padded with bytes that do not compress, so its deflate stream is
// about as long as the content.
std::string NoisyPest(const std::string& name, size_t size) {
  std::string s = Pest(name, 0);
  uint32_t x = 2463534242u;
  while (s.size() < size) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    s.push_back(static_cast<char>(x & 0xFF));
  }
  return s;
}

ZipWriteEntry E(const std::string& name, const std::string& content,
                ZipWriteEntry::Method method = ZipWriteEntry::Method::kDeflated) {
  ZipWriteEntry e;
  e.name = name;
  e.content = content;
  e.method = method;
  return e;
}

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class ArchiveScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("qx_archive_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                         "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "tmp");
    // Nested archives go through the temporary folder: a private one, so
    // the test can see what is left in it.
    for (const char* var : {"TMPDIR", "TMP", "TEMP"}) {
      saved_env_[var] = port::EnvironmentValue(var);
    }
    PointTempFolderAt(root_ / "tmp");
    recorder_.env = &env_;
    g_recorder = &recorder_;
    callbacks_.cdecl_callback = &Record;
    env_.known_sizes = {FakeScanEnvironment::kPestSize};
  }
  void TearDown() override {
    for (const auto& [var, value] : saved_env_) port::SetEnvironmentValue(var, value);
    EXPECT_TRUE(recorder_.unannounced.empty()) << recorder_.unannounced.front();
    g_recorder = nullptr;
    fs::remove_all(root_);
  }

  void PointTempFolderAt(const fs::path& folder) {
    for (const char* var : {"TMPDIR", "TMP", "TEMP"}) port::SetEnvironmentValue(var, folder.string());
  }
  std::string Zip(const std::string& name, const std::vector<ZipWriteEntry>& entries) {
    const std::string path = (root_ / name).string();
    EXPECT_TRUE(WriteZip(path, entries));
    return path;
  }
  std::string ZipBytes(const std::vector<ZipWriteEntry>& entries) {
    const std::string path = Zip("scratch.zip", entries);
    std::string bytes = ReadAll(path);
    fs::remove(path);
    return bytes;
  }
  std::string Save(const std::string& name, const std::string& bytes) {
    const fs::path path = root_ / name;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path.string();
  }
  std::vector<std::string> Paths() const {
    std::vector<std::string> out;
    for (const Report& r : recorder_.reports) out.push_back(r.path);
    return out;
  }
  std::vector<int32_t> Found() const {
    std::vector<int32_t> out;
    for (const Report& r : recorder_.reports) out.push_back(r.found);
    return out;
  }
  size_t TempFilesLeft() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(root_ / "tmp"), fs::directory_iterator()));
  }
  void Reset() {
    recorder_.reports.clear();
    env_.events.clear();
    env_.scanned_buffers.clear();
  }

  fs::path root_;
  std::map<std::string, std::string> saved_env_;
  FakeScanEnvironment env_;
  Recorder recorder_;
  ScanCallbacks callbacks_;
};

TEST_F(ArchiveScanTest, PestEntryIsFoundUnderItsDisplayNameAndTheWalkCountsTheArchiveToo) {
  const std::string zip = Zip("one.zip", {E("evil.exe", Pest("Trojan.Zipped"))});
  EXPECT_EQ(2, WalkPath(env_, zip, callbacks_));
  ASSERT_EQ(2u, recorder_.reports.size());
  const Report& entry = recorder_.reports[0];
  EXPECT_EQ(zip + "|evil.exe", entry.path);
  EXPECT_EQ(1, entry.found);
  EXPECT_EQ(1, entry.size_matches);
  EXPECT_EQ(zip + "|evil.exe", entry.record_path);
  EXPECT_EQ(zip, recorder_.reports[1].path);
  EXPECT_EQ(0, recorder_.reports[1].found);
  ASSERT_EQ(1u, env_.scanned_buffers.size());
  EXPECT_EQ(FakeScanEnvironment::kPestSize, env_.scanned_buffers[0].size());

  Reset();
  EXPECT_EQ(1, ScanArchive(env_, zip, zip, callbacks_));
  EXPECT_EQ((std::vector<std::string>{Object(zip + "|evil.exe")}), env_.events);
}

TEST_F(ArchiveScanTest, OnlyThePrefixOfABigEntryIsIdentifiedAndItsSizeDecidesSizeMatches) {
  env_.known_sizes = {5000};
  const std::string zip = Zip("big.zip", {E("big.exe", Pest("Big", 5000))});
  EXPECT_EQ(1, ScanArchive(env_, zip, zip, callbacks_));
  ASSERT_EQ(1u, env_.scanned_buffers.size());
  EXPECT_EQ(2047u, env_.scanned_buffers[0].size());
  EXPECT_EQ(0, recorder_.reports[0].size_matches);  // the fake's signature size is 100
}

TEST_F(ArchiveScanTest, NestedArchivesChainDisplayNamesAndReportInnerEntriesFirst) {
  const std::string innermost = ZipBytes({E("deep.exe", Pest("Deep"))});
  const std::string middle = ZipBytes({E("inner.zip", innermost), E("mid.txt", "clean")});
  const std::string outer = Zip("outer.zip", {E("sub/middle.zip", middle)});

  EXPECT_EQ(4, ScanArchive(env_, outer, outer, callbacks_));
  const std::vector<std::string> expected = {
      outer + "|sub\\middle.zip|inner.zip|deep.exe",
      outer + "|sub\\middle.zip|inner.zip",
      outer + "|sub\\middle.zip|mid.txt",
      outer + "|sub\\middle.zip",
  };
  EXPECT_EQ(expected, Paths());
  EXPECT_EQ(1, recorder_.reports[0].found);
  std::vector<std::string> objects;
  for (const std::string& path : expected) objects.push_back(Object(path));
  EXPECT_EQ(objects, env_.events);
  EXPECT_EQ(0u, TempFilesLeft());
}

// A nested archive is identified by its own first bytes, never by those of
// the entries scanned inside it meanwhile: its last entry being a pest
// makes the entry a pest, not the archive around it.
TEST_F(ArchiveScanTest, NestedArchiveIsIdentifiedByItsOwnBytes) {
  const std::string inner = ZipBytes({E("clean.txt", "clean"), E("last.exe", Pest("Inner"))});
  const std::string zip = Zip("holder.zip", {E("inner.zip", inner)});
  env_.known_sizes = {static_cast<uint32_t>(inner.size()), static_cast<uint32_t>(Pest("Inner").size())};

  EXPECT_EQ(3, ScanArchive(env_, zip, zip, callbacks_));
  ASSERT_EQ((std::vector<std::string>{zip + "|inner.zip|clean.txt", zip + "|inner.zip|last.exe", zip + "|inner.zip"}),
            Paths());
  EXPECT_EQ(1, recorder_.reports[1].found);
  EXPECT_EQ(0, recorder_.reports[2].found) << "the nested archive took its last entry's identity";
}

// Only entries that start like an archive are opened as one: a name with
// ".ZIP" in it is not enough, and is no failure either.
TEST_F(ArchiveScanTest, EntryNamedLikeAZipThatIsNoneIsNotOpenedAndNotReported) {
  const std::string zip = Zip("letter.zip", {E("LETTER.ZIPPED.TXT", "Dear reader, this is no archive.")});
  EXPECT_EQ(1, ScanArchive(env_, zip, zip, callbacks_));
  EXPECT_EQ(0, recorder_.reports[0].found);
  EXPECT_EQ((std::vector<std::string>{Object(zip + "|LETTER.ZIPPED.TXT")}), env_.events);
  EXPECT_EQ(0u, TempFilesLeft());
}

TEST_F(ArchiveScanTest, NestedArchiveNeverReplacesAFileInTheTemporaryFolder) {
  const std::string inner = ZipBytes({E("x.exe", Pest("X"))});
  const std::string zip = Zip("outer.zip", {E("inner.zip", inner)});
  // Fill the folder through the same name generator, then check nothing
  // was overwritten or deleted.
  std::vector<fs::path> bystanders;
  for (int i = 0; i < 64; ++i) {
    fs::path p = TempArchiveName((root_ / "tmp").string());
    std::ofstream(p, std::ios::binary) << "bystander " << i;
    bystanders.push_back(p);
  }
  EXPECT_EQ(2, ScanArchive(env_, zip, zip, callbacks_));
  EXPECT_EQ((std::vector<int32_t>{1, 0}), Found());
  for (size_t i = 0; i < bystanders.size(); ++i) {
    EXPECT_EQ("bystander " + std::to_string(i), ReadAll(bystanders[i]));
  }
  EXPECT_EQ(bystanders.size(), TempFilesLeft());
}

TEST_F(ArchiveScanTest, PreFilterSkipsEntriesNoSignatureCouldMatchExceptInMode1) {
  const std::vector<ZipWriteEntry> entries = {E("odd.exe", Pest("OddSize", 150)), E("logo.gif", Pest("Gif"))};
  env_.rejected_ext = {".GIF"};
  const std::string zip = Zip("filter.zip", entries);

  EXPECT_EQ(2, ScanArchive(env_, zip, zip, callbacks_));
  EXPECT_EQ(0, recorder_.reports[0].found);  // no signature of size 150
  EXPECT_EQ(0, recorder_.reports[1].found);  // masks reject it
  EXPECT_TRUE(env_.scanned_buffers.empty());

  recorder_.reports.clear();
  env_.mode = 1;
  EXPECT_EQ(2, ScanArchive(env_, zip, zip, callbacks_));
  EXPECT_EQ(1, recorder_.reports[0].found);
  EXPECT_EQ(0, recorder_.reports[0].size_matches);
  EXPECT_EQ(0, recorder_.reports[1].found);

  recorder_.reports.clear();
  env_.largest = 120;  // larger than every signature: never inflated
  EXPECT_EQ(2, ScanArchive(env_, zip, zip, callbacks_));
  EXPECT_EQ(0, recorder_.reports[0].found);
}

// Records that lie about an entry's size, the entry count or its name do
// not hide the pest an extractor would write: it is found, and every
// disagreement is told.
TEST_F(ArchiveScanTest, RecordsThatLieDoNotHideAPest) {
  const std::string pest = Pest("Hidden");
  const std::string pristine = ZipBytes({E("a.txt", "clean"), E("evil.exe", pest)});
  const std::string nested = ZipBytes({E("a.txt", "clean"), E("x.zip", ZipBytes({E("in.exe", pest)}))});
  auto size = [](std::string* b, uint32_t index, uint32_t local, uint32_t central) {
    const EntryLayout l = Locate(*b, index);
    PutU32(b, l.local_header + 22, local);
    PutU32(b, l.central_header + kCentralSize32, central);
  };
  struct Case {
    const char* what;
    const std::string* archive;
    std::function<void(std::string*)> lie;
    std::vector<std::string> events;  // after the archive path, "|" joined
    std::vector<int32_t> found;
  };
  static_assert(QX_REASON_ENTRY_DAMAGED == 13 && QX_REASON_DIRECTORY_DAMAGED == 16 && QX_REASON_HEADER_MISMATCH == 17,
                "the reasons the cases below spell out");
  const Case kCases[] = {
      {"size 1 in both headers", &pristine, [&](std::string* b) { size(b, 1, 1, 1); },
       {"1 0 a.txt", "2 13 evil.exe", "1 0 evil.exe"}, {0, 1}},
      {"size 0 in the directory", &pristine, [&](std::string* b) { size(b, 1, 100, 0); },
       {"1 0 a.txt", "2 17 evil.exe", "2 13 evil.exe", "1 0 evil.exe"}, {0, 1}},
      {"end record counts 1 of 2", &pristine,
       [](std::string* b) { PutU16(b, b->size() - kEndRecordSize + kEndEntries, 1); },
       {"2 16 ", "1 0 a.txt", "1 0 evil.exe"}, {0, 1}},
      {"directory names it evil.gif", &pristine,
       [](std::string* b) { b->replace(Locate(*b, 1).central_header + kCentralSize + 5, 3, "gif"); },
       {"1 0 a.txt", "2 17 evil.gif", "1 0 evil.gif"}, {0, 1}},
      {"nested archive of stated size 0", &nested, [&](std::string* b) { size(b, 1, 0, 0); },
       {"1 0 a.txt", "1 0 x.zip|in.exe", "2 13 x.zip", "1 0 x.zip"}, {0, 1, 0}},
  };
  env_.known_sizes = {FakeScanEnvironment::kPestSize};
  env_.rejected_ext = {".GIF"};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Reset();
    std::string bytes = *c.archive;
    c.lie(&bytes);
    const std::string zip = Save("lying.zip", bytes);
    ScanArchive(env_, zip, zip, callbacks_);
    EXPECT_EQ(c.found, Found());
    std::vector<std::string> expected;
    for (const std::string& e : c.events) {
      const std::string chain = e.substr(e.find(' ', 2) + 1);
      expected.push_back(e.substr(0, e.find(' ', 2) + 1) + zip + (chain.empty() ? "" : "|" + chain));
    }
    EXPECT_EQ(expected, env_.events);
  }
}

TEST_F(ArchiveScanTest, EncryptedEntryIsReportedUnidentifiedAndUnreadable) {
  ZipWriteEntry locked = E("locked.exe", Pest("Locked"));
  locked.password = "secret";
  const std::string zip = Zip("locked.zip", {locked, E("open.exe", Pest("Open"))});
  EXPECT_EQ(2, ScanArchive(env_, zip, zip, callbacks_));
  EXPECT_EQ((std::vector<int32_t>{0, 1}), Found());
  EXPECT_EQ((std::vector<std::string>{NotScanned(QX_REASON_ENTRY_UNREADABLE, zip + "|locked.exe"),
                                      Object(zip + "|locked.exe"), Object(zip + "|open.exe")}),
            env_.events);
}

TEST_F(ArchiveScanTest, UnreadableAndEmptyArchivesReportNothingFromInside) {
  std::string bytes = ZipBytes({E("a.exe", Pest("A"))});
  const std::string truncated = Save("cut.zip", bytes.substr(0, bytes.size() / 2));
  EXPECT_EQ(0, ScanArchive(env_, truncated, truncated, callbacks_));
  EXPECT_EQ((std::vector<std::string>{NotScanned(QX_REASON_UNREADABLE_ARCHIVE, truncated)}), env_.events);
  EXPECT_EQ(1, WalkPath(env_, truncated, callbacks_));  // the file itself, found 0
  ASSERT_EQ(1u, recorder_.reports.size());
  EXPECT_EQ(0, recorder_.reports[0].found);

  env_.events.clear();
  const std::string empty = Zip("empty.zip", {});
  EXPECT_EQ(0, ScanArchive(env_, empty, empty, callbacks_));
  EXPECT_TRUE(env_.events.empty());
}

TEST_F(ArchiveScanTest, StopEndsOnlyTheArchiveItWasGivenIn) {
  const std::string inner = ZipBytes({E("i1.exe", "a"), E("i2.exe", "b")});
  const std::string zip = Zip("stop.zip", {E("inner.zip", inner), E("after.exe", "c")});
  recorder_.stop_at = zip + "|inner.zip|i1.exe";
  EXPECT_EQ(3, ScanArchive(env_, zip, zip, callbacks_));
  EXPECT_EQ((std::vector<std::string>{zip + "|inner.zip|i1.exe", zip + "|inner.zip", zip + "|after.exe"}), Paths());

  recorder_.reports.clear();
  recorder_.stop_at = zip + "|inner.zip";
  // The nested entries and the nested archive, then the stop: after.exe is
  // never reached, and the walk reports the archive file itself.
  EXPECT_EQ(3 + 1, WalkPath(env_, zip, callbacks_));
  EXPECT_EQ((std::vector<std::string>{zip + "|inner.zip|i1.exe", zip + "|inner.zip|i2.exe", zip + "|inner.zip", zip}),
            Paths());
}

// Archives nested deeper than the limit are reported, not opened, and said
// to be so; without a limit the fixed ceiling still holds.
TEST_F(ArchiveScanTest, NestingPastTheDepthLimitIsReportedButNotOpened) {
  struct Case {
    uint32_t max_recursion;
    uint32_t levels;  // archives around core.exe inside the file
    uint32_t opened;  // nested archives opened
  };
  const Case kCases[] = {{3, 5, 3}, {1, 5, 1}, {8, 8, 8}, {0, kArchiveDepthCeiling + 2, kArchiveDepthCeiling}};
  for (const Case& c : kCases) {
    SCOPED_TRACE("maxRecursion " + std::to_string(c.max_recursion));
    Reset();
    env_.limits.maxRecursion = c.max_recursion;
    std::string level = ZipBytes({E("core.exe", Pest("Core"))});
    for (uint32_t i = 1; i < c.levels; ++i) level = ZipBytes({E("n.zip", level)});
    const std::string zip = Zip("deep.zip", {E("n.zip", level)});
    EXPECT_EQ(static_cast<int32_t>(1 + c.opened), ScanArchive(env_, zip, zip, callbacks_));
    std::string innermost = zip;  // the innermost archive opened
    for (uint32_t i = 0; i < c.opened; ++i) innermost += "|n.zip";
    ASSERT_FALSE(env_.events.empty());
    if (c.opened == c.levels) {
      EXPECT_EQ(1, recorder_.reports.front().found);
      EXPECT_EQ(Object(innermost + "|core.exe"), env_.events.front());
    } else {
      for (const Report& r : recorder_.reports) EXPECT_EQ(std::string::npos, r.path.find("core.exe"));
      EXPECT_EQ(NotScanned(QX_REASON_DEPTH_LIMIT, innermost + "|n.zip"), env_.events.front());
    }
    EXPECT_EQ(0u, TempFilesLeft());
  }
}

// The expected events of the overlapping-records fixture: at each level K
// records named inner.zip point at one nested archive; only the first is
// opened, the others are duplicates.
void ExpectOverlapEvents(const std::string& chain, int levels, int k, std::vector<std::string>* out) {
  if (levels == 0) {
    out->push_back(Object(chain + "|pest.exe"));
    return;
  }
  const std::string entry = chain + "|inner.zip";
  ExpectOverlapEvents(entry, levels - 1, k, out);
  out->push_back(Object(entry));
  for (int i = 1; i < k; ++i) {
    out->push_back(NotScanned(QX_REASON_DUPLICATE_ENTRY, entry));
    out->push_back(Object(entry));
  }
}

// K directory records pointing at one nested archive, nested L levels: the
// shared data is examined once per archive, so the work grows with K * L,
// not K to the power L (with default limits, which would allow far more).
TEST_F(ArchiveScanTest, RecordsSharingOneNestedArchiveAreExaminedOnce) {
  constexpr int kRecords = 16;
  constexpr int kLevels = 8;  // as deep as the default limit opens
  std::string level = ZipBytes({E("pest.exe", Pest("Deep"))});
  for (int i = 0; i < kLevels; ++i) level = WithRepeatedRecord(ZipBytes({E("inner.zip", level)}), 0, kRecords - 1);
  const std::string zip = Save("overlap.zip", level);

  EXPECT_EQ(1 + kLevels * kRecords, ScanArchive(env_, zip, zip, callbacks_));
  std::vector<std::string> expected;
  ExpectOverlapEvents(zip, kLevels, kRecords, &expected);
  EXPECT_EQ(expected, env_.events);
  EXPECT_EQ(1u, env_.scanned_buffers.size());
  EXPECT_EQ(1, recorder_.reports.front().found);
  EXPECT_EQ(0u, TempFilesLeft());
}

// A nested "archive" of 32 MiB (a ZIP signature, then zeros) that deflates
// to a few KB, followed by a pest and three more records pointing at the
// bomb. Each limit stops it in its own way; nothing is left in the
// temporary folder.
TEST_F(ArchiveScanTest, BombIsStoppedByEachLimit) {
  std::string bomb("PK\x03\x04", 4);
  bomb.resize(32u << 20, '\0');
  const std::string pristine = ZipBytes({E("bomb.zip", bomb), E("after.exe", Pest("After"))});
  const std::string zip = Save("bomb.zip", WithRepeatedRecord(pristine, 0, 3));
  const std::string b = zip + "|bomb.zip";
  const std::string a = zip + "|after.exe";
  const std::vector<std::string> duplicates = {NotScanned(QX_REASON_DUPLICATE_ENTRY, b), Object(b),
                                               NotScanned(QX_REASON_DUPLICATE_ENTRY, b), Object(b),
                                               NotScanned(QX_REASON_DUPLICATE_ENTRY, b), Object(b)};
  auto with_duplicates = [&](std::vector<std::string> events) {
    events.insert(events.end(), duplicates.begin(), duplicates.end());
    return events;
  };
  struct Case {
    const char* what;
    QX_SCAN_LIMITS limits;
    std::vector<std::string> events;
    std::vector<int32_t> found;
  };
  const Case kCases[] = {
      {"file size limit: refused before extraction",
       {0, 1u << 20, 0, 8},
       with_duplicates({NotScanned(QX_REASON_FILE_SIZE_LIMIT, b), Object(b), Object(a)}),
       {0, 1, 0, 0, 0}},
      {"scan size limit: stops the whole file",
       {4u << 20, 0, 0, 8},
       {NotScanned(QX_REASON_SCAN_SIZE_LIMIT, b), Object(b), NotScanned(QX_REASON_SCAN_SIZE_LIMIT, zip)},
       {0}},
      {"entry count limit",
       {0, 1u << 20, 2, 8},
       {NotScanned(QX_REASON_FILE_SIZE_LIMIT, b), Object(b), Object(a), NotScanned(QX_REASON_FILE_COUNT_LIMIT, zip)},
       {0, 1}},
      {"default limits: extracted, and no archive after all",
       {QX_DEFAULT_MAX_SCAN_BYTES, QX_DEFAULT_MAX_FILE_BYTES, QX_DEFAULT_MAX_FILES, QX_DEFAULT_MAX_RECURSION},
       with_duplicates({NotScanned(QX_REASON_NESTED_UNREADABLE, b), Object(b), Object(a)}),
       {0, 1, 0, 0, 0}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Reset();
    env_.limits = c.limits;
    ScanArchive(env_, zip, zip, callbacks_);
    EXPECT_EQ(c.events, env_.events);
    EXPECT_EQ(c.found, Found());
    EXPECT_EQ(0u, TempFilesLeft());
  }
}

// A limit reached inside a nested archive ends the work of the whole file:
// the entry it cut is told, then each archive of the chain that still has
// entries tells it once; what was identified before stays found.
TEST_F(ArchiveScanTest, LimitReachedInsideANestedArchiveIsToldOncePerLevel) {
  constexpr uint32_t kBig = 50000;
  env_.known_sizes = {FakeScanEnvironment::kPestSize, kBig};
  const std::string inner =
      ZipBytes({E("a.exe", Pest("A")), E("big.exe", NoisyPest("Big", kBig)), E("c.exe", Pest("C"))});
  const std::string zip =
      Zip("outer.zip", {E("inner.zip", inner, ZipWriteEntry::Method::kStored), E("after.exe", Pest("After"))});
  const std::string i = zip + "|inner.zip";
  struct Case {
    const char* what;
    QX_SCAN_LIMITS limits;
    std::vector<std::string> events;
    std::vector<int32_t> found;
  };
  const Case kCases[] = {
      {"entries",
       {0, 0, 3, 8},
       {Object(i + "|a.exe"), Object(i + "|big.exe"), NotScanned(QX_REASON_FILE_COUNT_LIMIT, i), Object(i),
        NotScanned(QX_REASON_FILE_COUNT_LIMIT, zip)},
       {1, 1, 0}},
      {"bytes, while checking the rest of big.exe",
       {inner.size() + FakeScanEnvironment::kPestSize + 5000, 0, 0, 8},
       {Object(i + "|a.exe"), NotScanned(QX_REASON_SCAN_SIZE_LIMIT, i + "|big.exe"), Object(i + "|big.exe"),
        NotScanned(QX_REASON_SCAN_SIZE_LIMIT, i), Object(i), NotScanned(QX_REASON_SCAN_SIZE_LIMIT, zip)},
       {1, 1, 0}},
      {"bytes, before the prefix of big.exe is whole",
       {inner.size() + FakeScanEnvironment::kPestSize + 1000, 0, 0, 8},
       {Object(i + "|a.exe"), NotScanned(QX_REASON_SCAN_SIZE_LIMIT, i + "|big.exe"), Object(i + "|big.exe"),
        NotScanned(QX_REASON_SCAN_SIZE_LIMIT, i), Object(i), NotScanned(QX_REASON_SCAN_SIZE_LIMIT, zip)},
       {1, 0, 0}},
      {"bytes, just enough",
       {inner.size() + 2 * FakeScanEnvironment::kPestSize + kBig + FakeScanEnvironment::kPestSize, 0, 0, 8},
       {Object(i + "|a.exe"), Object(i + "|big.exe"), Object(i + "|c.exe"), Object(i), Object(zip + "|after.exe")},
       {1, 1, 1, 0, 1}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Reset();
    env_.limits = c.limits;
    ScanArchive(env_, zip, zip, callbacks_);
    EXPECT_EQ(c.events, env_.events);
    EXPECT_EQ(c.found, Found());
    EXPECT_EQ(0u, TempFilesLeft());
  }
}

// Identification uses the bytes that come out whole: damage after the
// first 2047 bytes is told, and does not hide the pest; damage before them
// makes the entry unreadable.
TEST_F(ArchiveScanTest, DamageAfterTheIdentifiedBytesDoesNotHideAPest) {
  constexpr uint32_t kSize = 20000;
  env_.known_sizes = {kSize};
  const std::string content = NoisyPest("Evader", kSize);
  struct Case {
    const char* what;
    ZipWriteEntry::Method method;
    bool zero_crc;
    uint32_t spoil_from;  // compressed bytes left intact (kWhole: all)
    int32_t found;
    int32_t reason;
  };
  constexpr uint32_t kWhole = UINT32_MAX;
  const Case kCases[] = {
      {"stored, CRC 0", ZipWriteEntry::Method::kStored, true, kWhole, 1, QX_REASON_ENTRY_DAMAGED},
      {"deflated, CRC 0", ZipWriteEntry::Method::kDeflated, true, kWhole, 1, QX_REASON_ENTRY_DAMAGED},
      {"deflated, spoiled after 4 KB", ZipWriteEntry::Method::kDeflated, false, 4096, 1, QX_REASON_ENTRY_DAMAGED},
      {"stored, spoiled after 3000 bytes", ZipWriteEntry::Method::kStored, false, 3000, 1, QX_REASON_ENTRY_DAMAGED},
      // 0xFF starts a block of a type that does not exist.
      {"deflated, spoiled from the start", ZipWriteEntry::Method::kDeflated, false, 0, 0, QX_REASON_ENTRY_UNREADABLE},
      // Stored bytes carry no check of their own until the CRC at the end;
      // first bytes that come out whole but are no pest end the reading
      // there, so damage after them is not seen.
      {"stored, spoiled after 2 bytes", ZipWriteEntry::Method::kStored, false, 2, 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Reset();
    std::string bytes = ZipBytes({E("evader.exe", content, c.method), E("next.exe", Pest("Next"))});
    if (c.zero_crc) SetCrc(&bytes, 0, 0);
    if (c.spoil_from != kWhole) {
      const EntryLayout layout = Locate(bytes, 0);
      ASSERT_LT(c.spoil_from, layout.data_size);
      for (size_t i = layout.data + c.spoil_from; i < layout.data + layout.data_size; ++i) bytes[i] = '\xFF';
    }
    const std::string zip = Save("damaged.zip", bytes);
    EXPECT_EQ(2, ScanArchive(env_, zip, zip, callbacks_));
    EXPECT_EQ((std::vector<int32_t>{c.found, 0}), Found());  // next.exe: size 100 is no signature size here
    std::vector<std::string> events{Object(zip + "|evader.exe"), Object(zip + "|next.exe")};
    if (c.reason != 0) events.insert(events.begin(), NotScanned(c.reason, zip + "|evader.exe"));
    EXPECT_EQ(events, env_.events);
  }
}

// The verdict rests on an entry's first 2047 bytes; what follows can only
// rule a pest out by its size. An entry whose first bytes are no pest is
// read no further: its rest is neither inflated (it takes nothing of the
// file's scan budget) nor checked, while the same rest behind a pest's first
// bytes is read whole, to learn the size and tell damage.
TEST_F(ArchiveScanTest, EntryWhoseFirstBytesAreNoPestIsReadNoFurther) {
  struct Case {
    const char* what;
    bool pest;
    ZipWriteEntry::Method method;
    bool zero_crc;
  };
  const Case kCases[] = {
      {"clean, deflated", false, ZipWriteEntry::Method::kDeflated, false},
      {"clean, stored, CRC 0", false, ZipWriteEntry::Method::kStored, true},
      {"clean, deflated, CRC 0", false, ZipWriteEntry::Method::kDeflated, true},
      {"pest, deflated", true, ZipWriteEntry::Method::kDeflated, false},
      {"pest, stored", true, ZipWriteEntry::Method::kStored, false},
  };
  const std::string zip = (root_ / "entry.zip").string();
  const std::string entry = zip + "|entry.exe";
  // Archives small enough to be read into memory whole, and larger ones.
  for (const uint32_t size : {120000u, 300000u}) {
    std::string content = NoisyPest("Evader", size);
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(size) + " bytes");
      Reset();
      env_.known_sizes = {size, FakeScanEnvironment::kPestSize};
      // A budget that the first bytes fit and the whole entry does not.
      env_.limits = {size / 2, 0, 0, 8};
      content.replace(0, 4, c.pest ? "PEST" : "CALM");
      std::string bytes = ZipBytes({E("entry.exe", content, c.method), E("next.exe", Pest("Next"))});
      if (c.zero_crc) SetCrc(&bytes, 0, 0);
      ASSERT_EQ(zip, Save("entry.zip", bytes));
      ScanArchive(env_, zip, zip, callbacks_);
      if (c.pest) {
        EXPECT_EQ((std::vector<std::string>{NotScanned(QX_REASON_SCAN_SIZE_LIMIT, entry), Object(entry),
                                            NotScanned(QX_REASON_SCAN_SIZE_LIMIT, zip)}),
                  env_.events);
        EXPECT_EQ((std::vector<int32_t>{1}), Found());
      } else {
        EXPECT_EQ((std::vector<std::string>{Object(entry), Object(zip + "|next.exe")}), env_.events);
        EXPECT_EQ((std::vector<int32_t>{0, 1}), Found());
      }
    }
  }
  // A pest's first bytes whose entry turns out to be of a size no signature
  // has, or longer than every signature: the record they gave is dropped
  // (the sanitizer build tells a leak) and the entry is no pest.
  const std::string pest = NoisyPest("Evader", 120000);
  const std::string bytes = ZipBytes({E("entry.exe", pest), E("next.exe", Pest("Next"))});
  ASSERT_EQ(zip, Save("entry.zip", bytes));
  for (const bool capped : {false, true}) {
    SCOPED_TRACE(capped ? "longer than every signature" : "of no signature's size");
    Reset();
    env_.limits = {0, 0, 0, 8};
    env_.known_sizes = {FakeScanEnvironment::kPestSize};
    env_.largest = capped ? 100000 : 1u << 20;
    ScanArchive(env_, zip, zip, callbacks_);
    EXPECT_EQ((std::vector<std::string>{Object(entry), Object(zip + "|next.exe")}), env_.events);
    EXPECT_EQ((std::vector<int32_t>{0, 1}), Found());
    EXPECT_EQ(2u, env_.scanned_buffers.size());
  }
}

// Nested archives that cannot be opened, or not extracted for want of a
// temporary folder, are told; a damaged one that still opens is scanned.
TEST_F(ArchiveScanTest, NestedArchiveProblemsAreTold) {
  const std::string inner = ZipBytes({E("x.exe", Pest("X"))});
  std::string damaged = ZipBytes({E("inner.zip", inner, ZipWriteEntry::Method::kStored)});
  SetCrc(&damaged, 0, 0);
  const std::string zip = Save("outer.zip", damaged);
  EXPECT_EQ(2, ScanArchive(env_, zip, zip, callbacks_));
  EXPECT_EQ((std::vector<std::string>{Object(zip + "|inner.zip|x.exe"),
                                      NotScanned(QX_REASON_ENTRY_DAMAGED, zip + "|inner.zip"),
                                      Object(zip + "|inner.zip")}),
            env_.events);
  EXPECT_EQ((std::vector<int32_t>{1, 0}), Found());

  Reset();
  const std::string fake = Zip("fake.zip", {E("fake.zip", "PK but nothing of an archive after it")});
  EXPECT_EQ(1, ScanArchive(env_, fake, fake, callbacks_));
  EXPECT_EQ((std::vector<std::string>{NotScanned(QX_REASON_NESTED_UNREADABLE, fake + "|fake.zip"),
                                      Object(fake + "|fake.zip")}),
            env_.events);

  Reset();
  PointTempFolderAt(root_ / "no" / "such" / "folder");
  const std::string nested = Zip("nested.zip", {E("inner.zip", inner)});
  EXPECT_EQ(1, ScanArchive(env_, nested, nested, callbacks_));
  EXPECT_EQ((std::vector<std::string>{NotScanned(QX_REASON_NO_TEMP_FOLDER, nested + "|inner.zip"),
                                      Object(nested + "|inner.zip")}),
            env_.events);
}

// An archive the caller opened is read through that open file: what is
// scanned is the file the caller tested, even when its path names another
// file by the time the archive is read.
TEST_F(ArchiveScanTest, AnOpenedArchiveIsReadThroughItsOpenFile) {
  const std::string zip = Zip("tested.zip", {E("evil.exe", Pest("Evil"))});
  port::File file;
  ASSERT_TRUE(file.Open(zip, port::Access::kRead, port::kShareRead, port::Disposition::kOpenExisting));
  uint8_t head[2] = {};
  ASSERT_EQ(2, file.Read(head, 2));  // where the "PK" test leaves the position
  const std::string other = Zip("other.zip", {E("clean.txt", "clean")});
  std::error_code error;
  fs::rename(other, zip, error);
#ifdef _WIN32
  // Windows refuses to replace a file that is open; the scan must read the
  // open one all the same.
  if (error) fs::remove(other);
#else
  ASSERT_FALSE(error) << error.message();
#endif
  EXPECT_EQ(1, ScanArchive(env_, zip, zip, callbacks_, &file));
  EXPECT_EQ((std::vector<std::string>{zip + "|evil.exe"}), Paths());
  EXPECT_EQ((std::vector<int32_t>{1}), Found());
  EXPECT_TRUE(file.is_open());  // still the caller's
  file.Close();

  // Not an archive: told as one read by its path would be.
  Reset();
  const std::string text = Save("text.zip", "PK and nothing more");
  ASSERT_TRUE(file.Open(text, port::Access::kRead, port::kShareRead, port::Disposition::kOpenExisting));
  EXPECT_EQ(0, ScanArchive(env_, text, text, callbacks_, &file));
  EXPECT_EQ((std::vector<std::string>{NotScanned(QX_REASON_UNREADABLE_ARCHIVE, text)}), env_.events);
}

// Killed in the middle of a nested archive, the scan leaves nothing in the
// temporary folder: the scratch file vanishes with the process.
TEST_F(ArchiveScanTest, ScanKilledInsideANestedArchiveLeavesNoTemporaryFile) {
  const std::string inner = ZipBytes({E("x.exe", Pest("X")), E("y.exe", "y")});
  const std::string zip = Zip("outer.zip", {E("inner.zip", inner)});
  recorder_.abort_at = zip + "|inner.zip|x.exe";
  EXPECT_DEATH_IF_SUPPORTED(ScanArchive(env_, zip, zip, callbacks_), "");
  // Where the dying scan runs in a new process (Windows), that process sets
  // up its own fixture inside this temporary folder, and its scratch files
  // ("qxz...") would be left in there.
  std::vector<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(root_ / "tmp")) {
    if (entry.path().filename().string().rfind("qxz", 0) == 0) left.push_back(entry.path().string());
  }
  EXPECT_EQ(std::vector<std::string>{}, left);
}

}  // namespace
}  // namespace qx::engine
