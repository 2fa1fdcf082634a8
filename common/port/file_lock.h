// A lock on one file, shared by every process that takes it for the same
// path and by every FileLock object within a process: at most one holder at
// a time. For files that several processes change by reading, rewriting and
// replacing them; readers that only look need not take it.
//
// Windows: a named mutex, named "qx_file_lock_" followed by 16 hex digits of
// a hash of the upper-cased path (a collision only makes two files share one
// lock). POSIX: an exclusive flock on the lock file path + ".lock", created
// beside the file when missing and left there afterwards (removing a lock
// file races with its next user). Every process must spell the path the
// same way.
//
// Lock and Unlock on one thread: a Windows mutex belongs to the thread that
// took it (and is taken again by that thread without waiting), while a
// second FileLock of the same thread waits on POSIX. Callers never nest.
#pragma once

#include <cstdint>
#include <string>

namespace qx::port {

class FileLock {
 public:
  FileLock() = default;
  ~FileLock() { Unlock(); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Waits up to timeout_ms for the lock on `path`. False when it was not had
  // in that time, or the lock cannot be made (POSIX: the folder holds no
  // lock file and none can be created there, or something other than a
  // regular file holds its name). A lock whose holder ended without
  // releasing it is taken over.
  bool Lock(const std::string& path, uint32_t timeout_ms);
  bool held() const { return handle_ != kNone; }
  void Unlock();

 private:
  static constexpr intptr_t kNone = -1;
  intptr_t handle_ = kNone;  // HANDLE on Windows, a descriptor on POSIX
};

}  // namespace qx::port
