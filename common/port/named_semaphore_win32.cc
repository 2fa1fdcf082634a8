/*
 * Wraps a named Win32 semaphore that processes share: Open creates or joins it at count zero, and
 * callers add or remove one count at a time. The signalled check reads the count without changing
 * it through ntdll's NtQuerySemaphore, which is looked up once. When that lookup or query fails,
 * it takes one count with a zero timeout and gives it back.
 */
#include <windows.h>

#include "common/port/named_semaphore.h"

namespace qx::port {
namespace {

// ntdll's semaphore query, present on the NT family only: reads the count
// without changing it.
struct SemaphoreBasicInformation {
  LONG current_count;
  LONG maximum_count;
};
using NtQuerySemaphoreFn = LONG(WINAPI*)(HANDLE semaphore, int information_class, void* information, ULONG length,
                                         ULONG* returned);
constexpr int kSemaphoreBasicInformation = 0;

NtQuerySemaphoreFn QueryFunction() {
  // The lambda runs only on the first call; C++ makes the static's initialisation thread-safe, and
  // a null result is kept too.
  static const NtQuerySemaphoreFn query = [] {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    if (ntdll == nullptr) return NtQuerySemaphoreFn{nullptr};
    return reinterpret_cast<NtQuerySemaphoreFn>(reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "NtQuerySemaphore")));
  }();
  return query;
}


}  // namespace

bool NamedSemaphore::Open(const std::string& name) {
  // Dropping any earlier handle first means a failed Open leaves the object closed.
  Close();
  if (!IsValidName(name)) return false;
  // Creates the semaphore, or opens it when another process already has.
  HANDLE semaphore = CreateSemaphoreA(nullptr, 0, kMaxCount, name.c_str());
  if (semaphore == nullptr) return false;
  handle_ = semaphore;
  return true;
}

bool NamedSemaphore::Raise() {
  return handle_ != nullptr && ReleaseSemaphore(static_cast<HANDLE>(handle_), 1, nullptr) != FALSE;
}

bool NamedSemaphore::TakeBackWithoutWaiting() {
  return handle_ != nullptr && WaitForSingleObject(static_cast<HANDLE>(handle_), 0) == WAIT_OBJECT_0;
}

bool NamedSemaphore::IsSignalled() {
  if (handle_ == nullptr) return false;
  if (NtQuerySemaphoreFn query = QueryFunction()) {
    SemaphoreBasicInformation info{};
    // An NTSTATUS of zero or above is success.
    if (query(static_cast<HANDLE>(handle_), kSemaphoreBasicInformation, &info, sizeof info, nullptr) >= 0) {
      return info.current_count > 0;
    }
  }
  if (!TakeBackWithoutWaiting()) return false;
  ReleaseSemaphore(static_cast<HANDLE>(handle_), 1, nullptr);
  return true;
}

void NamedSemaphore::Close() {
  if (handle_ != nullptr) CloseHandle(static_cast<HANDLE>(handle_));
  handle_ = nullptr;
}

// Returns true and does nothing, since the named object ends when its last handle closes.
bool NamedSemaphore::Remove(const std::string&) { return true; }

}  // namespace qx::port
