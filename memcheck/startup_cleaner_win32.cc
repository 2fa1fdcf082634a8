#include "memcheck/startup_cleaner_win32.h"

#include <windows.h>
#include <objbase.h>
#include <objidl.h>
#include <shlguid.h>
#include <shobjidl.h>

namespace qx::memcheck {
namespace {

// Room for a shortcut's target path.
constexpr size_t kMaxPathText = 4096;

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

std::wstring Wide(const std::string& text) {
  const int length = ::MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &wide[0], length);
  wide.resize(static_cast<size_t>(length - 1));
  return wide;
}

std::string WithoutTrailingBackslash(std::string folder) {
  while (folder.size() > 3 && folder.back() == '\\') folder.pop_back();
  return folder;
}

}  // namespace

bool SystemStartupFiles::Exists(const std::string& path) {
  return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string SystemStartupFiles::WindowsFolder() {
  char buffer[MAX_PATH + 1] = {};
  const UINT length = ::GetWindowsDirectoryA(buffer, sizeof(buffer));
  if (length == 0 || length >= sizeof(buffer)) return std::string();
  return WithoutTrailingBackslash(std::string(buffer, length));
}

std::string SystemStartupFiles::SystemFolder() {
  char buffer[MAX_PATH + 1] = {};
  const UINT length = ::GetSystemDirectoryA(buffer, sizeof(buffer));
  if (length == 0 || length >= sizeof(buffer)) return std::string();
  return WithoutTrailingBackslash(std::string(buffer, length));
}

bool SystemStartupFiles::ExpandEnvironment(const std::string& text, std::string* out) {
  std::string buffer(kMaxStartupText + 1, '\0');
  const DWORD length = ::ExpandEnvironmentStringsA(text.c_str(), &buffer[0], static_cast<DWORD>(buffer.size()));
  if (length == 0 || length > buffer.size()) return false;
  buffer.resize(length - 1);  // the count includes the terminating zero
  *out = std::move(buffer);
  return true;
}

bool SystemStartupFiles::ListFolder(const std::string& folder, std::vector<FolderEntry>* entries) {
  WIN32_FIND_DATAA found;
  HANDLE search = ::FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  entries->clear();
  do {
    const std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    FolderEntry entry;
    entry.name = name;
    entry.is_directory = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    entry.is_link = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    entries->push_back(std::move(entry));
  } while (entries->size() <= kMaxFolderEntries && ::FindNextFileA(search, &found));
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
  ComRef<IShellLinkA> link;
  ComRef<IPersistFile> file;
  if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, link.out())) ||
      FAILED(link->QueryInterface(IID_IPersistFile, file.out())) ||
      FAILED(file->Load(Wide(path).c_str(), STGM_READ))) {
    return false;
  }
  char buffer[kMaxPathText] = {};
  if (FAILED(link->GetPath(buffer, static_cast<int>(sizeof(buffer)), nullptr, SLGP_RAWPATH))) return false;
  buffer[sizeof(buffer) - 1] = '\0';
  *target = buffer;
  return true;
}

bool SystemStartupFiles::RemoveFile(const std::string& path) {
  if (::DeleteFileA(path.c_str())) return true;
  // A read-only file refuses deletion: clear the attribute and try again,
  // putting it back when the file still cannot be deleted.
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0 ||
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return false;
  }
  if (!::SetFileAttributesA(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY))) return false;
  if (::DeleteFileA(path.c_str())) return true;
  ::SetFileAttributesA(path.c_str(), attributes);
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
  ComRef<IShellLinkA> link;
  ComRef<IPersistFile> file;
  return SUCCEEDED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, link.out())) &&
         SUCCEEDED(link->SetPath(target_path.c_str())) &&
         SUCCEEDED(link->QueryInterface(IID_IPersistFile, file.out())) &&
         SUCCEEDED(file->Save(Wide(shortcut_path).c_str(), TRUE));
}

}  // namespace qx::memcheck
