// Listing a folder's entries, or finding one file, in the order the file
// system returns them: the walk of the folder scans is built on this.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace qx::port {

struct DirectoryEntry {
  std::string name;          // the entry's name alone, no folder
  bool is_directory = false;
  uint64_t size = 0;         // file size (0 for folders)
  bool size_known = true;    // false only for files listed with ListedSizes::kOnDemand
};

// Whether a folder listing must give every file's size. Windows listings
// carry sizes anyway; a POSIX listing needs a status call per entry for
// them, which kOnDemand skips for regular files (size 0, size_known false),
// leaving the size to whoever opens the file.
enum class ListedSizes { kAlways, kOnDemand };

// One search. Not thread-safe; each walk level owns its own.
class DirectorySearch {
 public:
  DirectorySearch();
  ~DirectorySearch();
  DirectorySearch(const DirectorySearch&) = delete;
  DirectorySearch& operator=(const DirectorySearch&) = delete;

  // Lists every entry of the folder, "." and ".." included (the folder's
  // own "*.*" search). False when the folder cannot be listed.
  bool OpenFolder(const std::string& folder, ListedSizes sizes = ListedSizes::kAlways);
  // Finds the one file or folder named by path. False when it does not
  // exist. On Windows a wildcard in the last component is a pattern.
  bool OpenSingle(const std::string& path);

  // The next entry; false after the last.
  bool Next(DirectoryEntry* entry);
  void Close();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace qx::port
