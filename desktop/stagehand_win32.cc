/*
 * Implements StagehandSystem with Win32 calls. Paths are converted between UTF-8 and wide strings
 * through the port helpers. The NT family uses MoveFileExW's delayed move, and the 9x family reads
 * and rewrites "wininit.ini" in the Windows folder. DeleteAtNextBoot passes a SystemStagehand to
 * Stagehand with a fixed "/D" switch.
 */
#include "desktop/stagehand_win32.h"

#include <windows.h>

#include <cstring>
#include <vector>

#include "common/port/file_system.h"
#include "common/port/wide_win32.h"

namespace qx::desktop {

bool SystemStagehand::IsNtFamily() {
  OSVERSIONINFOA version;
  std::memset(&version, 0, sizeof version);
  version.dwOSVersionInfoSize = sizeof version;
  // dwPlatformId tells NT from the 9x family. A failed GetVersionExA counts as not NT.
  return ::GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

bool SystemStagehand::FullPath(const std::string& path, size_t max_length, std::string* out) {
  const std::wstring wide = port::WidePath(path);
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  // When the buffer is too small, GetFullPathNameW returns the size needed including the
  // terminator. On success it returns the length without the terminator. So n >= size means retry
  // with n + 1 elements: a 300-character result against the 261-element buffer returns 301.
  DWORD n = ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
  if (n >= buffer.size()) {
    buffer.resize(n + 1);
    n = ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
  }
  // 0 means failure, and a second too-small answer is also treated as failure.
  if (n == 0 || n >= buffer.size()) return false;
  const std::string full = port::NarrowPath(std::wstring_view(buffer.data(), n));
  // The limit is checked on the UTF-8 form, in bytes.
  if (full.size() > max_length) return false;
  *out = full;
  return true;
}

bool SystemStagehand::ShortPath(const std::string& path, size_t max_length, std::string* out) {
  return port::ShortPath(path, max_length, out);
}

bool SystemStagehand::Exists(const std::string& path) {
  return ::GetFileAttributesW(port::WidePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool SystemStagehand::DeleteAtReboot(const std::string& path) {
  return ::MoveFileExW(port::WidePath(path).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
}

std::string SystemStagehand::WininitPath() {
  wchar_t folder[MAX_PATH + 1];
  const UINT n = ::GetWindowsDirectoryW(folder, MAX_PATH + 1);
  // n > MAX_PATH means the folder did not fit. The empty result makes both ReadWininit and
  // WriteWininit fail.
  if (n == 0 || n > MAX_PATH) return "";
  std::string path = port::Narrow(std::wstring_view(folder, n));
  // The separator is added only when missing, so a folder ending in '\' is not doubled.
  if (path.back() != '\\') path += '\\';
  return path + "wininit.ini";
}

bool SystemStagehand::ReadWininit(std::string* text) {
  text->clear();
  const std::string path = WininitPath();
  if (path.empty()) return false;
  port::PathAttributes attributes;
  // If the attributes cannot be read, the file counts as missing: true with empty text, as the
  // interface asks.
  if (!port::GetPathAttributes(path, &attributes)) return true;
  port::File in;
  if (!in.Open(path, port::Access::kRead, port::kShareRead, port::Disposition::kOpenExisting)) return false;
  // The file is a few lines; a huge one is not ours to rewrite.
  constexpr size_t kMaxWininit = 1 << 20;
  char buffer[4096];
  for (;;) {
    const int64_t got = in.Read(buffer, sizeof buffer);
    if (got < 0) return false;
    if (got == 0) return true;
    text->append(buffer, static_cast<size_t>(got));
    // Reading fails once more than kMaxWininit (1 MiB) has been gathered, so an oversized file is
    // reported unreadable and is not rewritten.
    if (text->size() > kMaxWininit) return false;
  }
}

bool SystemStagehand::WriteWininit(const std::string& text) {
  const std::string path = WininitPath();
  if (path.empty()) return false;
  port::File out;
  // kCreateAlways replaces the whole file, and kShareNone keeps others from opening it during the
  // write.
  return out.Open(path, port::Access::kWrite, port::kShareNone, port::Disposition::kCreateAlways) &&
         out.Write(text.data(), text.size());
}

int32_t DeleteAtNextBoot(const std::string& path) {
  SystemStagehand system;
  // Stagehand does not read entry 0. "/D" marks the request as a deletion.
  const char* argv[] = {"blah", path.c_str(), "/D"};
  return Stagehand(3, argv, &system);
}

}  // namespace qx::desktop
