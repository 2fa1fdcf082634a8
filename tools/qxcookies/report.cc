/*
 * Turns the per-store results of a scan or clean into output and an exit status. Three predicates
 * decide how each store counts: whether its listed cookies enter the totals, whether it was left
 * untouched, and whether its cookies were actually removed. WriteText prints one line per store,
 * then its cookies, then a summary line. WriteJson writes the same data as one object. Printable
 * keeps names read from the stores from breaking text lines.
 */
#include "tools/qxcookies/report.h"

#include <cstdio>

#include "common/base/json_writer.h"

namespace qx::qxcookies {
namespace {

using crumbwatch::StoreStatus;

// A scan never marks a cookie removed; in a clean, only a store that ended ok had its cookies
// removed.
bool Removed(const StoreResult& result, bool clean) { return clean && result.report.status == StoreStatus::kOk; }

// Every status except ok and missing counts; a store that does not exist is not reported as left
// untouched.
bool Untouched(const StoreResult& result) {
  return result.report.status != StoreStatus::kOk && result.report.status != StoreStatus::kMissing;
}

// In a scan, every store's listed cookies count whatever its status. In a clean, only an ok
// store's do, so an in-use store with 3 listed cookies adds nothing to the totals.
bool Counted(const StoreResult& result, bool clean) {
  return !clean || result.report.status == StoreStatus::kOk;
}

// A negative or out-of-range index gives an empty pattern instead of indexing past the list.
std::string RulePattern(const crumbwatch::CookieList& rules, int32_t rule) {
  return rule >= 0 && static_cast<size_t>(rule) < rules.size() ? rules[static_cast<size_t>(rule)].pattern : "";
}

}  // namespace

// Only bytes below 0x20, DEL and the backslash change; bytes from 0x80 up pass through, so UTF-8
// names stay readable. For example, "a\nb" becomes "a\x0Ab".
std::string Printable(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (u < 0x20 || u == 0x7F) {
      char escape[8];
      // Eight bytes hold the four characters of an escape such as \x1F plus the terminating null.
      std::snprintf(escape, sizeof escape, "\\x%02X", u);
      out += escape;
    } else {
      out += c;
    }
  }
  return out;
}

// Found wins over incomplete whatever the order of the stores. Incomplete comes from any untouched
// store or from unexamined rows, even in a store whose cookies do not count.
int ExitStatus(const std::vector<StoreResult>& results, bool clean) {
  bool found = false, incomplete = false;
  for (const StoreResult& result : results) {
    if (Counted(result, clean) && !result.report.listed.empty()) found = true;
    if (Untouched(result) || result.report.unexamined > 0) incomplete = true;
  }
  return found ? kExitFound : incomplete ? kExitIncomplete : kExitNothing;
}

void WriteText(const std::vector<StoreResult>& results, bool clean, const crumbwatch::CookieList& rules,
               std::ostream& out) {
  size_t listed = 0, kept = 0, untouched = 0;
  for (const StoreResult& result : results) {
    const crumbwatch::StoreReport& report = result.report;
    out << Printable(crumbwatch::StoreLabel(result.store)) << "  " << Printable(result.store.path);
    if (report.status != StoreStatus::kOk) {
      out << ": " << crumbwatch::StoreStatusText(report.status);
      if (!report.detail.empty()) out << " (" << Printable(report.detail) << ")";
      if (Untouched(result)) {
        out << ", left untouched";
        ++untouched;
      }
    }
    out << "\n";
    // The store's status line is printed first either way; its cookies and counts are skipped, and
    // left out of the totals, when they do not count.
    if (!Counted(result, clean)) continue;
    for (const crumbwatch::StoreCookie& cookie : report.listed) {
      out << (clean ? "  removed  " : "  found  ") << Printable(cookie.host) << "  " << Printable(cookie.name)
          << "  (rule " << Printable(RulePattern(rules, cookie.rule)) << ")\n";
    }
    if (report.kept > 0) out << "  kept by a keep marker: " << report.kept << "\n";
    if (report.unexamined > 0) out << "  not examined (a field too long): " << report.unexamined << "\n";
    listed += report.listed.size();
    kept += report.kept;
  }
  // The store count includes missing and untouched stores, since it is results.size().
  out << results.size() << " stores, " << listed << (clean ? " cookies removed, " : " cookies found, ") << kept
      << " kept, " << untouched << " not " << (clean ? "cleaned" : "read") << "\n";
}

// Every store gets an object with its counters whatever its status. The cookies array stays empty
// when its cookies do not count, and only counted cookies reach the total.
void WriteJson(const std::vector<StoreResult>& results, bool clean, const crumbwatch::CookieList& rules,
               std::ostream& out) {
  JsonWriter json(&out);
  json.BeginObject();
  json.Key("command");
  json.String(clean ? "clean" : "scan");
  json.Key("stores");
  json.BeginArray();
  uint64_t listed = 0, untouched = 0;
  for (const StoreResult& result : results) {
    const crumbwatch::StoreReport& report = result.report;
    json.BeginObject();
    json.Key("store");
    json.String(crumbwatch::StoreLabel(result.store));
    json.Key("browser");
    json.String(result.store.browser);
    json.Key("profile");
    json.String(result.store.profile);
    json.Key("kind");
    json.String(result.store.kind == crumbwatch::StoreKind::kFirefox ? "firefox" : "chromium");
    json.Key("path");
    json.String(result.store.path);
    json.Key("status");
    json.String(crumbwatch::StoreStatusText(report.status));
    json.Key("detail");
    json.String(report.detail);
    json.Key("rows");
    json.Uint(report.rows);
    json.Key("kept");
    json.Uint(report.kept);
    json.Key("unexamined");
    json.Uint(report.unexamined);
    json.Key("cookies");
    json.BeginArray();
    if (Counted(result, clean)) {
      for (const crumbwatch::StoreCookie& cookie : report.listed) {
        json.BeginObject();
        json.Key("host");
        json.String(cookie.host);
        json.Key("name");
        json.String(cookie.name);
        json.Key("rule");
        json.String(RulePattern(rules, cookie.rule));
        json.Key("removed");
        // Removed depends only on the store and the command, so every cookie of one store carries
        // the same value.
        json.Bool(Removed(result, clean));
        json.EndObject();
      }
      listed += report.listed.size();
    }
    json.EndArray();
    json.EndObject();
    if (Untouched(result)) ++untouched;
  }
  json.EndArray();
  // The total's key follows the command, "removed" for clean and "found" for scan.
  json.Key(clean ? "removed" : "found");
  json.Uint(listed);
  json.Key("untouched");
  json.Uint(untouched);
  json.EndObject();
  json.Finish();
}

}  // namespace qx::qxcookies
