// What `qxscan --add-exclusion` stores: the path the user meant, made
// absolute and normal, so that an entry never depends on the folder qxscan
// was started in; the refusals of entries that would exclude a whole tree by
// accident; and how `--list-exclusions` shows an entry. Portable: the
// current folder and the path style come from the caller.
#pragma once

#include <string>

namespace qx::qxscan {

// kPosix: "/" separates, "/" is the root. kWindows: "\" and "/" both
// separate and "\" is written; roots are "X:\" and "\\server\share".
enum class PathStyle { kPosix, kWindows };

// Makes `given` absolute (relative to current_folder, itself absolute) and
// resolves "." and ".." lexically: symbolic links are not followed, so
// "link/.." is the folder holding link, as the text reads. Repeated
// separators collapse and trailing ones go. Under kWindows "\name" takes the
// drive of current_folder.
//
// Refused, with false and a message in *error: an empty path; a path made of
// "." and ".." alone ("." excludes the whole current folder, ".." the one
// above it); a bare name such as "bin" (which reads like "any folder named
// bin": write ./bin or the full path); a path that resolves to a root of the
// file system; under kWindows a drive-relative "X:name" and "\\?\" or "\\.\"
// paths.
bool NormalizeExclusionPath(const std::string& given, const std::string& current_folder, PathStyle style,
                            std::string* out, std::string* error);

// The path the engine is given for a scan root `given`: a relative path
// joined to current_folder (absolute), so that the objects under it are
// judged against the exclusion list, whose entries are absolute; `given`
// itself when it is absolute, when current_folder is empty, and under
// kWindows when it starts with a separator ("\x", "\\server\share") or a
// drive ("X:..."), which the system completes. Nothing is resolved or
// dropped: the joined path names what `given` names. The objects' paths
// begin with what was joined before `given` (ShownPrefix), which the report
// leaves out again.
std::string ScanRootPath(const std::string& given, const std::string& current_folder, PathStyle style);
// What ScanRootPath put before `given` in `scanned`; empty when nothing.
std::string ShownPrefix(const std::string& given, const std::string& scanned);

// The line --list-exclusions prints for a stored entry: the entry as stored
// (what --remove-exclusion takes), followed by kInactiveMark when the entry
// takes no part in matching (IsActiveExclusionEntry: not an absolute path,
// or a root).
constexpr char kInactiveMark[] = "  (inactive, never matches)";
std::string ListedExclusion(const std::string& entry, PathStyle style);

}  // namespace qx::qxscan
