// Inside the UI test driver: a scratch block of memory in a control's
// process, for the messages whose parameters point at records the control
// reads or fills in its own process (rich-edit formats, list-view items).
#pragma once

#include <windows.h>

#include <cstddef>

#include "desktop/testing/ui_driver_win32.h"

namespace qx::ui_driver::internal {

// The process behind a window, opened for VirtualAllocEx / Read- and
// WriteProcessMemory; closed on destruction. ok() is false when the window
// is gone or access is refused.
class TargetProcess {
 public:
  explicit TargetProcess(HWND window) {
    DWORD process_id = 0;
    if (GetWindowThreadProcessId(window, &process_id) == 0) return;
    handle_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE | PROCESS_QUERY_INFORMATION,
                          FALSE, process_id);
    if (!handle_) {
      handle_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, process_id);
    }
  }
  ~TargetProcess() {
    if (handle_) CloseHandle(handle_);
  }
  TargetProcess(const TargetProcess&) = delete;
  TargetProcess& operator=(const TargetProcess&) = delete;

  bool ok() const { return handle_ != nullptr; }
  HANDLE handle() const { return handle_; }
  // True when the target runs as a 32-bit process while the driver is a
  // 64-bit one: records with pointers inside then take their 32-bit layout.
  bool Is32BitFrom64() const {
#ifdef _WIN64
    BOOL wow64 = FALSE;
    return IsWow64Process(handle_, &wow64) && wow64;
#else
    return false;
#endif
  }

 private:
  HANDLE handle_ = nullptr;
};

// A block of memory in another process (or our own), freed on destruction.
class RemoteBlock {
 public:
  RemoteBlock(HANDLE process, size_t size) : process_(process) {
    address_ = VirtualAllocEx(process, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  }
  ~RemoteBlock() {
    if (address_) VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
  }
  RemoteBlock(const RemoteBlock&) = delete;
  RemoteBlock& operator=(const RemoteBlock&) = delete;

  bool ok() const { return address_ != nullptr; }
  // The address of offset inside the block, as the target sees it.
  LPARAM At(size_t offset) const { return reinterpret_cast<LPARAM>(static_cast<char*>(address_) + offset); }
  bool Write(size_t offset, const void* data, size_t size) const {
    SIZE_T done = 0;
    return WriteProcessMemory(process_, static_cast<char*>(address_) + offset, data, size, &done) && done == size;
  }
  bool Read(size_t offset, void* data, size_t size) const {
    SIZE_T done = 0;
    return ReadProcessMemory(process_, static_cast<char*>(address_) + offset, data, size, &done) && done == size;
  }

 private:
  HANDLE process_;
  void* address_ = nullptr;
};

// SendMessageTimeout with the driver's time-out; false when the target does
// not answer in time.
inline bool Send(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, DWORD_PTR* result) {
  DWORD_PTR value = 0;
  if (!SendMessageTimeoutA(hwnd, message, wparam, lparam, SMTO_ABORTIFHUNG, kSendTimeoutMs, &value)) return false;
  if (result) *result = value;
  return true;
}

}  // namespace qx::ui_driver::internal
