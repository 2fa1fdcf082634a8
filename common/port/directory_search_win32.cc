#include "common/port/directory_search.h"

#include <windows.h>

namespace qx::port {

struct DirectorySearch::State {
  HANDLE handle = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAA data{};
  bool pending = false;  // data holds an entry not yet handed out
  SearchStatus status = SearchStatus::kOk;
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
  if (state_->pending) {
    state_->status = SearchStatus::kOk;
  } else {
    const DWORD code = GetLastError();
    state_->status = (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_NAME ||
                      code == ERROR_DIRECTORY)
                         ? SearchStatus::kNotFound
                         : SearchStatus::kFailed;
  }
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
  if (!state_->pending && !FindNextFileA(state_->handle, &state_->data)) {
    if (GetLastError() != ERROR_NO_MORE_FILES) state_->status = SearchStatus::kFailed;
    return false;
  }
  state_->pending = false;
  const WIN32_FIND_DATAA& d = state_->data;
  entry->name = d.cFileName;
  entry->is_directory = (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  entry->is_special = false;  // a listing holds files and folders only; the open checks the rest
  entry->size = entry->is_directory ? 0 : (static_cast<uint64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
  entry->size_known = true;
  return true;
}

SearchStatus DirectorySearch::status() const { return state_->status; }

}  // namespace qx::port
