// Listing a folder's entries, or finding one file, in the order the file
// system returns them: the walk of the folder scans is built on this.
// Natively, links are followed to files (regular or special) but never to
// folders: a link to a folder (on Windows also a junction or any other
// folder with a reparse point) is listed as such, for the caller to tell.
// A link that names nothing is left out, as is an entry that vanished while
// it was listed; an entry whose kind cannot be learned (permissions) is
// listed as a file of unknown size, which its open then judges.
//
// A folder is listed through a handle that stays open until Close, and a
// subfolder is opened through its parent's handle (OpenChildFolder) without
// following a link: a folder swapped for a link between its parent's listing
// and its own open is refused, so a walk never leaves the tree it started
// in. On Windows the handle is held without delete sharing, so the folder
// cannot be renamed or replaced while it is open.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace qx::port {

struct DirectoryEntry {
  std::string name;          // the entry's name alone, no folder
  // The entry's short (8.3) name as the listing gives it (Windows); empty
  // when it has none other than its name, and always natively.
  std::string short_name;
  bool is_directory = false;
  // Neither a regular file nor a folder (FIFO, device, socket; natively a
  // link to one): listed so that a walk can account for it, never to be
  // opened. Its size is 0.
  bool is_special = false;
  uint64_t size = 0;         // file size (0 for folders)
  bool size_known = true;    // false only for files listed with ListedSizes::kOnDemand
  // A link (or junction) that leads to a folder: never entered; is_directory
  // and is_special are false.
  bool is_folder_link = false;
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
  kLink,      // OpenChildFolder: the name is (by now) a link or junction, not followed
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
  // Lists the folder `name` (one component) inside the folder that `parent`
  // has open (OpenFolder or OpenChildFolder, still open), reached through
  // the parent's handle and never through a link: when name is a link or
  // junction now, false with status() kLink. False with kNotFound when it is
  // gone or no folder any more.
  bool OpenChildFolder(const DirectorySearch& parent, const std::string& name,
                       ListedSizes sizes = ListedSizes::kAlways);
  // Finds the one file or folder named by path. False when it does not
  // exist. On Windows a wildcard in the last component is a pattern.
  bool OpenSingle(const std::string& path);

  // The next entry; false after the last, or when reading the listing
  // failed (status() then says kFailed).
  bool Next(DirectoryEntry* entry);
  // The outcome of the last Open... or Next call.
  SearchStatus status() const;
  // While a walk visits a subfolder: natively the folder's handle is closed
  // (its identity kept), so that a deep walk holds one folder handle, not one
  // per level; on Windows it stays open (it is what keeps the folder in
  // place). Resume then gets it back through `child`, the subfolder's open
  // search, from its parent link ".."; false when that is no longer this
  // folder (the subfolder was moved meanwhile), after which nothing is open.
  void Suspend();
  bool Resume(const DirectorySearch& child);

  // Ends the search and closes the folder's handle.
  void Close();
  // Natively, the descriptor of the folder the search holds open, through
  // which File::OpenInFolder opens its files; -1 when none is open (closed,
  // suspended, a single-file search) and always on Windows.
  int FolderDescriptor() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace qx::port
