#include "common/port/directory_search.h"

#include <windows.h>

#include "common/port/text.h"
#include "common/port/wide_win32.h"

// Listings go through the wide functions (names UTF-8 here, any path
// length); on the Windows 95 family through the ANSI ones with each path's
// exact ANSI form.
namespace qx::port {

namespace {

// The Windows 95 family has neither reparse points nor handles to folders.
bool FolderHandlesWork() { return (GetVersion() & 0x80000000u) == 0; }

std::string JoinFolder(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '\\' || folder.back() == '/') return folder + name;
  return folder + '\\' + name;
}

}  // namespace

struct DirectorySearch::State {
  // The folder itself, open without delete sharing while it is listed and
  // visited: it cannot be renamed, removed or replaced by a link meanwhile.
  HANDLE folder_handle = INVALID_HANDLE_VALUE;
  std::string folder;  // the folder's path, for its children
  HANDLE handle = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAW data{};       // the NT family's listing
  WIN32_FIND_DATAA ansi_data{};  // the 95 family's
  bool pending = false;  // data holds an entry not yet handed out
  SearchStatus status = SearchStatus::kOk;
};

DirectorySearch::DirectorySearch() : state_(new State) {}
DirectorySearch::~DirectorySearch() { Close(); }

void DirectorySearch::Close() {
  if (state_->handle != INVALID_HANDLE_VALUE) FindClose(state_->handle);
  state_->handle = INVALID_HANDLE_VALUE;
  if (state_->folder_handle != INVALID_HANDLE_VALUE) CloseHandle(state_->folder_handle);
  state_->folder_handle = INVALID_HANDLE_VALUE;
  state_->pending = false;
}

// The handle stays open: it is what keeps the folder from being renamed or
// replaced while the walk is below it.
int DirectorySearch::FolderDescriptor() const { return -1; }

void DirectorySearch::Suspend() {}

bool DirectorySearch::Resume(const DirectorySearch&) { return true; }

bool DirectorySearch::OpenSingle(const std::string& path) {
  Close();
  std::string ansi;
  if (WideCallsWork()) {
    state_->handle = FindFirstFileW(WidePath(path).c_str(), &state_->data);
  } else if (Utf8ToAnsi(path, &ansi)) {
    state_->handle = FindFirstFileA(ansi.c_str(), &state_->ansi_data);
  } else {
    state_->handle = INVALID_HANDLE_VALUE;
    SetLastError(ERROR_FILE_NOT_FOUND);
  }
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

// Opens the folder at path and keeps its handle; `follow` says whether a
// reparse point at path itself is followed (the folder a caller named) or
// refused (a subfolder reached by a walk).
static bool OpenFolderHandle(const std::string& path, bool follow, HANDLE* out, SearchStatus* status) {
  *out = INVALID_HANDLE_VALUE;
  if (!FolderHandlesWork()) return true;
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  // Only the NT family gets here.
  HANDLE h = CreateFileW(WidePath(path).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    *status = (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_NAME ||
               code == ERROR_DIRECTORY)
                  ? SearchStatus::kNotFound
                  : SearchStatus::kFailed;
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) {
    CloseHandle(h);
    *status = SearchStatus::kFailed;
    return false;
  }
  if (!follow && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    CloseHandle(h);
    *status = SearchStatus::kLink;
    return false;
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    CloseHandle(h);
    *status = SearchStatus::kNotFound;
    return false;
  }
  *out = h;
  return true;
}

bool DirectorySearch::OpenFolder(const std::string& folder, ListedSizes) {
  Close();
  HANDLE held = INVALID_HANDLE_VALUE;
  if (!OpenFolderHandle(folder.empty() ? std::string("\\") : folder, true, &held, &state_->status)) return false;
  const bool listed = OpenSingle(JoinFolder(folder, "*.*"));
  state_->folder_handle = held;
  state_->folder = folder;
  if (!listed) Close();
  return listed;
}

bool DirectorySearch::OpenChildFolder(const DirectorySearch& parent, const std::string& name, ListedSizes) {
  Close();
  if (name.empty() || name.find_first_of("\\/") != std::string::npos) {
    state_->status = SearchStatus::kNotFound;
    return false;
  }
  // The parent is held open without delete sharing, and so is every folder
  // above it that the walk came through: the path still leads where the
  // parent's listing was read.
  const std::string path = JoinFolder(parent.state_->folder, name);
  HANDLE held = INVALID_HANDLE_VALUE;
  if (!OpenFolderHandle(path, false, &held, &state_->status)) return false;
  const bool listed = OpenSingle(JoinFolder(path, "*.*"));
  state_->folder_handle = held;
  state_->folder = path;
  if (!listed) Close();
  return listed;
}

bool DirectorySearch::Next(DirectoryEntry* entry) {
  if (state_->handle == INVALID_HANDLE_VALUE) return false;
  const bool wide = WideCallsWork();
  if (!state_->pending && !(wide ? FindNextFileW(state_->handle, &state_->data)
                                 : FindNextFileA(state_->handle, &state_->ansi_data))) {
    if (GetLastError() != ERROR_NO_MORE_FILES) state_->status = SearchStatus::kFailed;
    return false;
  }
  state_->pending = false;
  // The fields both listings share.
  const DWORD attributes = wide ? state_->data.dwFileAttributes : state_->ansi_data.dwFileAttributes;
  const DWORD size_high = wide ? state_->data.nFileSizeHigh : state_->ansi_data.nFileSizeHigh;
  const DWORD size_low = wide ? state_->data.nFileSizeLow : state_->ansi_data.nFileSizeLow;
  // A name UTF-8 cannot carry (an unpaired surrogate) could not be opened
  // again by the name we hold: it is listed as special, for the walk to
  // report, never as a file that then seems to vanish.
  bool carried = true;
  if (wide) {
    entry->name = Narrow(state_->data.cFileName);
    carried = WideNameRoundTrips(state_->data.cFileName);
    entry->short_name = state_->data.cAlternateFileName[0] != 0 ? Narrow(state_->data.cAlternateFileName) : "";
  } else {
    entry->name = AnsiToUtf8(state_->ansi_data.cFileName);
    entry->short_name = state_->ansi_data.cAlternateFileName[0] != 0 ? AnsiToUtf8(state_->ansi_data.cAlternateFileName) : "";
  }
  const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // Junctions, folder links and other folders with a reparse point lead
  // elsewhere: listed as links, never entered.
  entry->is_folder_link = carried && folder && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  entry->is_directory = carried && folder && !entry->is_folder_link;
  // Otherwise a listing holds files and folders only; the open checks the rest.
  entry->is_special = !carried;
  entry->size = folder || !carried ? 0 : (static_cast<uint64_t>(size_high) << 32) | size_low;
  entry->size_known = true;
  return true;
}

SearchStatus DirectorySearch::status() const { return state_->status; }

}  // namespace qx::port
