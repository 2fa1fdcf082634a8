// The cookie cleaner's data file spyware.dat: its two members built from CSV
// sources, and the text the dump shows. The archive itself is written and
// read by the ZIP library (common/zip).
#pragma once

#include <ostream>
#include <string>

#include "tools/qxdat/csv.h"

namespace qx::dat {

// Member "c" from a CSV table with the columns pattern (required) and note:
// one line "pattern[,note]" per row, each ending in a line feed. A pattern
// must be non-empty and hold no comma; no field may hold a line break, and a
// line may be at most 511 characters (the reader drops longer ones).
bool BuildCookieListMember(const std::string& csv, std::string* member, size_t* rules, SourceError* error);

// Member "co" from a CSV table with the columns site, name and marker (all
// required): one line "site,name,marker" per row. The marker must be
// non-empty; site and name hold no comma.
bool BuildKeepListMember(const std::string& csv, std::string* member, size_t* rules, SourceError* error);

// Shows the two members as the cleaner reads them: the rules it keeps, in
// order, and how many lines it skips.
void WriteCookieDump(const std::string& path, const std::string& cookie_member, const std::string& keep_member,
                     std::ostream& out);

}  // namespace qx::dat
