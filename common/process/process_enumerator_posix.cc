// POSIX back end of the process lister: /proc. The Windows back ends do not
// exist here; binding them fails.
#include <dirent.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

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
      const auto same = [path](const ModuleRecord& m) { return m.path == path; };
      // A line cut by the buffer would give a part of a path: left out.
      if (whole && std::none_of(modules_.begin(), modules_.end(), same)) {
        ModuleRecord record;
        record.handle = static_cast<uint32_t>(start);
        record.path = path;
        record.baseName = record.path.substr(record.path.rfind('/') + 1);
        modules_.push_back(std::move(record));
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
// cannot open. The link is read whole, at any length the system allows.
bool ProcessEnumerator::ListWithProcFs() {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return false;
  while (const dirent* entry = readdir(proc)) {
    uint32_t id = 0;
    if (!ParseProcessId(entry->d_name, &id)) continue;
    char link[32];
    std::snprintf(link, sizeof link, "/proc/%u/exe", id);
    ProcessRecord record;
    std::vector<char> target(PATH_MAX + 1);
    const ssize_t n = readlink(link, target.data(), target.size());
    if (n <= 0 || static_cast<size_t>(n) >= target.size()) continue;  // unreadable, or longer than a path can be
    record.path.assign(target.data(), static_cast<size_t>(n));
    record.baseName = record.path.substr(record.path.rfind('/') + 1);
    record.processId = id;
    processes_.push_back(std::move(record));
  }
  closedir(proc);
  return true;
}

}  // namespace qx
