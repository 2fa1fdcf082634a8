/*
 * Lists one folder's entries, or hands back a single named path as one entry, sorting each into
 * folder, file, special file or link to a folder. Every open call first runs Close, and Next is
 * then called until it returns false, after which status() tells an end of listing from a failure.
 * A subfolder is opened relative to its parent's descriptor and never through a link. Suspend
 * closes a stream but keeps its device and inode, so that Resume can reopen it through a child's
 * ".." only while that child still sits in the same folder.
 */
#include "common/port/directory_search.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>
#include <vector>

namespace qx::port {

namespace {

// Clears is_directory, so callers that reuse an entry must set is_folder_link themselves, as
// Describe does before any call.
void SetFile(std::string name, bool is_special, uint64_t size, bool size_known, DirectoryEntry* entry) {
  entry->name = std::move(name);
  entry->is_directory = false;
  entry->is_special = is_special;
  entry->size = size;
  entry->size_known = size_known;
}

// Symbolic links are followed to files but not to folders, so a walk can
// never loop through a link back up the tree or out of it. `at` is the
// folder that `path` is relative to (AT_FDCWD for a path as given). False
// for what is left out: an entry gone since it was listed, a link to nothing.
bool Describe(int at, const std::string& path, std::string name, DirectoryEntry* entry) {
  struct stat st;
  entry->is_folder_link = false;
  // A failure other than ENOENT still lists the entry, as a file of unknown size, so the walk can
  // report it.
  if (::fstatat(at, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return false;
    SetFile(std::move(name), false, 0, false, entry);
    return true;
  }
  if (S_ISLNK(st.st_mode)) {
    if (::fstatat(at, path.c_str(), &st, 0) != 0) {
      if (errno == ENOENT) return false;
      SetFile(std::move(name), false, 0, false, entry);  // a loop, or a target out of reach
      return true;
    }
    if (S_ISDIR(st.st_mode)) {
      // A link to a folder is marked as a link with size 0, never as a directory, so a walk does
      // not enter it.
      SetFile(std::move(name), false, 0, true, entry);
      entry->is_folder_link = true;
      return true;
    }
  }
  if (S_ISDIR(st.st_mode)) {
    entry->name = std::move(name);
    entry->is_directory = true;
    entry->is_special = false;
    entry->size = 0;
    entry->size_known = true;
    return true;
  }
  const bool regular = S_ISREG(st.st_mode);
  // A 1234-byte regular file gets size 1234; a FIFO or a device gets is_special with size 0.
  SetFile(std::move(name), !regular, regular ? static_cast<uint64_t>(st.st_size) : 0, true, entry);
  return true;
}

}  // namespace

struct DirectorySearch::State {
  DIR* dir = nullptr;
  std::string folder;
  bool single_pending = false;
  bool sizes_on_demand = false;
  SearchStatus status = SearchStatus::kOk;
  DirectoryEntry single;
  bool suspended = false;  // dir closed by Suspend, identity below
  dev_t device = 0;
  ino_t inode = 0;
};

DirectorySearch::DirectorySearch() : state_(new State) {}
DirectorySearch::~DirectorySearch() { Close(); }

void DirectorySearch::Close() {
  if (state_->dir != nullptr) closedir(state_->dir);
  state_->dir = nullptr;
  state_->single_pending = false;
  state_->suspended = false;
}

int DirectorySearch::FolderDescriptor() const { return state_->dir != nullptr ? dirfd(state_->dir) : -1; }

void DirectorySearch::Suspend() {
  struct stat st;
  // When nothing is suspended, a later Resume reports only whether the stream is still open.
  if (state_->dir == nullptr || ::fstat(dirfd(state_->dir), &st) != 0) return;  // kept open: nothing to resume
  state_->device = st.st_dev;
  state_->inode = st.st_ino;
  closedir(state_->dir);
  state_->dir = nullptr;
  state_->suspended = true;
}

bool DirectorySearch::Resume(const DirectorySearch& child) {
  if (!state_->suspended) return state_->dir != nullptr;
  // Cleared before the checks, so a failed Resume leaves the stream closed rather than suspended.
  state_->suspended = false;
  if (child.state_->dir == nullptr) return false;
  // The child's ".." is whatever folder the child sits in now; the device and inode check refuses
  // it after the child was moved elsewhere.
  const int fd = ::openat(dirfd(child.state_->dir), "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || st.st_dev != state_->device || st.st_ino != state_->inode ||
      (state_->dir = fdopendir(fd)) == nullptr) {
    ::close(fd);
    return false;
  }
  return true;
}

bool DirectorySearch::OpenFolder(const std::string& folder, ListedSizes sizes) {
  Close();
  state_->sizes_on_demand = sizes == ListedSizes::kOnDemand;
  state_->dir = opendir(folder.empty() ? "/" : folder.c_str());
  state_->status = state_->dir != nullptr                     ? SearchStatus::kOk
                   : (errno == ENOENT || errno == ENOTDIR) ? SearchStatus::kNotFound
                                                           : SearchStatus::kFailed;
  state_->folder = folder;
  // The trailing slash lets children append a name, e.g. "/tmp" becomes "/tmp/" and its child
  // "sub" becomes "/tmp/sub/".
  if (state_->folder.empty() || state_->folder.back() != '/') state_->folder += '/';
  return state_->dir != nullptr;
}

bool DirectorySearch::OpenChildFolder(const DirectorySearch& parent, const std::string& name, ListedSizes sizes) {
  Close();
  state_->sizes_on_demand = sizes == ListedSizes::kOnDemand;
  state_->folder = parent.state_->folder + name + '/';
  state_->status = SearchStatus::kFailed;
  // Refusing '/' keeps openat exactly one level below the parent.
  if (parent.state_->dir == nullptr || name.empty() || name.find('/') != std::string::npos) return false;
  const int at = dirfd(parent.state_->dir);
  // O_NOFOLLOW makes the open fail on a link even if the name was a folder when the parent was
  // listed.
  const int fd = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // Saved because the fstatat below can overwrite errno.
    const int error = errno;
    struct stat st;
    if (::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
      state_->status = SearchStatus::kLink;
    } else if (error == ENOENT || error == ENOTDIR) {
      state_->status = SearchStatus::kNotFound;
    }
    return false;
  }
  state_->dir = fdopendir(fd);
  if (state_->dir == nullptr) {
    ::close(fd);
    return false;
  }
  state_->status = SearchStatus::kOk;
  return true;
}

bool DirectorySearch::OpenSingle(const std::string& path) {
  Close();
  size_t slash = path.find_last_of('/');
  // "/x/a.exe" gives "a.exe"; a path that ends in '/' gives an empty name and is refused.
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  state_->status = SearchStatus::kNotFound;
  if (name.empty() || name == "." || name == "..") return false;
  state_->single_pending = Describe(AT_FDCWD, path, name, &state_->single);
  if (state_->single_pending) state_->status = SearchStatus::kOk;
  return state_->single_pending;
}

bool DirectorySearch::Next(DirectoryEntry* entry) {
  // The single entry is handed out once; the next call finds no stream and returns false.
  if (state_->single_pending) {
    *entry = state_->single;
    state_->single_pending = false;
    return true;
  }
  if (state_->dir == nullptr) return false;
  entry->short_name.clear();
  for (;;) {
    // Reset so that a null from readdir with errno still 0 means the end, not a failure.
    errno = 0;
    struct dirent* d = readdir(state_->dir);
    if (d == nullptr) {
      if (errno != 0) state_->status = SearchStatus::kFailed;
      return false;
    }
    std::string name = d->d_name;
    if (name == "." || name == "..") {
      entry->name = name;
      entry->is_folder_link = false;
      entry->is_directory = true;
      entry->is_special = false;
      entry->size = 0;
      entry->size_known = true;
      return true;
    }
    // The entry's type from the listing spares the status call where it
    // settles everything asked; links and unknown types are looked at.
    if (state_->sizes_on_demand && (d->d_type == DT_REG || d->d_type == DT_DIR)) {
      entry->name = std::move(name);
      entry->is_directory = d->d_type == DT_DIR;
      entry->is_special = false;
      entry->size = 0;
      // In on-demand mode, files are left with size_known false.
      entry->size_known = entry->is_directory;
      entry->is_folder_link = false;
      return true;
    }
    // A copy, because the name is moved into Describe while the path argument must still hold it.
    const std::string at_name = name;
    // A false result means the entry vanished or is a link to nothing, so the loop reads the next
    // one.
    if (Describe(dirfd(state_->dir), at_name, std::move(name), entry)) return true;
  }
}

SearchStatus DirectorySearch::status() const { return state_->status; }

}  // namespace qx::port
