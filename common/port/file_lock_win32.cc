#include <windows.h>

#include <cstdio>

#include "common/port/file_lock.h"

namespace qx::port {
namespace {

// FNV-1a over the upper-cased path: one name per file whatever the letter
// case, short enough for any path.
std::string MutexName(const std::string& path) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (char c : path) {
    const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    hash = (hash ^ static_cast<uint8_t>(upper)) * 0x100000001b3ull;
  }
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
  return std::string("qx_file_lock_") + digits;
}

HANDLE Handle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

bool FileLock::Lock(const std::string& path, uint32_t timeout_ms) {
  Unlock();
  if (path.empty()) return false;
  HANDLE mutex = ::CreateMutexA(nullptr, FALSE, MutexName(path).c_str());
  if (mutex == nullptr) return false;
  // An abandoned mutex (its holder ended while holding it) is ours now.
  const DWORD waited = ::WaitForSingleObject(mutex, timeout_ms);
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    ::CloseHandle(mutex);
    return false;
  }
  handle_ = reinterpret_cast<intptr_t>(mutex);
  return true;
}

void FileLock::Unlock() {
  if (handle_ == kNone) return;
  ::ReleaseMutex(Handle(handle_));
  ::CloseHandle(Handle(handle_));
  handle_ = kNone;
}

}  // namespace qx::port
