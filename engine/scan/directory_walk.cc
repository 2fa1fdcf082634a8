#include "engine/scan/directory_walk.h"

#include "common/port/directory_search.h"
#include "common/port/file_system.h"
#include "engine/scan/archive_scan.h"

namespace qx::engine {

namespace {

constexpr char kSep = port::kPathSeparator;

bool IsSeparator(char c) { return c == kSep || c == '\\'; }

// Joins folder and name; an empty folder part leaves the name alone.
std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder + kSep + name;
}

int32_t WalkFolderOrFile(ScanEnvironment& env, const std::string& given, const ScanCallbacks& callbacks);

// One accepted file: archive scan or identification, then the report.
// Returns false when the callback asked to stop this folder.
bool ScanOneFile(ScanEnvironment& env, const std::string& path, uint64_t size, const ScanCallbacks& callbacks,
                 int32_t* count) {
  PEST_INFORMATION* info = nullptr;
  const bool excluded = env.IsExcluded(path);
  if (!excluded && StartsWithPk(path)) {
    *count += ScanArchive(env, path, path, callbacks);
  } else if (!excluded && static_cast<uint32_t>(size) <= env.LargestFileSize()) {
    info = env.ScanFile(path);
  }
  *count += 1;
  return callbacks.Report(path, info) != 0;
}

int32_t WalkFolderOrFile(ScanEnvironment& env, const std::string& given, const ScanCallbacks& callbacks) {
  env.ReloadExclusions();
  if (!env.Initialized()) return -1;

  std::string path = given;
  if (!path.empty() && IsSeparator(path.back())) path.pop_back();
  if (path.size() > kMaxWalkPath) return 0;

  port::PathAttributes attributes;
  const bool readable = port::GetPathAttributes(path, &attributes);
  port::DirectorySearch search;
  std::string folder;
  if (!readable || attributes.is_directory) {
    folder = path;
    if (!search.OpenFolder(path)) return 0;
  } else {
    const size_t sep = path.find_last_of(kSep == '\\' ? "\\" : "/\\");
    folder = sep == std::string::npos ? std::string() : path.substr(0, sep);
    if (!search.OpenSingle(path)) return 0;
  }

  int32_t count = 0;
  port::DirectoryEntry entry;
  while (search.Next(&entry)) {
    env.WaitWhilePaused();
    if (entry.name == "." || entry.name == "..") continue;
    const std::string full = Join(folder, entry.name);
    if (full.size() > kMaxWalkPath) continue;
    if (entry.is_directory) {
      if (!env.IsExcluded(full)) {
        const int32_t sub = WalkFolderOrFile(env, full, callbacks);
        if (sub > 0) count += sub;
      }
      continue;
    }
    if (!env.AcceptsName(entry.name)) continue;
    if (!ScanOneFile(env, full, entry.size, callbacks, &count)) break;
  }
  return count;
}

}  // namespace

bool StartsWithPk(const std::string& path) {
  port::File file;
  if (!file.Open(path, port::Access::kRead, port::kShareRead | port::kShareWrite, port::Disposition::kOpenExisting)) {
    return false;
  }
  unsigned char head[2] = {0, 0};
  return file.Read(head, 2) == 2 && head[0] == 'P' && head[1] == 'K';
}

int32_t WalkPath(ScanEnvironment& env, const std::string& path, const ScanCallbacks& callbacks) {
  return WalkFolderOrFile(env, path, callbacks);
}

}  // namespace qx::engine
