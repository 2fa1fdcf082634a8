// What --add-exclusion stores, and what it refuses.
#include "tools/qxscan/exclusion_path.h"

#include <gtest/gtest.h>

namespace qx::qxscan {
namespace {

// Each case gives the style, the current folder, the argument and what NormalizeExclusionPath must
// store. A relative argument is joined to the current folder, then "." and ".." segments are
// resolved, and doubled or trailing separators are dropped. Under kWindows, "/" turns into "\".
// For example, "../v/bin" from "/home/u" becomes "/home/u/../v/bin" and then "/home/v/bin". A ".."
// above the root stops there, so "/../../srv" gives "/srv", and "\Tools" takes the current drive,
// giving "C:\Tools".
TEST(QxscanExclusionPathTest, MakesPathsAbsoluteAndNormal) {
  const struct {
    PathStyle style;
    const char* current;
    const char* given;
    const char* stored;
  } cases[] = {
      {PathStyle::kPosix, "/home/u", "/srv/tools", "/srv/tools"},
      {PathStyle::kPosix, "/home/u", "/srv/tools/", "/srv/tools"},
      {PathStyle::kPosix, "/home/u", "//srv//./tools/./", "/srv/tools"},
      {PathStyle::kPosix, "/home/u", "/srv/a/../tools", "/srv/tools"},
      {PathStyle::kPosix, "/home/u", "/../../srv", "/srv"},
      {PathStyle::kPosix, "/home/u", "./bin", "/home/u/bin"},
      {PathStyle::kPosix, "/home/u", "bin/x.exe", "/home/u/bin/x.exe"},
      {PathStyle::kPosix, "/home/u", "../v/bin", "/home/v/bin"},
      {PathStyle::kPosix, "/home/u/", "./bin", "/home/u/bin"},
      {PathStyle::kPosix, "/home/u", "/srv/a\\b", "/srv/a\\b"},  // "\" is a name character here
      {PathStyle::kWindows, "C:\\Users\\u", "D:\\Tools", "D:\\Tools"},
      {PathStyle::kWindows, "C:\\Users\\u", "D:/Tools/./x/../", "D:\\Tools"},
      {PathStyle::kWindows, "C:\\Users\\u", ".\\bin", "C:\\Users\\u\\bin"},
      {PathStyle::kWindows, "C:\\Users\\u", "..\\v\\bin", "C:\\Users\\v\\bin"},
      {PathStyle::kWindows, "C:\\Users\\u", "\\Tools", "C:\\Tools"},
      {PathStyle::kWindows, "C:\\Users\\u", "\\\\srv\\share\\dir\\..\\x", "\\\\srv\\share\\x"},
      {PathStyle::kWindows, "\\\\srv\\share\\home", "./bin", "\\\\srv\\share\\home\\bin"},
  };
  for (const auto& c : cases) {
    std::string stored;
    std::string error;
    // On failure the argument and the error text are printed, so a broken case names itself.
    EXPECT_TRUE(NormalizeExclusionPath(c.given, c.current, c.style, &stored, &error)) << c.given << ": " << error;
    EXPECT_EQ(c.stored, stored) << c.given;
  }
}

// Scan roots are joined to the current folder when relative, and nothing
// else: the joined path must name what was given.
TEST(QxscanExclusionPathTest, RelativeScanRootsAreJoinedToTheCurrentFolderUnresolved) {
  const struct {
    PathStyle style;
    const char* current;
    const char* given;
    const char* scanned;
  } cases[] = {
      {PathStyle::kPosix, "/home/u", "tree", "/home/u/tree"},
      {PathStyle::kPosix, "/home/u/", "tree/sub/", "/home/u/tree/sub/"},
      {PathStyle::kPosix, "/", "tree", "/tree"},
      {PathStyle::kPosix, "/home/u", "./a/../b", "/home/u/./a/../b"},  // ".." is the system's to resolve
      {PathStyle::kPosix, "/home/u", ".", "/home/u/."},
      {PathStyle::kPosix, "/home/u", "/srv/x", "/srv/x"},
      {PathStyle::kPosix, "/home/u", "a\\b", "/home/u/a\\b"},
      {PathStyle::kPosix, "", "tree", "tree"},  // the current folder unknown
      {PathStyle::kWindows, "C:\\Users\\u", "tree", "C:\\Users\\u\\tree"},
      {PathStyle::kWindows, "C:\\", "tree\\x.exe", "C:\\tree\\x.exe"},
      {PathStyle::kWindows, "\\\\srv\\share\\home", "..\\x", "\\\\srv\\share\\home\\..\\x"},
      {PathStyle::kWindows, "C:\\Users\\u", "D:\\x", "D:\\x"},
      {PathStyle::kWindows, "C:\\Users\\u", "D:x", "D:x"},      // D:'s own current folder
      {PathStyle::kWindows, "C:\\Users\\u", "\\x", "\\x"},      // the current drive's root
      {PathStyle::kWindows, "C:\\Users\\u", "/x", "/x"},
      {PathStyle::kWindows, "C:\\Users\\u", "\\\\srv\\s", "\\\\srv\\s"},
  };
  // ScanRootPath only joins and never resolves. "./a/../b" keeps its segments, a trailing
  // separator stays, and drive-relative "D:x", current-drive "\x" and an unknown (empty) current
  // folder come back exactly as given.
  for (const auto& c : cases) {
    const std::string scanned = ScanRootPath(c.given, c.current, c.style);
    EXPECT_EQ(c.scanned, scanned) << c.given;
    // What the report leaves out again gives back the path as given.
    const std::string prefix = ShownPrefix(c.given, scanned);
    EXPECT_EQ(prefix + c.given, scanned) << c.given;
    EXPECT_EQ(prefix.empty(), scanned == c.given) << c.given;
  }
}

TEST(QxscanExclusionPathTest, RefusesWhatWouldExcludeAWholeTreeByAccident) {
  const struct {
    PathStyle style;
    const char* given;
    const char* message_part;
  } cases[] = {
      {PathStyle::kPosix, "", "empty"},
      {PathStyle::kPosix, ".", "whole current folder"},
      {PathStyle::kPosix, "./", "whole current folder"},
      {PathStyle::kPosix, "..", "whole current folder and more"},
      {PathStyle::kPosix, "../..", "whole current folder and more"},
      {PathStyle::kPosix, "bin", "bare name"},
      {PathStyle::kPosix, "bin/", "bare name"},
      {PathStyle::kPosix, "/", "root"},
      {PathStyle::kPosix, "//", "root"},
      {PathStyle::kPosix, "/srv/..", "root"},
      {PathStyle::kPosix, "../../../../../..", "whole current folder"},
      {PathStyle::kWindows, ".", "whole current folder"},
      {PathStyle::kWindows, "bin\\", "bare name"},
      {PathStyle::kWindows, "C:\\", "root"},
      {PathStyle::kWindows, "c:/", "root"},
      {PathStyle::kWindows, "\\", "root"},
      {PathStyle::kWindows, "D:tools", "current folder of drive D:"},
      {PathStyle::kWindows, "D:", "current folder of drive D:"},
      {PathStyle::kWindows, "\\\\srv\\share", "root"},
      {PathStyle::kWindows, "\\\\srv", "names no share"},
      {PathStyle::kWindows, "\\\\?\\C:\\x", "prefix"},
      {PathStyle::kWindows, "\\\\.\\PhysicalDrive0", "prefix"},
  };
  // Every case must fail and leave stored holding the "untouched" sentinel, so a refusal writes
  // nothing. The current folder is fixed per style, since these arguments are refused whatever it
  // is.
  for (const auto& c : cases) {
    std::string stored = "untouched";
    std::string error;
    const char* current = c.style == PathStyle::kPosix ? "/home/u" : "C:\\Users\\u";
    EXPECT_FALSE(NormalizeExclusionPath(c.given, current, c.style, &stored, &error)) << c.given;
    // The message is matched as a substring, so "whole current folder" is also found in a message
    // reading "whole current folder and more".
    EXPECT_NE(std::string::npos, error.find(c.message_part)) << c.given << ": " << error;
    EXPECT_EQ("untouched", stored) << c.given;
  }
}

// The bare-name message spells out the accepted form with the style's own separator, "./bin" for
// kPosix and ".\bin" for kWindows. The current folder does not change that.
TEST(QxscanExclusionPathTest, BareNameMessageSaysWhatToWrite) {
  std::string stored;
  std::string error;
  // ASSERT rather than EXPECT, because if the name were accepted, error would hold nothing worth
  // searching.
  ASSERT_FALSE(NormalizeExclusionPath("bin", "/home/u", PathStyle::kPosix, &stored, &error));
  EXPECT_NE(std::string::npos, error.find("write ./bin")) << error;
  ASSERT_FALSE(NormalizeExclusionPath("bin", "C:\\", PathStyle::kWindows, &stored, &error));
  EXPECT_NE(std::string::npos, error.find("write .\\bin")) << error;
}

// The listing shows every stored entry as stored, and marks the ones that
// never match.
TEST(QxscanExclusionPathTest, ListingMarksInactiveEntries) {
  const struct {
    PathStyle style;
    const char* entry;
    bool inactive;
  } cases[] = {
      {PathStyle::kWindows, "C:\\TOOLS", false},
      {PathStyle::kWindows, "\\\\server\\share", false},
      {PathStyle::kWindows, ":", true},
      {PathStyle::kWindows, "C:", true},
      {PathStyle::kWindows, "tools", true},
      {PathStyle::kWindows, "\\\\server", true},
      {PathStyle::kPosix, "/srv/tools", false},
      {PathStyle::kPosix, "/", true},
      {PathStyle::kPosix, "bin", true},
      {PathStyle::kPosix, ":", true},
  };
  // ListedExclusion returns the entry byte for byte, with no normalising (so "C:\TOOLS" keeps its
  // case), and appends kInactiveMark only to entries of the kinds marked inactive in the table.
  // These are a root, a bare name, a drive letter alone, a server without a share and ":".
  for (const auto& c : cases) {
    EXPECT_EQ(ListedExclusion(c.entry, c.style), std::string(c.entry) + (c.inactive ? kInactiveMark : "")) << c.entry;
  }
}

}  // namespace
}  // namespace qx::qxscan
