// POSIX side of the settings port: a text file in the format of
// registry_text.h. Readers parse the whole file when it is not the one they
// parsed last (see StoreCache); the engine reads a few values at every folder
// of a scan. Writers run read-modify-write under an in-process mutex and an
// advisory lock on the file's folder (flock), and replace the file atomically
// (temporary file + rename), so readers in other processes see either the old
// or the new file, never a torn one.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <time.h>

#include <cstdlib>
#include <functional>
#include <mutex>

#include "common/port/registry.h"
#include "common/port/registry_text.h"

namespace qx::port {
namespace {

constexpr char kMachineRoot[] = "HKEY_LOCAL_MACHINE\\";

std::mutex& StoreMutex() {
  static std::mutex mutex;
  return mutex;
}

std::string StorePath() {
  if (const char* file = std::getenv("QX_REGISTRY_FILE"); file != nullptr && file[0] != '\0') return file;
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] != '\0') {
    return std::string(config) + "/quellix/registry";
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    return std::string(home) + "/.config/quellix/registry";
  }
  return "";
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// mkdir -p; true when the folder exists afterwards.
bool MakeFolders(const std::string& folder) {
  struct stat st;
  if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  const std::string parent = FolderOf(folder);
  if (parent != folder && !MakeFolders(parent)) return false;
  return ::mkdir(folder.c_str(), 0755) == 0 || errno == EEXIST;
}

// Appends the rest of the open file to *text; false on a read error.
bool ReadAll(int fd, std::string* text) {
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof(chunk));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n == 0;
    text->append(chunk, static_cast<size_t>(n));
  }
}

// A missing file is an empty store; false only when it exists but cannot be
// read.
bool Load(const std::string& path, RegistryDocument* doc) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) return false;
    *doc = RegistryDocument();
    return true;
  }
  std::string text;
  const bool ok = ReadAll(fd, &text);
  ::close(fd);
  if (ok) *doc = RegistryDocument::Parse(text);
  return ok;
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(put);
  }
  return true;
}

bool Save(const std::string& path, const RegistryDocument& doc) {
  const std::string temp = path + ".tmp." + std::to_string(::getpid());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool written = WriteAll(fd, doc.Serialize()) && ::fsync(fd) == 0;
  if (::close(fd) != 0 || !written || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

// Runs a read-modify-write of the store. `change` returns false to leave the
// file as it is (and the whole call then reports false).
bool Update(const std::function<bool(RegistryDocument*)>& change) {
  std::lock_guard<std::mutex> lock(StoreMutex());
  const std::string path = StorePath();
  if (path.empty()) return false;
  const std::string folder = FolderOf(path);
  if (!MakeFolders(folder)) return false;
  const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd < 0) return false;
  bool ok = ::flock(folder_fd, LOCK_EX) == 0;
  RegistryDocument doc;
  ok = ok && Load(path, &doc) && change(&doc) && Save(path, doc);
  ::close(folder_fd);  // releases the lock
  return ok;
}

// The last store parsed for reading, kept while the file is provably the
// same: same device, inode, size, modification and change time. That proof
// holds only for a file whose change time was already more than kSettledNs
// in the past when it was read: any later write, in place or by a rename over it (even
// one that reuses the inode and keeps the size), gives the file a change
// time of its own moment, which then differs from the kept one however
// coarse the file system's clock is. A file changed more recently is parsed
// at every read, as before. Guarded by StoreMutex.
class StoreCache {
 public:
  // The document at path (an empty one when there is no file), or null when
  // the file exists but cannot be read. Valid until the next call.
  const RegistryDocument* Load(const std::string& path) {
    struct stat now_at_path;
    if (::stat(path.c_str(), &now_at_path) != 0) return Missing();
    if (valid_ && path == path_ && SameFile(now_at_path, identity_)) return &doc_;
    valid_ = false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Missing();
    struct stat read_from;
    std::string text;
    const bool ok = ::fstat(fd, &read_from) == 0 && ReadAll(fd, &text);
    ::close(fd);
    if (!ok) return nullptr;
    doc_ = RegistryDocument::Parse(text);
    if (Settled(read_from)) {
      path_ = path;
      identity_ = read_from;
      valid_ = true;
    }
    return &doc_;
  }

 private:
  static constexpr long long kSettledNs = 2'000'000'000;

  const RegistryDocument* Missing() {
    if (errno != ENOENT) return nullptr;
    empty_ = RegistryDocument();
    return &empty_;
  }
  static long long Ns(const timespec& t) { return static_cast<long long>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }
  static bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           Ns(a.st_mtim) == Ns(b.st_mtim) && Ns(a.st_ctim) == Ns(b.st_ctim);
  }
  static bool Settled(const struct stat& st) {
    timespec now;
    return ::clock_gettime(CLOCK_REALTIME, &now) == 0 && Ns(st.st_ctim) + kSettledNs < Ns(now) &&
           Ns(st.st_mtim) + kSettledNs < Ns(now);
  }

  bool valid_ = false;
  std::string path_;
  struct stat identity_ {};
  RegistryDocument doc_;
  RegistryDocument empty_;
};

const RegistryDocument* LoadForReading(const std::string& path) {
  static StoreCache cache;
  return cache.Load(path);
}

// The value, when it is there; *key_found (when given) tells whether its key
// is, from the same reading.
bool Read(const std::string& key, const std::string& value, RegistryValue* out, bool* key_found = nullptr) {
  std::lock_guard<std::mutex> lock(StoreMutex());
  const std::string path = StorePath();
  const RegistryDocument* doc = path.empty() ? nullptr : LoadForReading(path);
  const RegistryKey* k = doc != nullptr ? doc->FindKey(kMachineRoot + key) : nullptr;
  if (key_found != nullptr) *key_found = k != nullptr;
  const RegistryValue* v = k != nullptr ? RegistryDocument::FindValue(*k, value) : nullptr;
  if (v == nullptr) return false;
  *out = *v;
  return true;
}

bool SetValue(const std::string& key, const std::string& value, const std::string& type,
              const std::string& encoded) {
  return Update([&](RegistryDocument* doc) {
    RegistryDocument::SetValue(doc->FindOrCreateKey(kMachineRoot + key), value, type, encoded);
    return true;
  });
}

std::string FullPath(RegistryRoot root, const std::string& key) {
  return std::string(RegistryRootName(root)) + "\\" + key;
}

// A copy of the key, or false when it does not exist (or the store cannot
// be read).
bool LoadKey(const std::string& full_path, RegistryKey* out) {
  std::lock_guard<std::mutex> lock(StoreMutex());
  const std::string path = StorePath();
  const RegistryDocument* doc = path.empty() ? nullptr : LoadForReading(path);
  if (doc == nullptr) return false;
  const RegistryKey* key = doc->FindKey(full_path);
  if (key == nullptr) return false;
  *out = *key;
  return true;
}

RegistryType TypeOf(const std::string& stored) {
  if (stored == kStringType) return RegistryType::kString;
  if (stored == kExpandStringType) return RegistryType::kExpandString;
  if (stored == kBinaryType) return RegistryType::kBinary;
  return RegistryType::kOther;
}

// The value's data as the Win32 side would return it; false when stored
// data is malformed.
bool DecodeData(const RegistryValue& stored, RegistryType type, std::string* out) {
  if (type == RegistryType::kString || type == RegistryType::kExpandString) {
    if (!UnescapeText(stored.encoded, out)) return false;
    const size_t zero = out->find('\0');
    if (zero != std::string::npos) out->resize(zero);
    return true;
  }
  if (type == RegistryType::kBinary) {
    std::vector<uint8_t> bytes;
    if (!DecodeHex(stored.encoded, &bytes)) return false;
    out->assign(bytes.begin(), bytes.end());
    return true;
  }
  *out = stored.encoded;
  return true;
}

}  // namespace

const char* RegistryRootName(RegistryRoot root) {
  switch (root) {
    case RegistryRoot::kClassesRoot:
      return "HKEY_CLASSES_ROOT";
    case RegistryRoot::kCurrentUser:
      return "HKEY_CURRENT_USER";
    case RegistryRoot::kLocalMachine:
      break;
  }
  return "HKEY_LOCAL_MACHINE";
}

std::vector<RegistryView> SystemRegistryViews() { return {RegistryView::kDefault}; }

// The text store has one view: every view names it.
bool VisitRegistryValues(RegistryRoot root, const std::string& key, size_t max_values, size_t max_data,
                         const std::function<bool(const RegistryEntry&)>& visit, RegistryView /*view*/) {
  RegistryKey copy;
  if (!LoadKey(FullPath(root, key), &copy)) return false;
  size_t visited = 0;
  for (const RegistryValue& stored : copy.values) {
    if (visited++ >= max_values) break;
    RegistryEntry entry;
    entry.name = stored.name;
    entry.type = TypeOf(stored.type);
    std::string data;
    if (!DecodeData(stored, entry.type, &data)) continue;  // unreadable: as if absent
    if (data.size() > max_data) {
      entry.complete = false;
    } else {
      entry.data = std::move(data);
    }
    if (!visit(entry)) break;
  }
  return true;
}

RegistryRead ReadRegistryString(RegistryRoot root, const std::string& key, const std::string& value,
                                size_t max_length, std::string* out, RegistryType* type, RegistryView /*view*/) {
  RegistryKey copy;
  if (!LoadKey(FullPath(root, key), &copy)) return RegistryRead::kNoKey;
  const RegistryValue* stored = RegistryDocument::FindValue(copy, value);
  if (stored == nullptr) return RegistryRead::kNoValue;
  const RegistryType stored_type = TypeOf(stored->type);
  std::string text;
  if ((stored_type != RegistryType::kString && stored_type != RegistryType::kExpandString) ||
      !DecodeData(*stored, stored_type, &text) || text.size() + 1 > max_length) {
    return RegistryRead::kNoValue;
  }
  *out = std::move(text);
  if (type != nullptr) *type = stored_type;
  return RegistryRead::kOk;
}

bool WriteRegistryString(RegistryRoot root, const std::string& key, const std::string& value,
                         const std::string& data, RegistryType type, bool create_key, RegistryView /*view*/) {
  if (type != RegistryType::kString && type != RegistryType::kExpandString) return false;
  const std::string full_path = FullPath(root, key);
  return Update([&](RegistryDocument* doc) {
    if (!create_key && doc->FindKey(full_path) == nullptr) return false;
    RegistryDocument::SetValue(doc->FindOrCreateKey(full_path), value,
                               type == RegistryType::kString ? kStringType : kExpandStringType,
                               EscapeText(data, ""));
    return true;
  });
}

bool DeleteRegistryValue(RegistryRoot root, const std::string& key, const std::string& value,
                         RegistryView /*view*/) {
  const std::string full_path = FullPath(root, key);
  return Update([&](RegistryDocument* doc) {
    return doc->FindKey(full_path) != nullptr && RegistryDocument::DeleteValue(doc->FindOrCreateKey(full_path), value);
  });
}

bool ReadMachineString(const std::string& key, const std::string& value, size_t max_length,
                       bool create_key, std::string* out) {
  RegistryValue stored;
  bool key_found = false;
  bool found = Read(key, value, &stored, &key_found);
  if (create_key && !key_found) {
    if (!Update([&](RegistryDocument* doc) { return doc->FindOrCreateKey(kMachineRoot + key) != nullptr; })) {
      return false;
    }
    found = Read(key, value, &stored);  // another process may have set it meanwhile
  }
  std::string text;
  if (!found || stored.type != kStringType || !UnescapeText(stored.encoded, &text)) return false;
  text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
  if (text.size() + 1 > max_length) return false;
  *out = std::move(text);
  return true;
}

bool WriteMachineString(const std::string& key, const std::string& value, const std::string& data) {
  return SetValue(key, value, kStringType, EscapeText(data, ""));
}

bool ReadMachineBinary(const std::string& key, const std::string& value, std::vector<uint8_t>* out) {
  RegistryValue stored;
  return Read(key, value, &stored) && stored.type == kBinaryType && DecodeHex(stored.encoded, out);
}

bool WriteMachineBinary(const std::string& key, const std::string& value, const std::vector<uint8_t>& data) {
  return SetValue(key, value, kBinaryType, EncodeHex(data));
}

bool DeleteMachineValue(const std::string& key, const std::string& value) {
  return Update([&](RegistryDocument* doc) {
    const RegistryKey* existing = doc->FindKey(kMachineRoot + key);
    return existing != nullptr && RegistryDocument::DeleteValue(doc->FindOrCreateKey(kMachineRoot + key), value);
  });
}

}  // namespace qx::port
