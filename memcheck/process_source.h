// ProcessSource: how a watch pass finds the running processes and the main
// module of each. The platform shells implement it (an NT-family source
// over the process-status functions, a 95-family source over snapshots);
// tests and benchmarks serve fixed tables.
//
// A pass calls StartPass, then for each process NextProcess and OpenProcess,
// and ReadImage and CloseProcess while a process is open, then EndPass:
//
//   if (!source.StartPass()) -> the pass fails
//   while (entries < limit && source.NextProcess(&id)) {
//     opened = source.OpenProcess(&module);
//     if (opened) { ... source.ReadImage(module.image_base, buffer) ...; source.CloseProcess(); }
//   }
//   source.EndPass();
//
// Threading: a source belongs to the watch thread.
#pragma once

#include <cstdint>
#include <string>

#include "memcheck/process_table.h"

namespace qx::memcheck {

// The main module of a process as far as the source could learn it. Texts
// are UTF-8 and whole, as the system's wide functions give them (a path is
// never cut: a source that cannot learn the whole path leaves it empty);
// empty when unknown.
struct ProcessModule {
  std::string base_name;
  std::string path;
  uint64_t image_base = 0;  // where the module's image starts in the process
  // When the process was created, in the platform's units (Windows:
  // FILETIME; POSIX: clock ticks since boot, /proc/<pid>/stat field 22);
  // 0 when unknown. Only compared for equality.
  uint64_t creation_time = 0;
};

class ProcessSource {
 public:
  virtual ~ProcessSource() = default;

  // Binds the platform's functions and lists the processes of this pass.
  // False when listing is unavailable; the pass then fails and nothing else
  // is called.
  virtual bool StartPass() = 0;

  // Moves to the next listed process and gives its id; false past the last.
  virtual bool NextProcess(uint32_t* process_id) = 0;

  // Looks at the current process: fills *module with what is known of its
  // main module (the NT-family source: names only when the process could be
  // opened; the 95-family source: path and base name from the listing in any
  // case) and its creation time when the process could be opened. True when the process is open for reading its memory and its
  // main module's image base is known; CloseProcess must follow then.
  virtual bool OpenProcess(ProcessModule* module) = 0;

  // Reads kImageSampleSize bytes of the open process's memory at
  // image_base into buffer. False when the read fails (buffer contents are
  // then unspecified).
  virtual bool ReadImage(uint64_t image_base, uint8_t* buffer) = 0;

  // Closes the process opened by OpenProcess.
  virtual void CloseProcess() = 0;

  // Ends the pass (releases the listing).
  virtual void EndPass() {}
};

}  // namespace qx::memcheck
