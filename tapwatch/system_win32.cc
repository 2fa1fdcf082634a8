#include "tapwatch/system_win32.h"

#include <cstring>
#include <fstream>

#include "common/process/process_enumerator.h"

extern "C" __declspec(dllimport) int32_t BMBinBin(const void* text, uint32_t text_length, const void* pattern,
                                                  uint32_t pattern_length);

namespace qx::tapwatch {
namespace {

class MappedFile : public ModuleBytes {
 public:
  ~MappedFile() override {
    if (view_ != nullptr) ::UnmapViewOfFile(view_);
    if (mapping_ != nullptr) ::CloseHandle(mapping_);
    if (file_ != INVALID_HANDLE_VALUE) ::CloseHandle(file_);
  }
  bool Open(const std::string& path) {
    file_ = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                          nullptr);
    if (file_ == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(file_, &size) || size.QuadPart <= 0 ||
        static_cast<unsigned long long>(size.QuadPart) > SIZE_MAX) {
      return false;
    }
    mapping_ = ::CreateFileMappingA(file_, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping_ == nullptr) return false;
    view_ = ::MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, 0);
    if (view_ == nullptr) return false;
    size_ = static_cast<size_t>(size.QuadPart);
    return true;
  }
  const uint8_t* data() const override { return static_cast<const uint8_t*>(view_); }
  size_t size() const override { return size_; }

 private:
  HANDLE file_ = INVALID_HANDLE_VALUE;
  HANDLE mapping_ = nullptr;
  void* view_ = nullptr;
  size_t size_ = 0;
};

}  // namespace

std::vector<SnapshotEntry> TakeModuleSnapshot() {
  std::vector<SnapshotEntry> snapshot;
  ProcessEnumerator enumerator;
  enumerator.ListModules(::GetCurrentProcessId());
  ModuleRecord record;
  for (bool more = enumerator.FirstModule(&record); more; more = enumerator.NextModule(&record)) {
    snapshot.push_back({record.handle, record.path});
  }
  return snapshot;
}

std::unique_ptr<ModuleBytes> MapModuleFile(const std::string& path) {
  auto file = std::make_unique<MappedFile>();
  if (!file->Open(path)) return nullptr;
  return file;
}

bool LibraryByteSearch::Contains(const uint8_t* data, size_t length, const uint8_t* pattern,
                                 size_t pattern_length) const {
  // The library takes 32-bit lengths; a module image never comes near that,
  // but a longer range is searched in overlapping pieces rather than cut.
  if (pattern_length == 0 || pattern_length > 0xFFFFFFFFu) return false;
  constexpr size_t kPiece = 0x40000000u;
  for (size_t at = 0; at < length;) {
    const size_t piece = length - at > kPiece ? kPiece : length - at;
    if (piece < pattern_length) return false;
    if (BMBinBin(data + at, static_cast<uint32_t>(piece), pattern, static_cast<uint32_t>(pattern_length)) != 0) {
      return true;
    }
    if (at + piece >= length) break;
    at += piece - (pattern_length - 1);
  }
  return false;
}

MonitorServices SystemMonitorServices(std::function<bool(const std::string& path)> known_safe) {
  static const LibraryByteSearch search;
  MonitorServices services;
  services.open = MapModuleFile;
  services.known_safe = std::move(known_safe);
  services.search = &search;
  return services;
}

bool SystemStagehand::IsNtFamily() {
  OSVERSIONINFOA version;
  std::memset(&version, 0, sizeof version);
  version.dwOSVersionInfoSize = sizeof version;
  return ::GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

bool SystemStagehand::FullPath(const std::string& path, size_t max_length, std::string* out) {
  char buffer[MAX_PATH + 1];
  const DWORD n = ::GetFullPathNameA(path.c_str(), sizeof buffer, buffer, nullptr);
  if (n == 0 || n > max_length || n >= sizeof buffer) return false;
  out->assign(buffer, n);
  return true;
}

bool SystemStagehand::ShortPath(const std::string& path, size_t max_length, std::string* out) {
  char buffer[MAX_PATH + 1];
  const DWORD n = ::GetShortPathNameA(path.c_str(), buffer, sizeof buffer);
  if (n == 0 || n > max_length || n >= sizeof buffer) return false;
  out->assign(buffer, n);
  return true;
}

bool SystemStagehand::Exists(const std::string& path) {
  return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool SystemStagehand::DeleteAtReboot(const std::string& path) {
  return ::MoveFileExA(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
}

std::string SystemStagehand::WininitPath() {
  char folder[MAX_PATH + 1];
  const UINT n = ::GetWindowsDirectoryA(folder, sizeof folder);
  if (n == 0 || n >= sizeof folder) return "";
  std::string path(folder, n);
  if (path.back() != '\\') path += '\\';
  return path + "wininit.ini";
}

bool SystemStagehand::ReadWininit(std::string* text) {
  text->clear();
  const std::string path = WininitPath();
  if (path.empty()) return false;
  if (::GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) return true;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // The file is a few lines; a huge one is not ours to rewrite.
  constexpr size_t kMaxWininit = 1 << 20;
  char buffer[4096];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text->append(buffer, static_cast<size_t>(in.gcount()));
    if (text->size() > kMaxWininit) return false;
  }
  return true;
}

bool SystemStagehand::WriteWininit(const std::string& text) {
  const std::string path = WininitPath();
  if (path.empty()) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  return static_cast<bool>(out);
}

int32_t DeleteAtNextBoot(const std::string& path) {
  SystemStagehand system;
  const char* argv[] = {"blah", path.c_str(), "/D"};
  return Stagehand(3, argv, &system);
}

void EnableShutdownPrivilege() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return;
  TOKEN_PRIVILEGES privileges;
  std::memset(&privileges, 0, sizeof privileges);
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (::LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &privileges.Privileges[0].Luid)) {
    ::AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
  }
  ::CloseHandle(token);
}

bool SameFileContent(const std::string& a, const std::string& b) {
  std::ifstream first(a, std::ios::binary), second(b, std::ios::binary);
  if (!first || !second) return false;
  char x[8192], y[8192];
  for (;;) {
    first.read(x, sizeof x);
    second.read(y, sizeof y);
    const std::streamsize n = first.gcount();
    if (n != second.gcount() || std::memcmp(x, y, static_cast<size_t>(n)) != 0) return false;
    if (n == 0) return first.eof() && second.eof();
  }
}

}  // namespace qx::tapwatch
