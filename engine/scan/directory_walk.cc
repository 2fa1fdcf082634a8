#include "engine/scan/directory_walk.h"

#include "common/port/directory_search.h"
#include "common/port/file_system.h"
#include "engine/scan/archive_scan.h"
#include "engine/scan/identity_prefix.h"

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

// One accepted file that is not excluded: archive scan or identification.
// One open serves both the "PK" test and the identification: the one the
// identification needs (read sharing only), reading the prefix at once.
// Only when that open fails is the file opened again as the "PK" test alone
// opens it (read and write sharing): held open for writing elsewhere it
// cannot be identified, but it may still be an archive.
//
// The size that decides whether the file is identified is the listing's;
// a listing without sizes leaves it to the open's (or, when that fails, to
// the path's attributes), which is the same size taken a moment later.
PEST_INFORMATION* ScanAcceptedFile(ScanEnvironment& env, const std::string& path, const port::DirectoryEntry& entry,
                                   const ScanCallbacks& callbacks, int32_t* count) {
  port::File file;
  if (!file.Open(path, port::Access::kRead, port::kShareRead, port::Disposition::kOpenExisting)) {
    if (StartsWithPk(path)) {
      *count += ScanArchive(env, path, path, callbacks);
      return nullptr;
    }
    uint64_t listed = entry.size;
    if (!entry.size_known) {
      port::PathAttributes attributes;
      if (!port::GetPathAttributes(path, &attributes)) return nullptr;  // gone: nothing to identify
      listed = attributes.size;
    }
    return static_cast<uint32_t>(listed) <= env.LargestFileSize() ? env.ScanFile(path) : nullptr;
  }
  uint64_t size = 0;
  const bool size_read = file.SizeAtOpen(&size);
  const bool sized = size_read && IdentifiableSize(size);
  const bool identify = (entry.size_known || size_read) &&
                        static_cast<uint32_t>(entry.size_known ? entry.size : size) <= env.LargestFileSize();
  uint8_t prefix[kIdentityPrefix] = {};
  // Two bytes decide the "PK" test; the prefix is read only when it will be
  // identified.
  const size_t wanted = identify && sized ? PrefixLength(size) : 2;
  const size_t got = ReadPrefix(file, prefix, wanted);
  file.Close();
  if (got >= 2 && prefix[0] == 'P' && prefix[1] == 'K') {
    *count += ScanArchive(env, path, path, callbacks);
    return nullptr;
  }
  return identify && sized ? env.ScanOpenedFile(path, size, prefix) : nullptr;
}

// One accepted file: archive scan or identification, then the report.
// Returns false when the callback asked to stop this folder.
bool ScanOneFile(ScanEnvironment& env, const std::string& path, const port::DirectoryEntry& entry,
                 const ScanCallbacks& callbacks, int32_t* count) {
  PEST_INFORMATION* info = nullptr;
  if (!env.IsExcluded(path)) info = ScanAcceptedFile(env, path, entry, callbacks, count);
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
    if (!search.OpenFolder(path, port::ListedSizes::kOnDemand)) return 0;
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
    if (!ScanOneFile(env, full, entry, callbacks, &count)) break;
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
