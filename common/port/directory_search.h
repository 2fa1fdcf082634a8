// Listing a folder's entries, or finding one file, in the order the file
// system returns them: the walk of the folder scans is built on this.
// Natively, links are followed to files (regular or special) but never to
// folders, and a link that names nothing is left out, as is an entry that
// vanished while it was listed; an entry whose kind cannot be learned
// (permissions) is listed as a file of unknown size, which its open then
// judges.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace qx::port {

struct DirectoryEntry {
  std::string name;          // the entry's name alone, no folder
  bool is_directory = false;
  // Neither a regular file nor a folder (FIFO, device, socket; natively a
  // link to one): listed so that a walk can account for it, never to be
  // opened. Its size is 0.
  bool is_special = false;
  uint64_t size = 0;         // file size (0 for folders)
  bool size_known = true;    // false only for files listed with ListedSizes::kOnDemand
};

// Whether a folder listing must give every file's size. Windows listings
// carry sizes anyway; a POSIX listing needs a status call per entry for
// them, which kOnDemand skips for regular files (size 0, size_known false),
// leaving the size to whoever opens the file.
enum class ListedSizes { kAlways, kOnDemand };

// How a search went, for a caller that must tell "nothing there" from
// "could not look".
enum class SearchStatus {
  kOk,        // open, or the listing ended normally
  kNotFound,  // the folder or path does not exist
  kFailed,    // it could not be opened (permissions...) or its listing failed part-way
};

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

  // The next entry; false after the last, or when reading the listing
  // failed (status() then says kFailed).
  bool Next(DirectoryEntry* entry);
  // The outcome of the last Open... or Next call.
  SearchStatus status() const;
  void Close();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace qx::port
