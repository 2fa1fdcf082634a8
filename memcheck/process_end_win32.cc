#include "memcheck/process_end_win32.h"

#include <windows.h>

namespace qx::memcheck {
namespace {

// Opens the process for ending it and for reading its times; older systems
// know only the full query right, the oldest not even that for ending.
HANDLE OpenForEnding(uint32_t process_id) {
  constexpr DWORD kQueryLimitedInformation = 0x1000;
  HANDLE process = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | kQueryLimitedInformation, FALSE, process_id);
  if (process == nullptr) {
    process = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, process_id);
  }
  if (process == nullptr) process = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, process_id);
  return process;
}

bool HasCreationTime(HANDLE process, uint64_t creation_time) {
  if (creation_time == 0) return true;
  FILETIME created, exited, kernel, user;
  if (!::GetProcessTimes(process, &created, &exited, &kernel, &user)) return false;
  return ((static_cast<uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime) == creation_time;
}

}  // namespace

bool EndJudgedProcess(uint32_t process_id, uint64_t creation_time, uint32_t wait_ms) {
  HANDLE process = OpenForEnding(process_id);
  if (process == nullptr) return false;
  // The open handle pins the process: once it is known to be the judged
  // one, its id cannot pass to another program before it is ended.
  const bool ended = HasCreationTime(process, creation_time) && ::TerminateProcess(process, 0);
  if (ended && wait_ms > 0) ::WaitForSingleObject(process, wait_ms);
  ::CloseHandle(process);
  return ended;
}

}  // namespace qx::memcheck
