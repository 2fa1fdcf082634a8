#include "crumbwatch/cookie_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/port/scratch_folder.h"
#include "crumbwatch/cookie_list.h"
#include "crumbwatch/cookie_match.h"
#include "crumbwatch/testing/cookie_store_fixture.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace qx::crumbwatch {
namespace {

using testing::IntegrityCheck;
using testing::MakeStore;
using testing::Row;
using testing::StoredCookies;

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(RowTextTest, RuleSubjectIsTheHostAfterAnAtSignLikeACookieFileName) {
  const struct {
    const char* host;
    const char* subject;
  } cases[] = {
      {".adtrack.example", "@adtrack.example"},  // a domain cookie's leading dot goes
      {"www.AdTrack.Example", "@www.adtrack.example"},
      {"..odd.example", "@odd.example"},
      {"", "@"},
  };
  for (const auto& c : cases) EXPECT_EQ(RowRuleSubject(c.host), c.subject) << c.host;
}

TEST(RowTextTest, KeepTextIsLaidOutLikeACookieFile) {
  EXPECT_EQ(RowKeepText("UID", "Abc", ".Site.Example", "/shop"), "uid\nabc\nsite.example/shop\n");
}

// The list the store tests use: a plain pattern, a host with its dot, and a
// pattern anchored at the "@" (only that host, no subdomain).
class StoreTest : public ::testing::Test {
 protected:
  StoreTest()
      : list_(ParseCookieList("adtrack,an ad network\nspyhost.example,a tracker\n@exact.example,anchored\n")),
        keep_(ParseKeepList("site,why,keepme-marker\n")),
        matcher_(list_) {}

  CookieStore Store(StoreKind kind, const std::string& name = "store") const {
    CookieStore store;
    store.kind = kind;
    store.browser = kind == StoreKind::kFirefox ? "firefox" : "chrome";
    store.profile = "p";
    store.path = scratch_.Child(name);
    return store;
  }

  // Rows of both layouts: which go and which stay.
  static std::vector<Row> MixedRows() {
    return {
        {".adtrack.example", "uid", "1"},                 // goes
        {"ADS.ADTRACK.EXAMPLE", "Track", "2"},            // goes: hosts compare in lower case
        {"www.spyhost.example", "id", "3"},               // goes
        {".exact.example", "a", "4"},                     // goes: "@exact.example"
        {"sub.exact.example", "b", "5"},                  // stays: the anchor wants the host itself
        {".adtrack.example", "KEEPME-MARKER-pref", "6"},  // stays: the marker in its name
        {"harmless.example", "uid", "7"},                 // stays: not listed
    };
  }

  port::ScratchFolder scratch_{"cookiestore"};
  CookieList list_;
  KeepList keep_;
  CookieMatcher matcher_;
};

TEST_F(StoreTest, CleanRemovesListedRowsOfBothLayoutsAndKeepsTheRest) {
  for (const StoreKind kind : {StoreKind::kFirefox, StoreKind::kChromium}) {
    SCOPED_TRACE(kind == StoreKind::kFirefox ? "firefox" : "chromium");
    const CookieStore store = Store(kind, kind == StoreKind::kFirefox ? "cookies.sqlite" : "Cookies");
    ASSERT_TRUE(MakeStore(kind, store.path, MixedRows()));

    const StoreReport scan = ScanStore(store, matcher_, keep_);
    EXPECT_EQ(scan.status, StoreStatus::kOk) << scan.detail;
    EXPECT_EQ(scan.rows, 7u);
    EXPECT_EQ(scan.listed.size(), 4u);
    EXPECT_EQ(scan.kept, 1u);
    EXPECT_EQ(StoredCookies(kind, store.path).size(), 7u) << "a scan changes nothing";

    const StoreReport clean = CleanStore(store, matcher_, keep_);
    ASSERT_EQ(clean.status, StoreStatus::kOk) << clean.detail;
    ASSERT_EQ(clean.listed.size(), 4u);
    EXPECT_EQ(clean.listed[0].host, ".adtrack.example");
    EXPECT_EQ(clean.listed[0].name, "uid");
    EXPECT_EQ(clean.listed[0].rule, 0);
    EXPECT_EQ(clean.listed[2].rule, 1);
    EXPECT_EQ(clean.listed[3].rule, 2);
    EXPECT_EQ(StoredCookies(kind, store.path),
              (std::vector<std::string>{".adtrack.example|KEEPME-MARKER-pref", "harmless.example|uid",
                                        "sub.exact.example|b"}));
    EXPECT_EQ(IntegrityCheck(store.path), "ok");
    EXPECT_TRUE(CleanStore(store, matcher_, keep_).listed.empty()) << "nothing left to remove";
  }
}

// A marker keeps a row through what can be read: Firefox's value; never
// Chromium's encrypted value.
TEST_F(StoreTest, KeepMarkersSeeTheReadableColumnsOnly) {
  const std::vector<Row> rows = {
      {".adtrack.example", "a", "x keepme-marker x"},         // plain value: read
      {".adtrack.example", "b", "", "/keepme-marker/"},        // path: read
      {".adtrack.example", "c", "", "/", "keepme-marker"},     // Chromium's encrypted value: not read
  };
  const CookieStore firefox = Store(StoreKind::kFirefox, "ff.sqlite");
  const CookieStore chromium = Store(StoreKind::kChromium, "ch.sqlite");
  ASSERT_TRUE(MakeStore(StoreKind::kFirefox, firefox.path, rows));
  ASSERT_TRUE(MakeStore(StoreKind::kChromium, chromium.path, rows));
  EXPECT_EQ(CleanStore(firefox, matcher_, keep_).listed.size(), 1u);  // "c": its value holds nothing
  EXPECT_EQ(StoredCookies(StoreKind::kFirefox, firefox.path),
            (std::vector<std::string>{".adtrack.example|a", ".adtrack.example|b"}));
  const StoreReport report = CleanStore(chromium, matcher_, keep_);
  ASSERT_EQ(report.listed.size(), 1u);
  EXPECT_EQ(report.listed[0].name, "c");
  EXPECT_EQ(StoredCookies(StoreKind::kChromium, chromium.path),
            (std::vector<std::string>{".adtrack.example|a", ".adtrack.example|b"}));
}

// Firefox keeps its store in WAL mode with readers open: the clean writes
// beside the reader, whose snapshot stays whole, and the mode stays WAL.
TEST_F(StoreTest, WalStoreIsCleanedBesideAnOpenReader) {
  const CookieStore store = Store(StoreKind::kFirefox, "cookies.sqlite");
  ASSERT_TRUE(MakeStore(StoreKind::kFirefox, store.path, MixedRows()));
  ASSERT_EQ(testing::JournalMode(store.path), "wal");
  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open(store.path.c_str(), &reader), SQLITE_OK);
  auto count = [&] {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(reader, "SELECT count(*) FROM moz_cookies", -1, &stmt, nullptr);
    sqlite3_step(stmt);
    const int n = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    return n;
  };
  ASSERT_TRUE(testing::Exec(reader, "BEGIN"));
  ASSERT_EQ(count(), 7);

  const StoreReport report = CleanStore(store, matcher_, keep_);
  ASSERT_EQ(report.status, StoreStatus::kOk) << report.detail;
  EXPECT_EQ(report.listed.size(), 4u);
  EXPECT_EQ(count(), 7) << "the reader's snapshot";
  ASSERT_TRUE(testing::Exec(reader, "COMMIT"));
  EXPECT_EQ(count(), 3);
  sqlite3_close(reader);
  EXPECT_EQ(testing::JournalMode(store.path), "wal");
  EXPECT_EQ(IntegrityCheck(store.path), "ok");
}

// Another connection's lock (a running Chromium holds its store exclusive;
// a writer holds it reserved): nothing is lost or half done, and the next
// clean after the lock is released removes the rows.
TEST_F(StoreTest, LockedStoreIsLeftWholeAndCleanedOnceReleased) {
  for (const char* lock : {"BEGIN EXCLUSIVE", "BEGIN IMMEDIATE"}) {
    SCOPED_TRACE(lock);
    const CookieStore store = Store(StoreKind::kChromium, std::string("Cookies-") + lock[6]);
    ASSERT_TRUE(MakeStore(StoreKind::kChromium, store.path, MixedRows()));
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(store.path.c_str(), &holder), SQLITE_OK);
    ASSERT_TRUE(testing::Exec(holder, "PRAGMA locking_mode = EXCLUSIVE"));
    ASSERT_TRUE(testing::Exec(holder, lock));
    StoreLimits quick;
    quick.busy_timeout_ms = 0;
    const StoreReport busy = CleanStore(store, matcher_, keep_, quick);
    EXPECT_EQ(busy.status, StoreStatus::kBusy) << busy.detail;
    sqlite3_close(holder);  // ends its transaction and its lock
    EXPECT_EQ(StoredCookies(StoreKind::kChromium, store.path).size(), 7u);

    const StoreReport clean = CleanStore(store, matcher_, keep_, quick);
    ASSERT_EQ(clean.status, StoreStatus::kOk) << clean.detail;
    EXPECT_EQ(clean.listed.size(), 4u);
    EXPECT_EQ(StoredCookies(StoreKind::kChromium, store.path).size(), 3u);
    EXPECT_EQ(IntegrityCheck(store.path), "ok");
  }
}

// A held profile lock means the browser runs and would write its own copy
// back: the store is not even opened. A lock left behind holds nothing.
TEST_F(StoreTest, StoreOfARunningBrowserIsLeftAlone) {
  CookieStore store = Store(StoreKind::kFirefox, "cookies.sqlite");
  ASSERT_TRUE(MakeStore(StoreKind::kFirefox, store.path, MixedRows()));
  const std::string lock = scratch_.Child("lock");
  store.lock_files = {scratch_.Child("parent.lock"), lock};
#ifdef _WIN32
  GTEST_SKIP() << "the held form is tested under wine by the program's test";
#else
  ASSERT_EQ(symlink(("127.0.1.1:+" + std::to_string(getpid())).c_str(), lock.c_str()), 0);
  const StoreReport report = CleanStore(store, matcher_, keep_);
  EXPECT_EQ(report.status, StoreStatus::kInUse);
  EXPECT_EQ(report.detail, lock);
  EXPECT_EQ(StoredCookies(StoreKind::kFirefox, store.path).size(), 7u);
  EXPECT_EQ(ScanStore(store, matcher_, keep_).listed.size(), 4u) << "reading it is harmless";

  unlink(lock.c_str());
  WriteBytes(scratch_.Child("parent.lock"), "");  // left behind by a browser that ended
  EXPECT_EQ(CleanStore(store, matcher_, keep_).status, StoreStatus::kOk);
  EXPECT_EQ(StoredCookies(StoreKind::kFirefox, store.path).size(), 3u);
#endif
}

// A store that is not a database, or whose pages are damaged, is reported
// and left byte for byte as it was.
TEST_F(StoreTest, DamagedStoreIsReportedAndLeftUntouched) {
  // Not a database at all.
  const CookieStore garbage = Store(StoreKind::kFirefox, "garbage.sqlite");
  const std::string noise(8192, '\x5a');
  WriteBytes(garbage.path, noise);
  EXPECT_EQ(CleanStore(garbage, matcher_, keep_).status, StoreStatus::kDamaged);
  EXPECT_EQ(ScanStore(garbage, matcher_, keep_).status, StoreStatus::kDamaged);
  EXPECT_TRUE(ReadBytes(garbage.path) == noise) << "the file changed";

  // A real store whose index pages are scribbled over: the table still
  // reads, so the delete or the check of the whole store finds it (the meta
  // table's index only the check).
  const struct {
    StoreKind kind;
    const char* index;
  } cases[] = {
      {StoreKind::kChromium, "cookies_unique_index"},
      {StoreKind::kChromium, "sqlite_autoindex_meta_1"},
      {StoreKind::kFirefox, "sqlite_autoindex_moz_cookies_1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    const StoreKind kind = c.kind;
    const CookieStore store = Store(kind, std::string("damaged-") + c.index);
    std::vector<Row> rows = MixedRows();
    for (int i = 0; i < 300; ++i) rows.push_back({"filler" + std::to_string(i) + ".example", "n", "v"});
    ASSERT_TRUE(MakeStore(kind, store.path, rows));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(store.path.c_str(), &db), SQLITE_OK);
    if (kind == StoreKind::kFirefox) {
      ASSERT_TRUE(testing::Exec(db, "PRAGMA journal_mode = DELETE"));
    }
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_master WHERE name = ?1", -1, &stmt, nullptr),
              SQLITE_OK);
    sqlite3_bind_text(stmt, 1, c.index, -1, SQLITE_STATIC);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    const int root = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    std::string bytes = ReadBytes(store.path);
    const size_t page = 4096;
    ASSERT_GE(bytes.size(), page * static_cast<size_t>(root));
    // The page's cells (its second half): keys the table no longer agrees with.
    for (size_t i = page * (root - 1) + page / 2; i < page * root; ++i) {
      bytes[i] = static_cast<char>(bytes[i] ^ 0x21);
    }
    WriteBytes(store.path, bytes);
    ASSERT_NE(IntegrityCheck(store.path), "ok");

    const StoreReport report = CleanStore(store, matcher_, keep_);
    EXPECT_EQ(report.status, StoreStatus::kDamaged) << report.detail;
    EXPECT_TRUE(ReadBytes(store.path) == bytes) << "the file changed";
  }
}

// Tables that are not the browser's: reported, nothing changed.
TEST_F(StoreTest, StoreOfAnotherLayoutIsReportedAndLeftUntouched) {
  const struct {
    const char* what;
    StoreKind kind;
    const char* sql;
  } cases[] = {
      {"no table", StoreKind::kFirefox, "CREATE TABLE other (x);"},
      {"no host column", StoreKind::kFirefox,
       "CREATE TABLE moz_cookies (id INTEGER PRIMARY KEY, originAttributes TEXT, name TEXT, value TEXT, domain TEXT,"
       " path TEXT); INSERT INTO moz_cookies VALUES (1, '', 'uid', '1', '.adtrack.example', '/');"},
      {"no meta table", StoreKind::kChromium,
       "CREATE TABLE cookies (host_key TEXT, name TEXT, value TEXT, encrypted_value BLOB, path TEXT);"
       " INSERT INTO cookies VALUES ('.adtrack.example', 'uid', '', x'00', '/');"},
      {"without rowid", StoreKind::kChromium,
       "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT);"
       " CREATE TABLE cookies (host_key TEXT, name TEXT, value TEXT, encrypted_value BLOB, path TEXT,"
       " PRIMARY KEY (host_key, name)) WITHOUT ROWID;"
       " INSERT INTO cookies VALUES ('.adtrack.example', 'uid', '', x'00', '/');"},
      {"a rowid column", StoreKind::kChromium,
       "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT);"
       " CREATE TABLE cookies (rowid INTEGER, host_key TEXT, name TEXT, value TEXT, encrypted_value BLOB, path TEXT);"
       " INSERT INTO cookies VALUES (7, '.adtrack.example', 'uid', '', x'00', '/');"},
      {"a trigger", StoreKind::kFirefox,
       "CREATE TABLE moz_cookies (id INTEGER PRIMARY KEY, originAttributes TEXT, name TEXT, value TEXT, host TEXT,"
       " path TEXT); CREATE TABLE log (x); CREATE TRIGGER t AFTER DELETE ON moz_cookies BEGIN INSERT INTO log"
       " VALUES (old.host); END; INSERT INTO moz_cookies VALUES (1, '', 'uid', '1', '.adtrack.example', '/');"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const CookieStore store = Store(c.kind, "layout" + std::to_string(n++));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(store.path.c_str(), &db), SQLITE_OK);
    ASSERT_TRUE(testing::Exec(db, c.sql)) << sqlite3_errmsg(db);
    sqlite3_close(db);
    const std::string before = ReadBytes(store.path);
    const StoreReport report = CleanStore(store, matcher_, keep_);
    EXPECT_EQ(report.status, StoreStatus::kUnknownLayout) << report.detail;
    EXPECT_FALSE(report.detail.empty());
    EXPECT_EQ(ScanStore(store, matcher_, keep_).status, StoreStatus::kUnknownLayout);
    EXPECT_TRUE(ReadBytes(store.path) == before) << "the file changed";
  }
  EXPECT_EQ(CleanStore(Store(StoreKind::kFirefox, "missing"), matcher_, keep_).status, StoreStatus::kMissing);
}

// Work is bounded by limits, not by what the store holds: too many rows
// leave the store untouched; a listed row with a field longer than judged
// is left and counted, never deleted unread.
TEST_F(StoreTest, LimitsBoundTheWorkAndLeaveWhatWasNotJudged) {
  const CookieStore store = Store(StoreKind::kFirefox, "cookies.sqlite");
  std::vector<Row> rows = MixedRows();
  rows.push_back({".adtrack.example", "long", std::string(5000, 'v')});
  rows.push_back({std::string(5000, 'h') + ".adtrack.example", "longhost", ""});
  ASSERT_TRUE(MakeStore(StoreKind::kFirefox, store.path, rows));

  StoreLimits few_rows;
  few_rows.max_rows = 5;
  EXPECT_EQ(CleanStore(store, matcher_, keep_, few_rows).status, StoreStatus::kTooLarge);
  EXPECT_EQ(StoredCookies(StoreKind::kFirefox, store.path).size(), 9u);

  StoreLimits short_fields;
  short_fields.max_field_bytes = 1000;
  const StoreReport report = CleanStore(store, matcher_, keep_, short_fields);
  ASSERT_EQ(report.status, StoreStatus::kOk) << report.detail;
  EXPECT_EQ(report.listed.size(), 4u);
  EXPECT_EQ(report.unexamined, 2u);
  EXPECT_EQ(StoredCookies(StoreKind::kFirefox, store.path).size(), 5u);

  StoreLimits small_file;
  small_file.max_file_bytes = 1024;
  EXPECT_EQ(ScanStore(store, matcher_, keep_, small_file).status, StoreStatus::kTooLarge);
}

}  // namespace
}  // namespace qx::crumbwatch
