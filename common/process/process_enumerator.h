// The process lister shared by the engine, the memory scanner and the
// keylogger detector: lists the running processes as a flat array of
// ProcessRecord through one of the platform's back ends, bound at run time.
//
// Windows: PSAPI on the NT family, Tool Help on the Windows 95 family (or
// when the version cannot be read); the back end's library is loaded by name
// and its functions resolved before every listing, and never released.
// Other systems: the /proc file system; the Windows bindings report failure.
//
// Threading: an enumerator has no lock; each belongs to the thread using it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qx {

// One running process. Texts are UTF-8 and whole, as the system's wide
// functions give them (Windows) or as the system names the file (POSIX): a
// path is never cut; a back end that cannot learn a process's whole path
// gives an empty path rather than a part of it.
struct ProcessRecord {
  std::string path;      // the executable's full path; empty when unknown
  std::string baseName;  // the executable's file name, without its folder
  uint32_t processId = 0;
};

// One module loaded in a process; texts as in ProcessRecord.
struct ModuleRecord {
  uint32_t handle = 0;   // the module handle (its load address, cut to 32 bits in a 64-bit build)
  std::string path;      // the module file's full path; empty when unknown
  std::string baseName;  // the module's file name
};

enum class ProcessBackEnd {
  kPsapi,     // Windows NT family: EnumProcesses and the first module of each
  kToolHelp,  // Windows 95 family: a process snapshot
  kProcFs,    // POSIX: /proc/<pid>/exe
};

class ProcessEnumerator {
 public:
  // The platform's bound functions. Defined per platform: the Windows
  // definition (process_enumerator_win32.h) is public so that the programs
  // which walk modules themselves can reuse the binding.
  struct Bindings;

  // Chooses the back end for this platform and binds it; a failed binding
  // is not reported here but makes every later listing fail.
  ProcessEnumerator();
  // Uses `back_end` whatever the platform version says (for tests). A back
  // end the platform does not have binds nothing and cannot list.
  explicit ProcessEnumerator(ProcessBackEnd back_end);
  ~ProcessEnumerator();
  ProcessEnumerator(const ProcessEnumerator&) = delete;
  ProcessEnumerator& operator=(const ProcessEnumerator&) = delete;

  // Replaces the list with the processes running now, in the order the
  // back end delivers them. Returns false, with an empty list, when the back
  // end cannot be bound or the system refuses the listing. Processes the
  // caller may not inspect are left out rather than failing the listing.
  bool ListProcesses();

  // Lists the processes anew and hands out the first record as NextProcess
  // does. False when the listing fails or no process was listed.
  bool FirstProcess(ProcessRecord* record);
  // Copies the record under the cursor into *record and advances. False,
  // leaving *record untouched, past the end of the list.
  bool NextProcess(ProcessRecord* record);

  // Replaces the module list with the modules loaded in process_id now, in
  // the order the back end delivers them (PSAPI: at most 4096 modules). False,
  // with an empty list, when
  // the back end cannot be bound or the process cannot be inspected.
  bool ListModules(uint32_t process_id);
  // Hands out the first module of the list (without listing anew) and moves
  // the cursor past it; false when the list is empty.
  bool FirstModule(ModuleRecord* record);
  // Copies the module under the cursor and advances; false past the end.
  bool NextModule(ModuleRecord* record);
  const std::vector<ModuleRecord>& modules() const { return modules_; }

  // Loads "PSAPI.DLL" and resolves EnumProcesses, EnumProcessModules,
  // GetModuleFileNameExW and GetModuleBaseNameW, in that order. True when all
  // were found. Also binds QueryFullProcessImageNameW where the system has
  // it (not required). Always false outside Windows.
  bool BindPsapi();
  // Loads "KERNEL32.DLL" and resolves CreateToolhelp32Snapshot,
  // Process32FirstW, Process32NextW, Module32FirstW and Module32NextW, in that
  // order. True when all were found. Also binds QueryFullProcessImageNameW
  // where the system has it. Always false outside Windows.
  bool BindToolHelp();

  ProcessBackEnd back_end() const { return back_end_; }
  const std::vector<ProcessRecord>& processes() const { return processes_; }
  const Bindings& bindings() const { return *bindings_; }

 private:
  // The back end chosen when none is forced.
  static ProcessBackEnd NativeBackEnd();
  bool ListWithPsapi();
  bool ListWithToolHelp();
  bool ListWithProcFs();
  bool ListModulesWithPsapi(uint32_t process_id);
  bool ListModulesWithToolHelp(uint32_t process_id);
  bool ListModulesWithProcFs(uint32_t process_id);

  ProcessBackEnd back_end_;
  std::unique_ptr<Bindings> bindings_;
  std::vector<ProcessRecord> processes_;
  size_t cursor_ = 0;
  std::vector<ModuleRecord> modules_;
  size_t module_cursor_ = 0;
};

}  // namespace qx
