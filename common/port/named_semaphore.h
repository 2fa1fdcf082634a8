// A counting semaphore with a system-wide name, shared by every process that
// opens the same name: the engine's "asynchronous scans are running" flag.
// Windows: a named kernel semaphore (maximum count 0x7FFFFFFF). POSIX: a
// named semaphore "/" + name, created with mode 0600.
#pragma once

#include <cstdint>
#include <string>

namespace qx::port {

class NamedSemaphore {
 public:
  static constexpr int32_t kMaxCount = 0x7FFFFFFF;

  NamedSemaphore() = default;
  ~NamedSemaphore() { Close(); }
  NamedSemaphore(const NamedSemaphore&) = delete;
  NamedSemaphore& operator=(const NamedSemaphore&) = delete;

  // Names are 1 to 200 ASCII letters, digits and "_": valid on both systems.
  static bool IsValidName(const std::string& name);

  // Opens the semaphore called `name` (see IsValidName),
  // creating it with count 0 when it does not exist yet. Closes any
  // semaphore this object held before. False when it can be neither opened
  // nor created (on POSIX, for instance, one created by another user).
  bool Open(const std::string& name);
  bool is_open() const { return handle_ != nullptr; }

  // Adds 1 to the count. False when not open or the count is at its maximum.
  bool Raise();
  // Takes 1 from the count if it is above 0, without waiting. False when the
  // count was 0 (or nothing is open).
  bool TakeBackWithoutWaiting();
  // True when the count is above 0, leaving the count as it was. POSIX and
  // the NT family read the count without touching it. Where no such query
  // exists (the Windows 95 family) the count is probed by taking 1 and
  // giving it back; a TakeBackWithoutWaiting that falls between the two then
  // finds 0 and fails, and the count stays 1 too high until every process
  // has closed the semaphore. Such systems run one engine process at a time
  // in practice, which makes that overlap all but impossible.
  bool IsSignalled();

  void Close();

  // Removes the name from the system so the next Open creates a fresh
  // semaphore (POSIX names outlive their processes; used by tests). On
  // Windows the object goes away with its last handle; this does nothing
  // and returns true.
  static bool Remove(const std::string& name);

 private:
  void* handle_ = nullptr;  // HANDLE on Windows, sem_t* on POSIX
};

}  // namespace qx::port
