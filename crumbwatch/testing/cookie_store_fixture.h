// Test support: cookie stores with the browsers' own table layouts (the
// columns current versions create), made and read back through SQLite.
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "crumbwatch/cookie_store.h"

namespace qx::crumbwatch::testing {

// Firefox's cookies.sqlite (schema version 16), in WAL mode as Firefox keeps it.
constexpr char kFirefoxLayout[] =
    "PRAGMA journal_mode = WAL;"
    "PRAGMA user_version = 16;"
    "CREATE TABLE moz_cookies (id INTEGER PRIMARY KEY, originAttributes TEXT NOT NULL DEFAULT '', name TEXT,"
    " value TEXT, host TEXT, path TEXT, expiry INTEGER, lastAccessed INTEGER, creationTime INTEGER,"
    " isSecure INTEGER, isHttpOnly INTEGER, inBrowserElement INTEGER DEFAULT 0, sameSite INTEGER DEFAULT 0,"
    " rawSameSite INTEGER DEFAULT 0, schemeMap INTEGER DEFAULT 0, isPartitionedAttributeSet INTEGER DEFAULT 0,"
    " CONSTRAINT moz_uniqueid UNIQUE (name, host, path, originAttributes));";

// The Chromium family's Network/Cookies (version 24) with its meta table.
constexpr char kChromiumLayout[] =
    "CREATE TABLE meta(key LONGVARCHAR NOT NULL UNIQUE PRIMARY KEY, value LONGVARCHAR);"
    "INSERT INTO meta VALUES('mmap_status','-1'),('version','24'),('last_compatible_version','24');"
    "CREATE TABLE cookies(creation_utc INTEGER NOT NULL,host_key TEXT NOT NULL,top_frame_site_key TEXT NOT NULL,"
    "name TEXT NOT NULL,value TEXT NOT NULL,encrypted_value BLOB NOT NULL,path TEXT NOT NULL,"
    "expires_utc INTEGER NOT NULL,is_secure INTEGER NOT NULL,is_httponly INTEGER NOT NULL,"
    "last_access_utc INTEGER NOT NULL,has_expires INTEGER NOT NULL,is_persistent INTEGER NOT NULL,"
    "priority INTEGER NOT NULL,samesite INTEGER NOT NULL,source_scheme INTEGER NOT NULL,"
    "source_port INTEGER NOT NULL,last_update_utc INTEGER NOT NULL,source_type INTEGER NOT NULL,"
    "has_cross_site_ancestor INTEGER NOT NULL);"
    "CREATE UNIQUE INDEX cookies_unique_index ON cookies(host_key, top_frame_site_key, has_cross_site_ancestor,"
    " name, path, source_scheme, source_port);";

// One cookie to insert. Host, name, value and path fill both layouts. The Firefox statement has no
// ?5, so encrypted reaches only Chromium stores.
struct Row {
  // Path defaults to "/" and value and encrypted to empty, so most rows are written as {host,
  // name}.
  Row(std::string host_, std::string name_, std::string value_ = "", std::string path_ = "/",
      std::string encrypted_ = "")
      : host(std::move(host_)), name(std::move(name_)), value(std::move(value_)), path(std::move(path_)),
        encrypted(std::move(encrypted_)) {}
  std::string host;
  std::string name;
  std::string value;  // Chromium: the plain value column (browsers leave it empty)
  std::string path;
  // Chromium only: the encrypted value's readable tail (after "v10").
  std::string encrypted;
};

// Runs one or more ';'-separated statements with no row callback and no error text. It is true
// only when all succeed, which lets MakeStore apply a whole layout in one call.
inline bool Exec(sqlite3* db, const std::string& sql) {
  return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Inserts all rows in one transaction through a single prepared statement that is reset between
// rows. Both statements use the same numbering (?1 name, ?2 value, ?3 host, ?4 path, ?5 blob), so
// one binding loop serves both. Fixed numbers fill the remaining NOT NULL columns.
inline bool AddRows(sqlite3* db, StoreKind kind, const std::vector<Row>& rows) {
  const char* sql =
      kind == StoreKind::kFirefox
          ? "INSERT INTO moz_cookies (originAttributes, name, value, host, path, expiry, lastAccessed,"
            " creationTime, isSecure, isHttpOnly) VALUES ('', ?1, ?2, ?3, ?4, 1900000000, 1700000000000000,"
            " 1700000000000000, 0, 0)"
          : "INSERT INTO cookies VALUES (13340000000000000, ?3, '', ?1, ?2, ?5, ?4, 13400000000000000, 1, 0,"
            " 13340000000000000, 1, 1, 1, 0, 2, 443, 13340000000000000, 0, 0)";
  sqlite3_stmt* stmt = nullptr;
  // When prepare fails, no transaction is opened.
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) return false;
  bool ok = Exec(db, "BEGIN");
  for (const Row& row : rows) {
    // The blob is "v10" plus the row's text, so an empty encrypted still stores three bytes.
    const std::string encrypted = "v10" + row.encrypted;
    sqlite3_bind_text(stmt, 1, row.name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 2, row.value.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 3, row.host.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 4, row.path.c_str(), -1, SQLITE_TRANSIENT);
    // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because encrypted dies at the
    // end of this iteration.
    sqlite3_bind_blob(stmt, 5, encrypted.data(), static_cast<int>(encrypted.size()), SQLITE_TRANSIENT);
    // Once ok is false, && skips sqlite3_step, so no later row is inserted.
    ok = ok && sqlite3_step(stmt) == SQLITE_DONE;
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  // COMMIT runs even after a failed row, keeping the rows already inserted, but the result is then
  // false.
  return Exec(db, "COMMIT") && ok;
}

// Makes a store at `path` (which must not exist) holding `rows`.
inline bool MakeStore(StoreKind kind, const std::string& path, const std::vector<Row>& rows) {
  sqlite3* db = nullptr;
  bool ok = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK;
  ok = ok && Exec(db, kind == StoreKind::kFirefox ? kFirefoxLayout : kChromiumLayout) && AddRows(db, kind, rows);
  // Closed even when open failed, because SQLite can hand back a handle then.
  sqlite3_close(db);
  return ok;
}

// "host|name" of every row, sorted; {"error"} when it cannot be read.
inline std::vector<std::string> StoredCookies(StoreKind kind, const std::string& path) {
  sqlite3* db = nullptr;
  std::vector<std::string> cookies;
  // Each row becomes one "host|name" string built by SQL, so a comparison needs no column
  // handling.
  const std::string sql = kind == StoreKind::kFirefox ? "SELECT host || '|' || name FROM moz_cookies"
                                                      : "SELECT host_key || '|' || name FROM cookies";
  sqlite3_stmt* stmt = nullptr;
  // Opened read-only so that reading never changes the store being checked.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return {"error"};
  }
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    cookies.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  // A step that ends in anything but SQLITE_DONE also gives {"error"}, even after some rows were
  // read.
  if (rc != SQLITE_DONE) return {"error"};
  // Sorted so results do not depend on table order.
  std::sort(cookies.begin(), cookies.end());
  return cookies;
}

// The first line of the store's integrity check ("ok" for a sound store).
inline std::string IntegrityCheck(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_stmt* stmt = nullptr;
  std::string verdict = "cannot open";
  // The verdict stays "cannot open" if opening, preparing or the first step fails; only the first
  // result row is read.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW) {
    verdict = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return verdict;
}

// The store's journal mode ("wal", "delete"...).
inline std::string JournalMode(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_stmt* stmt = nullptr;
  std::string mode;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW) {
    mode = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return mode;
}

}  // namespace qx::crumbwatch::testing
