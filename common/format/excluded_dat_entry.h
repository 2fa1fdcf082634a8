// Which entries of the user's exclusion list (excluded.dat) take part in
// matching. Only an absolute path does: a line such as ":" or "bin" would
// otherwise occur in, or lead, paths anywhere (":" in every drive-lettered
// path), and one line could then exclude everything. Other lines stay in the
// file and are listed as inactive, but never exclude anything. Shared by the
// engine, which matches, and the tools that list the entries.
#pragma once

#include <string>

namespace qx {

// kWindows: "X:\..." (a drive letter, ":" and "\") or "\\server\share..."
// (both names non-empty). kPosix: "/" followed by at least one part other
// than "." ("/" alone, "//" and "/." name the root, which would cover every
// path).
enum class ExcludedDatStyle { kWindows, kPosix };
#ifdef _WIN32
constexpr ExcludedDatStyle kNativeExcludedDatStyle = ExcludedDatStyle::kWindows;
#else
constexpr ExcludedDatStyle kNativeExcludedDatStyle = ExcludedDatStyle::kPosix;
#endif

// True when `entry`, as stored in the list, takes part in matching.
bool IsActiveExclusionEntry(const std::string& entry, ExcludedDatStyle style = kNativeExcludedDatStyle);

}  // namespace qx
