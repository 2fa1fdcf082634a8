/*
 * Scans or cleans one browser cookie database through SQLite, with Run as the shared path. For a
 * clean, Run first refuses when a profile lock file is held. Open then checks the file and
 * configures a restricted connection, and CheckLayout and ReadListed run inside one read
 * transaction. A clean with listed rows then takes a BEGIN IMMEDIATE transaction, reruns
 * ReadListed, deletes with DeleteListed, runs PassesIntegrityCheck and commits. Each failure
 * writes status and detail into the StoreReport and returns early. Connection and Statement
 * release their handles on scope exit, and an uncommitted transaction is rolled back.
 */
#include "crumbwatch/cookie_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <utility>

#include "common/port/file_system.h"
#include "common/port/lock_probe.h"

namespace qx::crumbwatch {
namespace {

// Longest host and name a report keeps of a listed row.
constexpr size_t kMaxReportedLength = 255;

struct Layout {
  const char* table;
  const char* host_column;
  // Columns the browser's table has that this code relies on, the host
  // column among them.
  std::vector<std::string> required;
  // Another table the browser's store always has ("" for none).
  const char* companion;
};

// Every kind other than kFirefox gets the second layout, with host_key as the host column and meta
// as the companion.
Layout LayoutOf(StoreKind kind) {
  if (kind == StoreKind::kFirefox) {
    return {"moz_cookies", "host", {"id", "host", "name", "value", "path", "originattributes"}, ""};
  }
  return {"cookies", "host_key", {"host_key", "name", "value", "encrypted_value", "path"}, "meta"};
}

void LowerInPlace(std::string* text) { LowerAscii(text); }

// Owns a connection; closes it (and, with it, ends any open transaction by
// rolling it back) on destruction.
class Connection {
 public:
  ~Connection() {
    // Statements are locals of functions that run while the connection lives, so they are
    // finalized before this close.
    if (db_ != nullptr) sqlite3_close_v2(db_);
  }
  // sqlite3_open_v2 writes the handle through this, and may set one even when the open fails; the
  // destructor closes it either way.
  sqlite3** out() { return &db_; }
  sqlite3* get() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

class Statement {
 public:
  // The prepare result is kept; callers check prepared() before stepping.
  Statement(sqlite3* db, const std::string& sql) { rc_ = sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr); }
  // Finalizing a null statement after a failed prepare does nothing.
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  int prepared() const { return rc_; }
  sqlite3_stmt* get() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int rc_ = SQLITE_OK;
};

StoreStatus StatusOf(int rc) {
  // Open turns on extended result codes, so the low byte is taken to get the primary code;
  // SQLITE_BUSY_SNAPSHOT, for example, maps to kBusy.
  switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return StoreStatus::kBusy;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
      return StoreStatus::kDamaged;
    case SQLITE_TOOBIG:
    case SQLITE_FULL:
      return StoreStatus::kTooLarge;
    default:
      return StoreStatus::kError;
  }
}

void Fail(StoreReport* report, StoreStatus status, sqlite3* db, const std::string& what) {
  report->status = status;
  report->detail = what;
  // The library's message is appended only when the connection holds an error.
  if (db != nullptr && sqlite3_errcode(db) != SQLITE_OK) report->detail += std::string(": ") + sqlite3_errmsg(db);
}

bool Execute(sqlite3* db, const char* sql, StoreReport* report) {
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) return true;
  // The SQL text itself becomes the detail, so a failed "BEGIN IMMEDIATE" is reported by name.
  Fail(report, StatusOf(rc), db, sql);
  return false;
}

// A connection that can neither run code a store brings with it (triggers,
// views, functions in its schema) nor read a value longer than the limit.
bool Open(const CookieStore& store, const StoreLimits& limits, Connection* connection, StoreReport* report) {
  port::PathAttributes attributes;
  // A path whose attributes cannot be read counts as missing.
  if (!port::GetPathAttributes(store.path, &attributes)) {
    report->status = StoreStatus::kMissing;
    return false;
  }
  if (attributes.is_directory) {
    report->status = StoreStatus::kError;
    report->detail = "a folder, not a file";
    return false;
  }
  // The size is checked before opening, so an oversized file is never read by SQLite.
  if (attributes.size > limits.max_file_bytes) {
    report->status = StoreStatus::kTooLarge;
    report->detail = "file of " + std::to_string(attributes.size) + " bytes";
    return false;
  }
  // The file is opened read-write even for a scan; Run makes a scan read-only with query_only.
  const int rc = sqlite3_open_v2(store.path.c_str(), connection->out(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
  sqlite3* db = connection->get();
  if (rc != SQLITE_OK) {
    Fail(report, StatusOf(rc), db, "open");
    return false;
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, limits.busy_timeout_ms);
  // A string or blob longer than max_value_bytes then makes SQLite fail with SQLITE_TOOBIG, which
  // StatusOf reports as kTooLarge.
  sqlite3_limit(db, SQLITE_LIMIT_LENGTH, limits.max_value_bytes);
  // Defensive mode and untrusted-schema mode, with triggers and views off, keep the store's schema
  // from running its own code on this connection.
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  return true;
}

// The store's tables are the browser's: the table with the columns relied
// on, an ordinary rowid table without triggers (a delete must do nothing
// but delete), and the companion table.
bool CheckLayout(sqlite3* db, const Layout& layout, StoreReport* report) {
  std::vector<std::string> columns;
  {
    // table_info gives one row per column, with the name in column 1, and no rows when the table
    // is absent; an empty list is then reported as "no table".
    Statement info(db, std::string("PRAGMA table_info(\"") + layout.table + "\")");
    if (info.prepared() != SQLITE_OK) {
      Fail(report, StatusOf(info.prepared()), db, "reading the layout");
      return false;
    }
    int rc;
    while ((rc = sqlite3_step(info.get())) == SQLITE_ROW) {
      const unsigned char* name = sqlite3_column_text(info.get(), 1);
      std::string column = name != nullptr ? reinterpret_cast<const char*>(name) : "";
      // Names are lower-cased so that they compare with the lower-case required names whatever
      // case the store uses.
      LowerInPlace(&column);
      columns.push_back(std::move(column));
      // Reading stops after 1000 columns; a required column past them counts as missing, and the
      // loop leaves rc at SQLITE_ROW, which is accepted below.
      if (columns.size() > 1000) break;
    }
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
      Fail(report, StatusOf(rc), db, "reading the layout");
      return false;
    }
  }
  auto has = [&](const std::string& name) { return std::find(columns.begin(), columns.end(), name) != columns.end(); };
  for (const std::string& needed : layout.required) {
    if (!has(needed)) {
      report->status = StoreStatus::kUnknownLayout;
      report->detail = columns.empty() ? std::string("no table ") + layout.table : "no column " + needed;
      return false;
    }
  }
  // A column of one of these names would stand for the rowid in the delete.
  for (const char* alias : {"rowid", "_rowid_", "oid"}) {
    if (has(alias)) {
      report->status = StoreStatus::kUnknownLayout;
      report->detail = std::string("a column named ") + alias;
      return false;
    }
  }
  {
    // Preparing this fails for a WITHOUT ROWID table, which has no rowid; LIMIT 0 reads no row.
    Statement rowid(db, std::string("SELECT rowid FROM \"") + layout.table + "\" LIMIT 0");
    if (rowid.prepared() != SQLITE_OK) {
      report->status = StoreStatus::kUnknownLayout;
      report->detail = "not a rowid table";
      return false;
    }
  }
  // One statement counts both the triggers on the table and the tables named like the companion,
  // case-insensitively.
  Statement others(db,
                   "SELECT (SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND tbl_name = ?1 COLLATE NOCASE),"
                   " (SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?2 COLLATE NOCASE)");
  if (others.prepared() != SQLITE_OK) {
    Fail(report, StatusOf(others.prepared()), db, "reading the layout");
    return false;
  }
  sqlite3_bind_text(others.get(), 1, layout.table, -1, SQLITE_STATIC);
  sqlite3_bind_text(others.get(), 2, layout.companion, -1, SQLITE_STATIC);
  const int rc = sqlite3_step(others.get());
  if (rc != SQLITE_ROW) {
    Fail(report, StatusOf(rc), db, "reading the layout");
    return false;
  }
  if (sqlite3_column_int64(others.get(), 0) != 0) {
    report->status = StoreStatus::kUnknownLayout;
    report->detail = "triggers on the table";
    return false;
  }
  // An empty companion name means none is required, and its count is ignored.
  if (*layout.companion != '\0' && sqlite3_column_int64(others.get(), 1) == 0) {
    report->status = StoreStatus::kUnknownLayout;
    report->detail = std::string("no table ") + layout.companion;
    return false;
  }
  return true;
}

// A column's text, and whether it fits the limit (the text is then cut to it).
bool ColumnText(sqlite3_stmt* stmt, int column, size_t limit, std::string* text) {
  const unsigned char* data = sqlite3_column_text(stmt, column);
  // The length is read after sqlite3_column_text, so it is the byte length of the text form.
  const size_t length = static_cast<size_t>(sqlite3_column_bytes(stmt, column));
  // A NULL column reads as empty text and counts as whole.
  if (data == nullptr) {
    text->clear();
    return true;
  }
  text->assign(reinterpret_cast<const char*>(data), std::min(length, limit));
  // Example: a 20000-byte value with a limit of 16384 keeps its first 16384 bytes and returns
  // false.
  return length <= limit;
}

// One pass over the table: every row judged by the matcher and the keep
// list. Fills rows, listed, kept and unexamined.
bool ReadListed(sqlite3* db, const Layout& layout, const CookieMatcher& matcher, const KeepList& keep,
                const StoreLimits& limits, StoreReport* report) {
  // The counters are reset because a clean calls this a second time with the same report.
  report->rows = 0;
  report->listed.clear();
  report->kept = 0;
  report->unexamined = 0;
  // The columns are read by position: 0 rowid, 1 host, 2 name, 3 value and 4 path.
  Statement select(db, std::string("SELECT rowid, \"") + layout.host_column + "\", name, value, path FROM \"" +
                           layout.table + "\"");
  if (select.prepared() != SQLITE_OK) {
    Fail(report, StatusOf(select.prepared()), db, "reading the rows");
    return false;
  }
  sqlite3_stmt* stmt = select.get();
  std::string host, name, value, path;
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    // A row is counted before the check, so with max_rows 500000 the read fails on row 500001.
    if (++report->rows > limits.max_rows) {
      report->status = StoreStatus::kTooLarge;
      report->detail = "more than " + std::to_string(limits.max_rows) + " rows";
      return false;
    }
    // Only the host is read for every row; the other fields are read only for rows that a rule
    // matches.
    const bool host_whole = ColumnText(stmt, 1, limits.max_field_bytes, &host);
    // A cut host that matches matches whole too; one that does not may not.
    const int32_t rule = matcher.FirstMatch(RowRuleSubject(host));
    if (rule == kNoRule) {
      // A whole host that matches no rule is simply skipped, not counted.
      if (!host_whole) ++report->unexamined;
      continue;
    }
    const bool name_whole = ColumnText(stmt, 2, limits.max_field_bytes, &name);
    const bool value_whole = ColumnText(stmt, 3, limits.max_field_bytes, &value);
    const bool path_whole = ColumnText(stmt, 4, limits.max_field_bytes, &path);
    if (!host_whole || !name_whole || !value_whole || !path_whole) {
      ++report->unexamined;  // a marker could be in the part not read
      continue;
    }
    // The keep text is built from the whole, uncut fields.
    if (!keep.empty() && HasKeepMarker(keep, RowKeepText(name, value, host, path))) {
      ++report->kept;
      continue;
    }
    StoreCookie cookie;
    cookie.rowid = sqlite3_column_int64(stmt, 0);
    // The host and name are cut only for the report; the delete uses the rowid.
    cookie.host = host.substr(0, kMaxReportedLength);
    cookie.name = name.substr(0, kMaxReportedLength);
    cookie.rule = rule;
    report->listed.push_back(std::move(cookie));
  }
  // Any other end of the step loop, such as SQLITE_TOOBIG from the length limit, fails the read.
  if (rc != SQLITE_DONE) {
    Fail(report, StatusOf(rc), db, "reading the rows");
    return false;
  }
  return true;
}

bool DeleteListed(sqlite3* db, const Layout& layout, StoreReport* report) {
  // One prepared delete is reused for every listed rowid.
  Statement remove(db, std::string("DELETE FROM \"") + layout.table + "\" WHERE rowid = ?1");
  if (remove.prepared() != SQLITE_OK) {
    Fail(report, StatusOf(remove.prepared()), db, "deleting");
    return false;
  }
  for (const StoreCookie& cookie : report->listed) {
    sqlite3_bind_int64(remove.get(), 1, cookie.rowid);
    const int rc = sqlite3_step(remove.get());
    // The reset after each step lets the next bind and step run on the same statement.
    sqlite3_reset(remove.get());
    // The first failure stops the loop, and Run's rollback then undoes the deletes already made.
    if (rc != SQLITE_DONE) {
      Fail(report, StatusOf(rc), db, "deleting");
      return false;
    }
  }
  return true;
}

// The integrity check's verdict: its first line is "ok" for a sound store.
bool PassesIntegrityCheck(sqlite3* db, StoreReport* report) {
  // The argument 1 limits the check to at most one error row.
  Statement check(db, "PRAGMA integrity_check(1)");
  if (check.prepared() != SQLITE_OK) {
    Fail(report, StatusOf(check.prepared()), db, "integrity check");
    return false;
  }
  const int rc = sqlite3_step(check.get());
  if (rc != SQLITE_ROW) {
    Fail(report, StatusOf(rc), db, "integrity check");
    return false;
  }
  const unsigned char* text = sqlite3_column_text(check.get(), 0);
  const std::string verdict = text != nullptr ? reinterpret_cast<const char*>(text) : "";
  if (verdict == "ok") return true;
  report->status = StoreStatus::kDamaged;
  // The verdict is cut to 200 characters for the detail.
  report->detail = "integrity check: " + verdict.substr(0, 200);
  return false;
}

StoreReport Run(const CookieStore& store, const CookieMatcher& matcher, const KeepList& keep,
                const StoreLimits& limits, bool clean) {
  StoreReport report;
  // Lock files are probed only for a clean; a scan opens the store even while its browser runs.
  if (clean) {
    for (const std::string& lock : store.lock_files) {
      if (port::ProbeLockFile(lock) == port::LockFileState::kHeld) {
        report.status = StoreStatus::kInUse;
        report.detail = lock;
        return report;
      }
    }
  }
  Connection connection;
  if (!Open(store, limits, &connection, &report)) return report;
  sqlite3* db = connection.get();
  // For a scan, query_only makes any write on this connection fail.
  if (!clean && !Execute(db, "PRAGMA query_only = ON", &report)) return report;
  const Layout layout = LayoutOf(store.kind);
  // The layout and the rows in one read transaction: one snapshot.
  if (!Execute(db, "BEGIN", &report)) return report;
  if (!CheckLayout(db, layout, &report) || !ReadListed(db, layout, matcher, keep, limits, &report)) {
    // The rollback's result is ignored, because the report already holds the failure.
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return report;
  }
  if (!Execute(db, "COMMIT", &report)) return report;
  // A scan ends here, and a clean with nothing listed never takes the write lock.
  if (!clean || report.listed.empty()) return report;

  // The write: the rows found again under the write lock (the store may have
  // changed since), deleted, checked, committed only when sound.
  if (!Execute(db, "BEGIN IMMEDIATE", &report)) return report;
  // The steps are chained with ||, so each runs only when the one before it succeeded. The second
  // ReadListed overwrites listed and the counters, so the report describes the rows actually
  // deleted.
  if (!ReadListed(db, layout, matcher, keep, limits, &report) || !DeleteListed(db, layout, &report) ||
      !PassesIntegrityCheck(db, &report) || !Execute(db, "COMMIT", &report)) {
    // Rolling back undoes the deletes, so every status but kOk leaves the store as it was.
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return report;
  }
  return report;
}

}  // namespace

std::string StoreLabel(const CookieStore& store) { return store.browser + ":" + store.profile; }

// Example: ".Ads.Com" gives "@ads.com"; every leading dot is removed, not just one.
std::string RowRuleSubject(std::string_view host) {
  while (!host.empty() && host.front() == '.') host.remove_prefix(1);
  std::string subject = "@";
  subject.append(host);
  LowerAscii(&subject);
  return subject;
}

std::string RowKeepText(std::string_view name, std::string_view value, std::string_view host,
                        std::string_view path) {
  while (!host.empty() && host.front() == '.') host.remove_prefix(1);
  std::string text;
  text.reserve(name.size() + value.size() + host.size() + path.size() + 4);
  // Example: name "id", value "5", host ".a.com" and path "/" give "id\n5\na.com/\n"; the host and
  // path share one line.
  text.append(name).append("\n").append(value).append("\n").append(host).append(path).append("\n");
  LowerAscii(&text);
  return text;
}

const char* StoreStatusText(StoreStatus status) {
  switch (status) {
    case StoreStatus::kOk: return "ok";
    case StoreStatus::kMissing: return "missing";
    case StoreStatus::kInUse: return "in use";
    case StoreStatus::kBusy: return "busy";
    case StoreStatus::kDamaged: return "damaged";
    case StoreStatus::kUnknownLayout: return "unknown layout";
    case StoreStatus::kTooLarge: return "too large";
    case StoreStatus::kError: return "error";
  }
  // Reached only for a value outside the listed enumerators.
  return "error";
}

StoreReport ScanStore(const CookieStore& store, const CookieMatcher& matcher, const KeepList& keep,
                      const StoreLimits& limits) {
  // A scan and a clean differ only in this flag passed to Run.
  return Run(store, matcher, keep, limits, false);
}

StoreReport CleanStore(const CookieStore& store, const CookieMatcher& matcher, const KeepList& keep,
                       const StoreLimits& limits) {
  return Run(store, matcher, keep, limits, true);
}

}  // namespace qx::crumbwatch
