/*
 * Checks the search order of SearchDataFile and the choice of first folder against fake folder
 * sources. The fakes are built from plain strings and a set of paths that exist. Each table case
 * names the folder and path it expects.
 */
#include "engine/data_file_search.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "common/port/file_system.h"

namespace qx::engine {
namespace {

const std::string kSep(1, port::kPathSeparator);

// Folders as the settings and the system would report them; "unreadable"
// stands for a value that cannot be read.
constexpr char kUnreadable[] = "<unreadable>";

// Each reader returns false for kUnreadable and otherwise copies its value unchanged. exists is a
// set lookup, so only an exact path string counts as present.
FolderSources Sources(const std::string& location, const std::string& cl_location, const std::string& exe,
                      std::set<std::string> existing) {
  FolderSources s;
  auto reader = [](std::string value) {
    return [value](std::string* out) {
      if (value == kUnreadable) return false;
      *out = value;
      return true;
    };
  };
  s.location = reader(location);
  s.cl_location = reader(cl_location);
  s.executable_folder = reader(exe);
  s.exists = [existing](const std::string& path) { return existing.count(path) != 0; };
  return s;
}

TEST(DataFileSearchTest, TriesTheFoldersInOrder) {
  // Because loc already ends in the separator, the first case expects loc itself back, with no
  // second separator added.
  const std::string loc = "loc" + kSep;  // the reader already appended it
  const std::string cl = "cl";
  const std::string exe = "exe";
  struct Case {
    const char* name;
    std::string first;
    std::string cl_location;
    std::string exe_folder;
    std::set<std::string> existing;
    std::string folder;
    std::string path;
  } const cases[] = {
      {"first folder holds it", loc, cl, exe, {loc + "F", cl + kSep + "F"}, loc, loc + "F"},
      {"separator added to the first folder", "dat", cl, exe, {"dat" + kSep + "F"}, "dat" + kSep,
       "dat" + kSep + "F"},
      {"then the QXCLLocation folder", loc, cl, exe, {cl + kSep + "F", exe + kSep + "F"}, cl + kSep,
       cl + kSep + "F"},
      {"QXCLLocation with its separator kept", loc, cl + kSep, exe, {cl + kSep + "F"}, cl + kSep, cl + kSep + "F"},
      {"then the executable folder", loc, cl, exe, {exe + kSep + "F"}, exe + kSep, exe + kSep + "F"},
      {"unreadable QXCLLocation is skipped", loc, kUnreadable, exe, {exe + kSep + "F"}, exe + kSep,
       exe + kSep + "F"},
      {"nowhere: the executable folder's candidate", loc, cl, exe, {}, exe + kSep, exe + kSep + "F"},
      {"nowhere and no executable folder", loc, kUnreadable, kUnreadable, {}, "", "F"},
      {"empty first folder becomes the separator", "", cl, exe, {kSep + "F"}, kSep, kSep + "F"},
  };
  // The location value is passed to every case but is never read by SearchDataFile, which only
  // calls cl_location, executable_folder and exists.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The file name "F" keeps the expected paths short, e.g. "exe" + separator + "F".
    const DataFileCandidate found =
        SearchDataFile(c.first, "F", Sources(loc, c.cl_location, c.exe_folder, c.existing));
    EXPECT_EQ(found.folder, c.folder);
    EXPECT_EQ(found.path, c.path);
  }
}

// A set DAT folder wins over QXLocation. An unreadable QXLocation gives an empty string for both
// first folders.
TEST(DataFileSearchTest, FirstFolders) {
  const FolderSources readable = Sources("loc" + kSep, "cl", "exe", {});
  const FolderSources unreadable = Sources(kUnreadable, "cl", "exe", {});
  EXPECT_EQ(FirstSignatureFolder("dat", readable), "dat");
  EXPECT_EQ(FirstSignatureFolder("", readable), "loc" + kSep);
  EXPECT_EQ(FirstSignatureFolder("", unreadable), "");
  EXPECT_EQ(FirstPestInfoFolder(readable), "loc" + kSep);
  EXPECT_EQ(FirstPestInfoFolder(unreadable), "");
}

}  // namespace
}  // namespace qx::engine
