#include "common/port/directory_search.h"

#include <dirent.h>
#include <sys/stat.h>

#include <vector>

namespace qx::port {

namespace {

// Symbolic links are followed to files but not to folders, so a walk can
// never loop through a link back up the tree.
bool Describe(const std::string& path, const std::string& name, DirectoryEntry* entry) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return false;
  if (S_ISLNK(st.st_mode)) {
    if (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  }
  if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) return false;
  entry->name = name;
  entry->is_directory = S_ISDIR(st.st_mode);
  entry->size = entry->is_directory ? 0 : static_cast<uint64_t>(st.st_size);
  entry->size_known = true;
  return true;
}

}  // namespace

struct DirectorySearch::State {
  DIR* dir = nullptr;
  std::string folder;
  bool single_pending = false;
  bool sizes_on_demand = false;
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
  state_->folder = folder;
  if (state_->folder.empty() || state_->folder.back() != '/') state_->folder += '/';
  return state_->dir != nullptr;
}

bool DirectorySearch::OpenSingle(const std::string& path) {
  Close();
  size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return false;
  state_->single_pending = Describe(path, name, &state_->single);
  return state_->single_pending;
}

bool DirectorySearch::Next(DirectoryEntry* entry) {
  if (state_->single_pending) {
    *entry = state_->single;
    state_->single_pending = false;
    return true;
  }
  if (state_->dir == nullptr) return false;
  while (struct dirent* d = readdir(state_->dir)) {
    std::string name = d->d_name;
    if (name == "." || name == "..") {
      entry->name = name;
      entry->is_directory = true;
      entry->size = 0;
      entry->size_known = true;
      return true;
    }
    // The entry's type from the listing spares the status call where it
    // settles everything asked; links and unknown types are looked at.
    if (state_->sizes_on_demand && (d->d_type == DT_REG || d->d_type == DT_DIR)) {
      entry->name = std::move(name);
      entry->is_directory = d->d_type == DT_DIR;
      entry->size = 0;
      entry->size_known = entry->is_directory;
      return true;
    }
    if (Describe(state_->folder + name, name, entry)) return true;
  }
  return false;
}

}  // namespace qx::port
