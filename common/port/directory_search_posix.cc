#include "common/port/directory_search.h"

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>

#include <utility>
#include <vector>

namespace qx::port {

namespace {

void SetFile(std::string name, bool is_special, uint64_t size, bool size_known, DirectoryEntry* entry) {
  entry->name = std::move(name);
  entry->is_directory = false;
  entry->is_special = is_special;
  entry->size = size;
  entry->size_known = size_known;
}

// Symbolic links are followed to files but not to folders, so a walk can
// never loop through a link back up the tree. False for what is left out:
// an entry gone since it was listed, a link to a folder or to nothing.
bool Describe(const std::string& path, std::string name, DirectoryEntry* entry) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return false;
    SetFile(std::move(name), false, 0, false, entry);
    return true;
  }
  if (S_ISLNK(st.st_mode)) {
    if (stat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) return false;
      SetFile(std::move(name), false, 0, false, entry);  // a loop, or a target out of reach
      return true;
    }
    if (S_ISDIR(st.st_mode)) return false;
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
};

DirectorySearch::DirectorySearch() : state_(new State) {}
DirectorySearch::~DirectorySearch() { Close(); }

void DirectorySearch::Close() {
  if (state_->dir != nullptr) closedir(state_->dir);
  state_->dir = nullptr;
  state_->single_pending = false;
}

bool DirectorySearch::OpenFolder(const std::string& folder, ListedSizes sizes) {
  Close();
  state_->sizes_on_demand = sizes == ListedSizes::kOnDemand;
  state_->dir = opendir(folder.empty() ? "/" : folder.c_str());
  state_->status = state_->dir != nullptr                     ? SearchStatus::kOk
                   : (errno == ENOENT || errno == ENOTDIR) ? SearchStatus::kNotFound
                                                           : SearchStatus::kFailed;
  state_->folder = folder;
  if (state_->folder.empty() || state_->folder.back() != '/') state_->folder += '/';
  return state_->dir != nullptr;
}

bool DirectorySearch::OpenSingle(const std::string& path) {
  Close();
  size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  state_->status = SearchStatus::kNotFound;
  if (name.empty() || name == "." || name == "..") return false;
  state_->single_pending = Describe(path, name, &state_->single);
  if (state_->single_pending) state_->status = SearchStatus::kOk;
  return state_->single_pending;
}

bool DirectorySearch::Next(DirectoryEntry* entry) {
  if (state_->single_pending) {
    *entry = state_->single;
    state_->single_pending = false;
    return true;
  }
  if (state_->dir == nullptr) return false;
  for (;;) {
    errno = 0;
    struct dirent* d = readdir(state_->dir);
    if (d == nullptr) {
      if (errno != 0) state_->status = SearchStatus::kFailed;
      return false;
    }
    std::string name = d->d_name;
    if (name == "." || name == "..") {
      entry->name = name;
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
      entry->size_known = entry->is_directory;
      return true;
    }
    const std::string path = state_->folder + name;
    if (Describe(path, std::move(name), entry)) return true;
  }
}

SearchStatus DirectorySearch::status() const { return state_->status; }

}  // namespace qx::port
