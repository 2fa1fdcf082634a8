#include "memcheck/process_sources_win32.h"

#include <windows.h>

#include <cstring>
#include <string>

#include "common/process/process_enumerator.h"
#include "common/process/process_enumerator_win32.h"

namespace qx::memcheck {
namespace {

// At most this many process ids per pass (a 4096-byte array).
constexpr DWORD kMaxProcessIds = 1024;
constexpr DWORD kOpenForReading = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ;

// Copies text (cut to the field) into field and converts it to the OEM code
// page in place.
void CopyAsOem(const char* text, char (&field)[kModuleTextSize]) {
  const size_t n = ::strnlen(text, kModuleTextSize - 1);
  std::memcpy(field, text, n);
  field[n] = '\0';
  ::CharToOemA(field, field);
}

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
    char name[kModuleTextSize] = {};
    if (b.get_module_base_name(process_.handle(), first, name, kModuleTextSize - 1) > 0) {
      CopyAsOem(name, module->base_name);
    }
    char path[kModuleTextSize] = {};
    if (b.get_module_file_name_ex(process_.handle(), first, path, kModuleTextSize - 1) > 0) {
      CopyAsOem(path, module->path);
    }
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
    // file name, so the name is the whole text when it has no folder. The
    // base name comes from the whole path, so a path cut to the field still
    // gives the right name.
    const char* listed = entry_.szExeFile;
    const char* slash = std::strrchr(listed, '\\');
    const char* base_name = slash != nullptr ? slash + 1 : listed;
    CopyAsOem(base_name, module->base_name);
    ModuleEntry32A main_module;
    if (!FindModule(entry_.th32ProcessID, base_name, &main_module)) {
      if (slash != nullptr) CopyAsOem(listed, module->path);
      return false;
    }
    // The module's own path is the full path on both families; a bare file
    // name would be taken relative to this program's current folder.
    CopyAsOem(main_module.szExePath, module->path);
    if (!process_.Open(entry_.th32ProcessID)) return false;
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
  bool FindModule(DWORD process_id, const char* base_name, ModuleEntry32A* found) {
    if (base_name[0] == '\0') return false;
    const ProcessEnumerator::Bindings& b = enumerator_.bindings();
    HANDLE modules = b.create_snapshot(kSnapModules, process_id);
    if (modules == INVALID_HANDLE_VALUE) return false;
    std::memset(found, 0, sizeof(*found));
    found->dwSize = sizeof(*found);
    bool match = false;
    for (BOOL more = b.module_first(modules, found); more; more = b.module_next(modules, found)) {
      if (::lstrcmpiA(found->szModule, base_name) == 0) {
        match = true;
        break;
      }
    }
    ::CloseHandle(modules);
    return match;
  }

  ProcessEnumerator enumerator_;
  HANDLE snapshot_ = nullptr;
  ProcessEntry32A entry_ = {};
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
