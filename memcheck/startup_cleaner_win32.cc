#include "memcheck/startup_cleaner_win32.h"

#include <windows.h>
#include <objbase.h>
#include <objidl.h>
#include <shlguid.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <string_view>

#include "common/port/wide_win32.h"

namespace qx::memcheck {
namespace {

// Room for a shortcut's target path (characters): the longest path the
// wide functions take.
constexpr size_t kMaxPathText = 32768;

// Initialises the component library for the calling thread while it lives,
// when it was not initialised already (then it is left as it was).
class ComScope {
 public:
  ComScope() : result_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~ComScope() {
    if (SUCCEEDED(result_)) ::CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  // False only when the library cannot be used on this thread at all.
  bool usable() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }

 private:
  HRESULT result_;
};

// Releases an interface on every path out of a function.
template <typename Interface>
class ComRef {
 public:
  ComRef() = default;
  ~ComRef() {
    if (pointer_ != nullptr) pointer_->Release();
  }
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  void** out() { return reinterpret_cast<void**>(&pointer_); }
  Interface* operator->() const { return pointer_; }

 private:
  Interface* pointer_ = nullptr;
};

std::string WithoutTrailingBackslash(std::string folder) {
  while (folder.size() > 3 && folder.back() == '\\') folder.pop_back();
  return folder;
}

}  // namespace

bool SystemStartupFiles::Exists(const std::string& path) {
  return ::GetFileAttributesW(port::WidePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string SystemStartupFiles::WindowsFolder() {
  wchar_t buffer[kMaxPathText] = {};
  const UINT length = ::GetWindowsDirectoryW(buffer, kMaxPathText);
  if (length == 0 || length >= kMaxPathText) return std::string();
  return WithoutTrailingBackslash(port::Narrow(std::wstring_view(buffer, length)));
}

std::string SystemStartupFiles::SystemFolder() {
  wchar_t buffer[kMaxPathText] = {};
  const UINT length = ::GetSystemDirectoryW(buffer, kMaxPathText);
  if (length == 0 || length >= kMaxPathText) return std::string();
  return WithoutTrailingBackslash(port::Narrow(std::wstring_view(buffer, length)));
}

bool SystemStartupFiles::ExpandEnvironment(const std::string& text, std::string* out) {
  std::wstring buffer(kMaxStartupText + 1, L'\0');
  const DWORD length =
      ::ExpandEnvironmentStringsW(port::Widen(text).c_str(), &buffer[0], static_cast<DWORD>(buffer.size()));
  if (length == 0 || length > buffer.size()) return false;
  buffer.resize(length - 1);  // the count includes the terminating zero
  *out = port::Narrow(buffer);
  return true;
}

bool SystemStartupFiles::ListFolder(const std::string& folder, std::vector<FolderEntry>* entries) {
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileW(port::WidePath(folder + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  entries->clear();
  do {
    const std::wstring_view wide_name(found.cFileName);
    if (wide_name == L"." || wide_name == L"..") continue;
    // A name that UTF-8 cannot carry back (an unpaired surrogate) could not
    // be reached again by its UTF-8 form: it is left out, never replaced.
    if (!port::WideNameRoundTrips(wide_name)) continue;
    FolderEntry entry;
    entry.name = port::Narrow(wide_name);
    entry.is_directory = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    entry.is_link = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    entries->push_back(std::move(entry));
  } while (entries->size() <= kMaxFolderEntries && ::FindNextFileW(search, &found));
  ::FindClose(search);
  return true;
}

// The component library, initialised once for all the shortcuts of a
// cleaning: under wine that costs more than loading a shortcut. Each
// shortcut gets a fresh shell-link object, so nothing of one shortcut can
// show through in the next.
struct SystemStartupFiles::Shell {
  ComScope com;
};

SystemStartupFiles::SystemStartupFiles() = default;
SystemStartupFiles::~SystemStartupFiles() = default;

bool SystemStartupFiles::ShortcutTarget(const std::string& path, std::string* target) {
  if (shell_ == nullptr) shell_.reset(new Shell());
  if (!shell_->com.usable()) return false;
  ComRef<IShellLinkW> link;
  ComRef<IPersistFile> file;
  if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.out())) ||
      FAILED(link->QueryInterface(IID_IPersistFile, file.out())) ||
      FAILED(file->Load(port::WidePath(path).c_str(), STGM_READ))) {
    return false;
  }
  std::vector<wchar_t> buffer(kMaxPathText, L'\0');
  if (FAILED(link->GetPath(buffer.data(), static_cast<int>(buffer.size()), nullptr, SLGP_RAWPATH))) return false;
  buffer.back() = L'\0';
  // A "?" is no character of a file name: the stored text is an 8-bit copy
  // whose code page lacked a character of the path (some shortcut writers
  // keep only that). The shortcut's item list names the target whole.
  if (std::wstring_view(buffer.data()).find(L'?') != std::wstring_view::npos) {
    LPITEMIDLIST items = nullptr;
    std::fill(buffer.begin(), buffer.end(), L'\0');
    const bool whole = SUCCEEDED(link->GetIDList(&items)) && items != nullptr &&
                       ::SHGetPathFromIDListW(items, buffer.data()) && buffer[0] != L'\0';
    if (items != nullptr) ::CoTaskMemFree(items);
    if (!whole || std::wstring_view(buffer.data()).find(L'?') != std::wstring_view::npos) return false;
  }
  *target = port::NarrowPath(buffer.data());
  return true;
}

bool SystemStartupFiles::RemoveFile(const std::string& path) {
  const std::wstring wide = port::WidePath(path);
  if (::DeleteFileW(wide.c_str())) return true;
  // A read-only file refuses deletion: clear the attribute and try again,
  // putting it back when the file still cannot be deleted.
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0 ||
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return false;
  }
  if (!::SetFileAttributesW(wide.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY))) return false;
  if (::DeleteFileW(wide.c_str())) return true;
  ::SetFileAttributesW(wide.c_str(), attributes);
  return false;
}

int32_t SystemStartupCleaner::Clean(const std::string& path) {
  if (path.empty()) return 0;
  std::vector<PortStartupSettings> settings;
  for (port::RegistryView view : port::SystemRegistryViews()) settings.emplace_back(view);
  std::vector<StartupSettings*> views;
  for (PortStartupSettings& each : settings) views.push_back(&each);
  SystemStartupFiles files;
  return CleanStartupReferences(path, views, files);
}

bool WriteShortcut(const std::string& shortcut_path, const std::string& target_path) {
  ComScope com;
  if (!com.usable()) return false;
  ComRef<IShellLinkW> link;
  ComRef<IPersistFile> file;
  return SUCCEEDED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.out())) &&
         SUCCEEDED(link->SetPath(port::Widen(target_path).c_str())) &&
         SUCCEEDED(link->QueryInterface(IID_IPersistFile, file.out())) &&
         SUCCEEDED(file->Save(port::WidePath(shortcut_path).c_str(), TRUE));
}

}  // namespace qx::memcheck
