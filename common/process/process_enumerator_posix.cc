// POSIX back end of the process lister: /proc. The Windows back ends do not
// exist here; binding them fails.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/process/process_enumerator.h"

namespace qx {

struct ProcessEnumerator::Bindings {};

namespace {

// Parses a /proc entry name that is a process id; false for anything else.
bool ParseProcessId(const char* name, uint32_t* id) {
  if (*name < '1' || *name > '9') return false;
  char* end = nullptr;
  const unsigned long value = std::strtoul(name, &end, 10);
  if (*end != '\0' || value > 0xFFFFFFFFul) return false;
  *id = static_cast<uint32_t>(value);
  return true;
}

}  // namespace

ProcessBackEnd ProcessEnumerator::NativeBackEnd() { return ProcessBackEnd::kProcFs; }

ProcessEnumerator::ProcessEnumerator() : ProcessEnumerator(NativeBackEnd()) {}

ProcessEnumerator::ProcessEnumerator(ProcessBackEnd back_end)
    : back_end_(back_end), bindings_(std::make_unique<Bindings>()) {}

ProcessEnumerator::~ProcessEnumerator() = default;

bool ProcessEnumerator::BindPsapi() { return false; }
bool ProcessEnumerator::BindToolHelp() { return false; }
bool ProcessEnumerator::ListWithPsapi() { return false; }
bool ProcessEnumerator::ListWithToolHelp() { return false; }

// Processes whose executable link cannot be read (kernel threads, other
// users' processes, zombies) are left out, as PSAPI leaves out processes it
// cannot open. A path longer than 511 characters is cut to 511.
bool ProcessEnumerator::ListWithProcFs() {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return false;
  while (const dirent* entry = readdir(proc)) {
    uint32_t id = 0;
    if (!ParseProcessId(entry->d_name, &id)) continue;
    char link[32];
    std::snprintf(link, sizeof link, "/proc/%u/exe", id);
    ProcessRecord record;
    std::memset(&record, 0, sizeof record);
    const ssize_t n = readlink(link, record.path, sizeof record.path - 1);
    if (n <= 0) continue;
    record.path[n] = '\0';
    const char* slash = std::strrchr(record.path, '/');
    const char* base = slash != nullptr ? slash + 1 : record.path;
    // File names have at most 255 bytes on the usual file systems; cut any
    // longer one to fit.
    const size_t base_length = std::min(std::strlen(base), sizeof record.baseName - 1);
    std::memcpy(record.baseName, base, base_length);
    record.processId = id;
    processes_.push_back(record);
  }
  closedir(proc);
  return true;
}

}  // namespace qx
