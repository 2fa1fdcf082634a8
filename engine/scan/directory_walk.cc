#include "engine/scan/directory_walk.h"

#include <memory>
#include <utility>
#include <vector>

#include "common/port/directory_search.h"
#include "common/port/file_system.h"
#include "engine/scan/archive_scan.h"
#include "engine/scan/identity_prefix.h"

namespace qx::engine {

namespace {

constexpr char kSep = port::kPathSeparator;

// Windows takes "/" as well as "\\" between folders; the walk has always
// taken "\\" on POSIX too.
bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Joins folder and name; an empty folder part leaves the name alone.
std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder + kSep + name;
}

// An event about one object on disk. Built here rather than through
// EmitScanEvent, which makes a list of names: the walk sends one per file.
void Emit(ScanEnvironment& env, int32_t kind, int32_t reason, const std::string& path, int32_t user,
          const char* detail = nullptr) {
  const char* chain[1] = {path.c_str()};
  QX_SCAN_EVENT event{};
  event.kind = kind;
  event.reason = reason;
  event.user = user;
  event.chainLength = 1;
  event.chain = chain;
  event.detail = detail;
  env.ScanEvent(event);
}

void NotScanned(ScanEnvironment& env, int32_t reason, const std::string& path, const ScanCallbacks& callbacks,
                const char* detail = nullptr) {
  Emit(env, QX_EVENT_NOT_SCANNED, reason, path, callbacks.user, detail);
}

// Tells why a file could not be opened: not a regular file, or unreadable.
void OpenFailed(ScanEnvironment& env, const std::string& path, port::OpenError error,
                const ScanCallbacks& callbacks) {
  switch (error) {
    case port::OpenError::kNotRegular: NotScanned(env, QX_REASON_SPECIAL_FILE, path, callbacks); break;
    case port::OpenError::kNotFound:
      NotScanned(env, QX_REASON_UNREADABLE_FILE, path, callbacks, "gone before it could be opened");
      break;
    default: NotScanned(env, QX_REASON_UNREADABLE_FILE, path, callbacks, "cannot be opened"); break;
  }
}

// The size pre-filter of files on disk. A file of 4 GiB or more, whose size
// no 32-bit field can carry, is identified by its first bytes whatever the
// largest signature size: its lower 32 bits mean nothing.
bool WorthIdentifying(ScanEnvironment& env, uint64_t size) {
  return (size >> 32) != 0 || size <= env.LargestFileSize();
}

// A file whose open with read sharing only failed for a reason other than
// its type or its absence: on Windows most often another program holding
// it open for writing. It is opened again as the "PK" test alone opens it
// (read and write sharing): it cannot be identified, but it may still be an
// archive; anything else goes to the whole identification, which gives the
// answer for such a file.
PEST_INFORMATION* ScanHeldFile(ScanEnvironment& env, const std::string& path, const port::DirectoryEntry& entry,
                               const ScanCallbacks& callbacks, int32_t* count) {
  port::File file;
  port::OpenError error;
  if (!file.Open(path, port::Access::kRead, port::kShareRead | port::kShareWrite, port::Disposition::kOpenExisting,
                 &error)) {
    OpenFailed(env, path, error, callbacks);
    return nullptr;
  }
  uint8_t head[2] = {0, 0};
  bool read_failed = false;
  const size_t got = ReadPrefix(file, head, 2, &read_failed);
  uint64_t size = entry.size;
  const bool sized = entry.size_known || file.SizeAtOpen(&size);
  file.Close();
  if (read_failed) {
    NotScanned(env, QX_REASON_UNREADABLE_FILE, path, callbacks, "read error");
    return nullptr;
  }
  if (got == 2 && head[0] == 'P' && head[1] == 'K') {
    *count += ScanArchive(env, path, path, callbacks);
    return nullptr;
  }
  return sized && WorthIdentifying(env, size) ? env.ScanFile(path) : nullptr;
}

// One accepted regular file that is not excluded: archive scan or
// identification. One open serves both the "PK" test and the
// identification: the one the identification needs (read sharing only),
// reading the prefix at once.
//
// The size that decides whether the file is identified is the listing's;
// a listing without sizes leaves it to the open's, which is the same size
// taken a moment later.
PEST_INFORMATION* ScanAcceptedFile(ScanEnvironment& env, const std::string& path, const port::DirectoryEntry& entry,
                                   const ScanCallbacks& callbacks, int32_t* count) {
  port::File file;
  port::OpenError error;
  if (!file.Open(path, port::Access::kRead, port::kShareRead, port::Disposition::kOpenExisting, &error)) {
    if (error == port::OpenError::kOther) return ScanHeldFile(env, path, entry, callbacks, count);
    OpenFailed(env, path, error, callbacks);
    return nullptr;
  }
  uint64_t size = 0;
  const bool size_read = file.SizeAtOpen(&size);
  const bool sized = size_read && size != 0;
  const bool identify = (entry.size_known || size_read) && WorthIdentifying(env, entry.size_known ? entry.size : size);
  uint8_t prefix[kIdentityPrefix] = {};
  // Two bytes decide the "PK" test; the prefix is read only when it will be
  // identified.
  const size_t wanted = identify && sized ? PrefixLength(size) : 2;
  bool read_failed = false;
  const size_t got = ReadPrefix(file, prefix, wanted, &read_failed);
  file.Close();
  if (read_failed) {
    NotScanned(env, QX_REASON_UNREADABLE_FILE, path, callbacks, "read error");
    return nullptr;
  }
  if (got >= 2 && prefix[0] == 'P' && prefix[1] == 'K') {
    *count += ScanArchive(env, path, path, callbacks);
    return nullptr;
  }
  return identify && sized ? env.ScanOpenedFile(path, size, prefix) : nullptr;
}

// One accepted file: archive scan or identification, then the report.
// Excluded and special files are reported unidentified, each with its event.
// Returns false when the callback asked to stop this folder.
bool ScanOneFile(ScanEnvironment& env, const std::string& path, const port::DirectoryEntry& entry,
                 const ScanCallbacks& callbacks, int32_t* count) {
  PEST_INFORMATION* info = nullptr;
  if (env.IsExcluded(path)) {
    Emit(env, QX_EVENT_EXCLUDED, 0, path, callbacks.user);
  } else if (entry.is_special) {
    NotScanned(env, QX_REASON_SPECIAL_FILE, path, callbacks);
  } else {
    info = ScanAcceptedFile(env, path, entry, callbacks, count);
  }
  *count += 1;
  Emit(env, QX_EVENT_OBJECT, 0, path, callbacks.user);
  return callbacks.Report(path, info) != 0;
}

// A folder whose listing has been read whole. Its handle stays open while
// its entries are visited: its subfolders are opened through it, never
// through a link, so the walk stays inside the tree even when a folder is
// swapped for a link meanwhile. One handle per folder level is open.
struct ListedFolder {
  std::string folder;  // the folder part that entry names are joined to
  std::unique_ptr<port::DirectorySearch> search;  // null for a single file's folder
  std::vector<port::DirectoryEntry> entries;
  size_t next = 0;
};

// Reads the whole listing of folder into *listed: the folder at its path
// (parent null), or the subfolder `name` of parent. False when there is
// nothing to visit: the folder is gone (silently), is now a link (an event)
// or cannot be listed (an event). A listing that fails part-way keeps what
// was read, with an event.
bool ReadListing(ScanEnvironment& env, const std::string& folder, const ListedFolder* parent, const std::string& name,
                 const ScanCallbacks& callbacks, ListedFolder* listed) {
  listed->search.reset(new port::DirectorySearch);
  port::DirectorySearch& search = *listed->search;
  const bool open = parent == nullptr || parent->search == nullptr
                        ? search.OpenFolder(folder, port::ListedSizes::kOnDemand)
                        : search.OpenChildFolder(*parent->search, name, port::ListedSizes::kOnDemand);
  if (!open) {
    if (search.status() == port::SearchStatus::kFailed) {
      NotScanned(env, QX_REASON_UNREADABLE_FOLDER, folder, callbacks, "cannot be listed");
    } else if (search.status() == port::SearchStatus::kLink) {
      NotScanned(env, QX_REASON_LINK_NOT_FOLLOWED, folder, callbacks, "became a link while the walk went on");
    }
    return false;
  }
  listed->folder = folder;
  port::DirectoryEntry entry;
  while (search.Next(&entry)) {
    if (entry.name == "." || entry.name == "..") continue;
    listed->entries.push_back(std::move(entry));
  }
  if (search.status() == port::SearchStatus::kFailed) {
    NotScanned(env, QX_REASON_UNREADABLE_FOLDER, folder, callbacks, "listing failed part-way");
  }
  return true;
}

// The one file named by path, as a listing of one entry in its folder.
bool ReadSingle(const std::string& path, ListedFolder* listed) {
  const size_t sep = path.find_last_of("/\\");
  listed->folder = sep == std::string::npos ? std::string() : path.substr(0, sep);
  port::DirectorySearch search;
  if (!search.OpenSingle(path)) return false;
  port::DirectoryEntry entry;
  while (search.Next(&entry)) listed->entries.push_back(std::move(entry));
  return true;
}

int32_t WalkFolderOrFile(ScanEnvironment& env, const std::string& given, const ScanCallbacks& callbacks) {
  env.ReloadExclusions();
  if (!env.Initialized()) return -1;

  std::string path = given;
  if (!path.empty() && IsSeparator(path.back())) path.pop_back();
  if (path.size() > kMaxWalkPath) {
    NotScanned(env, QX_REASON_PATH_TOO_LONG, path, callbacks);
    return 0;
  }

  // Folders waiting to be visited, the innermost last. A folder is visited
  // entry by entry in listing order; a subfolder is listed and visited when
  // its entry comes, before the entries after it.
  std::vector<ListedFolder> pending(1);
  port::PathAttributes attributes;
  const bool readable = port::GetPathAttributes(path, &attributes);
  const bool listed = !readable || attributes.is_directory
                          ? ReadListing(env, path, nullptr, std::string(), callbacks, &pending.back())
                          : ReadSingle(path, &pending.back());
  if (!listed) return 0;

  // Ends the innermost folder and takes its parent's handle back through
  // it. A parent that is not where it was (the folder just finished was
  // moved meanwhile) is not visited further, and told.
  auto finish_folder = [&]() {
    ListedFolder done = std::move(pending.back());
    pending.pop_back();
    if (pending.empty()) return;
    ListedFolder& parent = pending.back();
    if (parent.search != nullptr && done.search != nullptr && !parent.search->Resume(*done.search) &&
        parent.next < parent.entries.size()) {
      NotScanned(env, QX_REASON_UNREADABLE_FOLDER, parent.folder, callbacks,
                 "moved while the walk was below it; the rest of it was not visited");
      parent.next = parent.entries.size();
    }
  };

  int32_t count = 0;
  while (!pending.empty()) {
    ListedFolder& current = pending.back();
    if (current.next == current.entries.size()) {
      finish_folder();
      continue;
    }
    const port::DirectoryEntry& entry = current.entries[current.next++];
    env.WaitWhilePaused();
    const std::string full = Join(current.folder, entry.name);
    if (entry.is_folder_link) {
      if (env.IsExcluded(full)) {
        Emit(env, QX_EVENT_EXCLUDED, 0, full, callbacks.user);
      } else {
        NotScanned(env, QX_REASON_LINK_NOT_FOLLOWED, full, callbacks, "a link or junction to a folder");
      }
      continue;
    }
    if (entry.is_directory) {
      if (full.size() > kMaxWalkPath) {
        NotScanned(env, QX_REASON_PATH_TOO_LONG, full, callbacks);
      } else if (env.IsExcluded(full)) {
        Emit(env, QX_EVENT_EXCLUDED, 0, full, callbacks.user);
      } else {
        // Each folder visited starts from the exclusion list as it is now.
        env.ReloadExclusions();
        ListedFolder sub;
        if (env.Initialized() && ReadListing(env, full, &current, entry.name, callbacks, &sub)) {
          // One folder handle open however deep the walk goes (natively).
          if (current.search != nullptr) current.search->Suspend();
          pending.push_back(std::move(sub));
        }
      }
      continue;
    }
    if (!env.AcceptsName(entry.name)) continue;
    if (full.size() > kMaxWalkPath) {
      NotScanned(env, QX_REASON_PATH_TOO_LONG, full, callbacks);
      continue;
    }
    // A stop asked by the callback ends this folder only.
    if (!ScanOneFile(env, full, entry, callbacks, &count)) finish_folder();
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
