// What qxcookies prints: per store its status and listed cookies, then a
// summary; as text or as one JSON object. And the exit status they make.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "crumbwatch/cookie_list.h"
#include "crumbwatch/cookie_store.h"

namespace qx::qxcookies {

struct StoreResult {
  crumbwatch::CookieStore store;
  crumbwatch::StoreReport report;
};

constexpr int kExitNothing = 0;
constexpr int kExitFound = 1;
constexpr int kExitIncomplete = 2;  // also errors

// 1 when any store had listed cookies (found, or removed by a clean that
// committed); else 2 when a store was left untouched (any status but ok or
// missing) or had rows it could not judge; else 0.
int ExitStatus(const std::vector<StoreResult>& results, bool clean);

// `rules`: the list the reports' rule indexes refer to.
void WriteText(const std::vector<StoreResult>& results, bool clean, const crumbwatch::CookieList& rules,
               std::ostream& out);
void WriteJson(const std::vector<StoreResult>& results, bool clean, const crumbwatch::CookieList& rules,
               std::ostream& out);

// A name for a terminal: control bytes and DEL as \xHH, a backslash doubled.
std::string Printable(const std::string& text);

}  // namespace qx::qxcookies
