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
bool ProcessEnumerator::ListModulesWithPsapi(uint32_t) { return false; }
bool ProcessEnumerator::ListModulesWithToolHelp(uint32_t) { return false; }

// The modules of a process here are its file-backed mappings: each path once,
// in address order, its handle the low 32 bits of its first mapping's start.
// Paths longer than 511 characters are cut.
bool ProcessEnumerator::ListModulesWithProcFs(uint32_t process_id) {
  char maps_path[40];
  std::snprintf(maps_path, sizeof maps_path, "/proc/%u/maps", process_id);
  FILE* maps = std::fopen(maps_path, "r");
  if (maps == nullptr) return false;
  char line[4096 + 128];
  while (std::fgets(line, sizeof line, maps) != nullptr) {
    const size_t length = std::strcspn(line, "\n");
    const bool whole = line[length] == '\n';
    line[length] = '\0';
    const char* path = std::strchr(line, '/');
    if (path != nullptr && std::strchr(line, ' ') < path) {
      unsigned long long start = std::strtoull(line, nullptr, 16);
      const auto same = [path](const ModuleRecord& m) { return std::strncmp(m.path, path, sizeof m.path - 1) == 0; };
      if (std::none_of(modules_.begin(), modules_.end(), same)) {
        ModuleRecord record;
        std::memset(&record, 0, sizeof record);
        record.handle = static_cast<uint32_t>(start);
        std::strncpy(record.path, path, sizeof record.path - 1);
        const char* slash = std::strrchr(record.path, '/');
        std::strncpy(record.baseName, slash + 1, sizeof record.baseName - 1);
        modules_.push_back(record);
      }
    }
    // Skip the rest of an over-long line.
    while (!whole) {
      const int c = std::fgetc(maps);
      if (c == EOF || c == '\n') break;
    }
  }
  std::fclose(maps);
  return true;
}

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
