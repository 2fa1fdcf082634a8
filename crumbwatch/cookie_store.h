// The browsers' cookie databases: which rows the lists act on, and a scan
// and a clean of one store that never damage it.
//
// A row is judged like a cookie file. Rules are searched in its rule
// subject, "@" followed by the host without its leading dots (the part a
// cookie file's name holds from its "@" on); keep markers in its keep text,
// laid out like a cookie file's content: name, value and host/path, one a
// line (docs/cookie-stores.md has examples). Both lower-cased.
//
// A clean works on the store in place, through SQLite, in its own journal
// mode: one read pass finds the listed rows; when there are some, a write
// transaction finds them again, deletes them by rowid, runs the integrity
// check and commits only when the store passes it. A store that is busy, in
// use by its browser (a profile lock file is held), damaged, too large or
// of another layout is left untouched and reported.
//
// Thread safety: the functions share no state; each opens its own
// connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "crumbwatch/cookie_list.h"
#include "crumbwatch/cookie_match.h"

namespace qx::crumbwatch {

enum class StoreKind {
  kFirefox,   // table moz_cookies: host, name, value, path
  kChromium,  // table cookies: host_key, name, value (plain; the encrypted one is never read), path; table meta
};

// One browser profile's cookie database.
struct CookieStore {
  StoreKind kind = StoreKind::kFirefox;
  std::string browser;  // "firefox", "chrome", "edge"...
  std::string profile;  // the profile's folder name
  std::string path;     // the database file
  // Files a running browser holds for this profile (some may not exist).
  std::vector<std::string> lock_files;
};

// "browser:profile", as the log and the reports name a store.
std::string StoreLabel(const CookieStore& store);

// "@" + host without leading dots, lower-cased.
std::string RowRuleSubject(std::string_view host);
// "name\nvalue\nhost/path\n", host without leading dots, lower-cased.
std::string RowKeepText(std::string_view name, std::string_view value, std::string_view host,
                        std::string_view path);

enum class StoreStatus {
  kOk,             // examined (and, for a clean, cleaned)
  kMissing,        // no such file
  kInUse,          // its browser runs (a profile lock file is held): not opened
  kBusy,           // another connection holds it (locked)
  kDamaged,        // not a database, or it fails the integrity check
  kUnknownLayout,  // the tables or columns are not the browser's
  kTooLarge,       // over a limit (file size, rows, a value's length)
  kError,          // any other failure of the library
};

// "ok", "missing", "in use", "busy", "damaged", "unknown layout", "too large", "error".
const char* StoreStatusText(StoreStatus status);

struct StoreLimits {
  uint64_t max_file_bytes = 512ull * 1024 * 1024;
  // Rows read from the table; a store with more is too large.
  size_t max_rows = 500000;
  // Longest host, name, value or path judged; a listed row with a longer one
  // is left (counted unexamined). SQLite itself refuses values over
  // max_value_bytes (the store is then too large).
  size_t max_field_bytes = 16 * 1024;
  int32_t max_value_bytes = 1024 * 1024;
  // How long to wait for another connection's lock.
  int32_t busy_timeout_ms = 250;
};

struct StoreCookie {
  int64_t rowid = 0;
  std::string host;  // as stored
  std::string name;
  int32_t rule = kNoRule;  // index of the first matching rule
};

struct StoreReport {
  StoreStatus status = StoreStatus::kOk;
  size_t rows = 0;                  // rows read
  std::vector<StoreCookie> listed;  // listed, not kept: found (scan) or removed (clean, status kOk)
  size_t kept = 0;                  // listed rows a keep marker kept
  size_t unexamined = 0;            // rows that could not be judged (a field too long): left
  std::string detail;               // the library's message when it failed
};

// Reads the store (never writes it) and reports the listed rows.
StoreReport ScanStore(const CookieStore& store, const CookieMatcher& matcher, const KeepList& keep,
                      const StoreLimits& limits = {});

// Deletes the listed rows unless a keep marker keeps them; on any status
// but kOk nothing was changed.
StoreReport CleanStore(const CookieStore& store, const CookieMatcher& matcher, const KeepList& keep,
                       const StoreLimits& limits = {});

}  // namespace qx::crumbwatch
