#include "memcheck/process_sources_win32.h"

#include <windows.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <string_view>

#include "common/port/wide_win32.h"
#include "common/process/process_enumerator.h"
#include "common/process/process_enumerator_win32.h"

namespace qx::memcheck {
namespace {

// A snapshot's path field as UTF-8; empty when it fills the field (it may
// have been cut).
std::string WholeText(const WCHAR (&field)[MAX_PATH]) {
  const size_t n = ::wcsnlen(field, MAX_PATH);
  return n < MAX_PATH - 1 ? port::NarrowPath(std::wstring_view(field, n)) : std::string();
}

// At most this many process ids per pass (a 4096-byte array).
constexpr DWORD kMaxProcessIds = 1024;
constexpr DWORD kOpenForReading = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ;

// Shared by both sources: the open process and the image read.
class OpenProcessHolder {
 public:
  bool Open(DWORD process_id) {
    process_ = ::OpenProcess(kOpenForReading, FALSE, process_id);
    return process_ != nullptr;
  }
  HANDLE handle() const { return process_; }
  // When the open process was created (FILETIME); 0 when unknown.
  uint64_t CreationTime() const {
    FILETIME created, exited, kernel, user;
    if (!::GetProcessTimes(process_, &created, &exited, &kernel, &user)) return 0;
    return (static_cast<uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
  }
  bool Read(uint64_t image_base, uint8_t* buffer) const {
    SIZE_T read = 0;
    return ::ReadProcessMemory(process_, reinterpret_cast<const void*>(static_cast<uintptr_t>(image_base)), buffer,
                               kImageSampleSize, &read) &&
           read == kImageSampleSize;
  }
  void Close() {
    if (process_ != nullptr) ::CloseHandle(process_);
    process_ = nullptr;
  }

 private:
  HANDLE process_ = nullptr;
};

class PsapiProcessSource : public ProcessSource {
 public:
  PsapiProcessSource() : enumerator_(ProcessBackEnd::kPsapi) {}

  bool StartPass() override {
    count_ = 0;
    next_ = 0;
    if (!enumerator_.BindPsapi()) return false;
    DWORD bytes = 0;
    if (!enumerator_.bindings().enum_processes(ids_, sizeof(ids_), &bytes)) return false;
    count_ = bytes / sizeof(DWORD);
    if (count_ > kMaxProcessIds) count_ = kMaxProcessIds;
    return true;
  }

  bool NextProcess(uint32_t* process_id) override {
    if (next_ >= count_) return false;
    current_ = ids_[next_++];
    *process_id = current_;
    return true;
  }

  bool OpenProcess(ProcessModule* module) override {
    if (!process_.Open(current_)) return false;
    const ProcessEnumerator::Bindings& b = enumerator_.bindings();
    HMODULE first = nullptr;
    DWORD needed = 0;
    if (!b.enum_process_modules(process_.handle(), &first, sizeof(first), &needed) || first == nullptr) {
      process_.Close();
      return false;
    }
    // The whole path through the wide functions; the base name is its last
    // part, so the two always agree.
    module->path = FullProcessImageName(b, process_.handle());
    if (module->path.empty()) module->path = ModuleFileName(b, process_.handle(), first);
    module->base_name =
        module->path.empty() ? ModuleBaseName(b, process_.handle(), first) : AfterLastBackslash(module->path);
    // A module handle is the address of the module's image.
    module->image_base = reinterpret_cast<uintptr_t>(first);
    module->creation_time = process_.CreationTime();
    return true;
  }

  bool ReadImage(uint64_t image_base, uint8_t* buffer) override { return process_.Read(image_base, buffer); }
  void CloseProcess() override { process_.Close(); }

 private:
  ProcessEnumerator enumerator_;
  DWORD ids_[kMaxProcessIds] = {};
  DWORD count_ = 0;
  DWORD next_ = 0;
  DWORD current_ = 0;
  OpenProcessHolder process_;
};

class ToolHelpProcessSource : public ProcessSource {
 public:
  ToolHelpProcessSource() : enumerator_(ProcessBackEnd::kToolHelp) {}
  ~ToolHelpProcessSource() override { EndPass(); }

  bool StartPass() override {
    EndPass();
    if (!enumerator_.BindToolHelp()) return false;
    snapshot_ = enumerator_.bindings().create_snapshot(kSnapProcesses, 0);
    if (snapshot_ == INVALID_HANDLE_VALUE) {
      snapshot_ = nullptr;
      return false;
    }
    std::memset(&entry_, 0, sizeof(entry_));
    entry_.dwSize = sizeof(entry_);
    have_entry_ = enumerator_.bindings().process_first(snapshot_, &entry_) != FALSE;
    first_ = true;
    if (!have_entry_) EndPass();
    return have_entry_;
  }

  bool NextProcess(uint32_t* process_id) override {
    if (snapshot_ == nullptr) return false;
    if (!first_) {
      entry_.dwSize = sizeof(entry_);
      have_entry_ = enumerator_.bindings().process_next(snapshot_, &entry_) != FALSE;
    }
    first_ = false;
    if (!have_entry_) return false;
    *process_id = entry_.th32ProcessID;
    return true;
  }

  bool OpenProcess(ProcessModule* module) override {
    // The 95 family lists the executable's full path; the NT family only its
    // file name, so the name is the whole text when it has no folder. A text
    // that fills its field may be cut: the base name then comes from the
    // module list, and the path only from a whole source.
    const size_t listed_length = ::wcsnlen(entry_.szExeFile, MAX_PATH);
    const bool listed_whole = listed_length < MAX_PATH - 1;
    const std::wstring listed(entry_.szExeFile, listed_length);
    const size_t slash = listed.rfind(L'\\');
    const std::wstring base_name = slash != std::wstring::npos ? listed.substr(slash + 1) : listed;
    if (listed_whole) module->base_name = port::Narrow(base_name);
    ModuleEntry32W main_module;
    const bool found = listed_whole && FindModule(entry_.th32ProcessID, base_name, &main_module);
    const bool opened = process_.Open(entry_.th32ProcessID);
    // The whole path: from the open process where the system tells it, else
    // from the module (the full path on both families; a bare file name would
    // be taken relative to this program's current folder), else from the
    // listing; a text that may have been cut is never used.
    if (opened) module->path = FullProcessImageName(enumerator_.bindings(), process_.handle());
    if (module->path.empty() && found) module->path = WholeText(main_module.szExePath);
    if (module->path.empty() && listed_whole && slash != std::wstring::npos) module->path = port::NarrowPath(listed);
    if (!module->path.empty()) module->base_name = AfterLastBackslash(module->path);
    if (!found || !opened) {
      process_.Close();
      return false;
    }
    module->image_base = reinterpret_cast<uintptr_t>(main_module.modBaseAddr);
    module->creation_time = process_.CreationTime();
    return true;
  }

  bool ReadImage(uint64_t image_base, uint8_t* buffer) override { return process_.Read(image_base, buffer); }
  void CloseProcess() override { process_.Close(); }

  void EndPass() override {
    if (snapshot_ != nullptr) ::CloseHandle(snapshot_);
    snapshot_ = nullptr;
  }

 private:
  // The process's module named base_name (case ignored).
  bool FindModule(DWORD process_id, const std::wstring& base_name, ModuleEntry32W* found) {
    if (base_name.empty()) return false;
    const ProcessEnumerator::Bindings& b = enumerator_.bindings();
    HANDLE modules = b.create_snapshot(kSnapModules, process_id);
    if (modules == INVALID_HANDLE_VALUE) return false;
    std::memset(found, 0, sizeof(*found));
    found->dwSize = sizeof(*found);
    bool match = false;
    for (BOOL more = b.module_first(modules, found); more; more = b.module_next(modules, found)) {
      found->szModule[255] = L'\0';
      if (::lstrcmpiW(found->szModule, base_name.c_str()) == 0) {
        match = true;
        break;
      }
    }
    ::CloseHandle(modules);
    return match;
  }

  ProcessEnumerator enumerator_;
  HANDLE snapshot_ = nullptr;
  ProcessEntry32W entry_ = {};
  bool have_entry_ = false;
  bool first_ = true;
  OpenProcessHolder process_;
};

}  // namespace

std::unique_ptr<ProcessSource> MakePsapiProcessSource() { return std::make_unique<PsapiProcessSource>(); }
std::unique_ptr<ProcessSource> MakeToolHelpProcessSource() { return std::make_unique<ToolHelpProcessSource>(); }

std::unique_ptr<ProcessSource> MakeSystemProcessSource() {
  const ProcessEnumerator probe;  // chooses the back end by the platform's version
  if (probe.back_end() == ProcessBackEnd::kToolHelp) return MakeToolHelpProcessSource();
  return MakePsapiProcessSource();
}

}  // namespace qx::memcheck
