#include "common/port/directory_search.h"

#include <windows.h>

namespace qx::port {

struct DirectorySearch::State {
  HANDLE handle = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAA data{};
  bool pending = false;  // data holds an entry not yet handed out
};

DirectorySearch::DirectorySearch() : state_(new State) {}
DirectorySearch::~DirectorySearch() { Close(); }

void DirectorySearch::Close() {
  if (state_->handle != INVALID_HANDLE_VALUE) FindClose(state_->handle);
  state_->handle = INVALID_HANDLE_VALUE;
  state_->pending = false;
}

bool DirectorySearch::OpenSingle(const std::string& path) {
  Close();
  state_->handle = FindFirstFileA(path.c_str(), &state_->data);
  state_->pending = state_->handle != INVALID_HANDLE_VALUE;
  return state_->pending;
}

bool DirectorySearch::OpenFolder(const std::string& folder, ListedSizes) {
  std::string pattern = folder;
  if (pattern.empty() || (pattern.back() != '\\' && pattern.back() != '/')) pattern += '\\';
  pattern += "*.*";
  return OpenSingle(pattern);
}

bool DirectorySearch::Next(DirectoryEntry* entry) {
  if (state_->handle == INVALID_HANDLE_VALUE) return false;
  if (!state_->pending && !FindNextFileA(state_->handle, &state_->data)) return false;
  state_->pending = false;
  const WIN32_FIND_DATAA& d = state_->data;
  entry->name = d.cFileName;
  entry->is_directory = (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  entry->size = entry->is_directory ? 0 : (static_cast<uint64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
  entry->size_known = true;
  return true;
}

}  // namespace qx::port
