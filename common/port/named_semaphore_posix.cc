/*
 * Implements NamedSemaphore with POSIX named semaphores: Open checks the name and maps it to "/" +
 * name, and the other methods act on the sem_t* kept in handle_. Each method checks handle_ first,
 * so calls after Close or a failed Open return false. The count lives in the system, so every
 * process and object that opens the name shares it.
 */
#include <fcntl.h>
#include <semaphore.h>

#include <cerrno>

#include "common/port/named_semaphore.h"

namespace qx::port {
namespace {


sem_t* Sem(void* handle) { return static_cast<sem_t*>(handle); }

}  // namespace

bool NamedSemaphore::Open(const std::string& name) {
  Close();
  if (!IsValidName(name)) return false;
  // Created (count 0) by the first process, opened by the others.
  sem_t* semaphore = sem_open(("/" + name).c_str(), O_CREAT, 0600, 0u);
  if (semaphore == SEM_FAILED) return false;
  handle_ = semaphore;
  return true;
}

bool NamedSemaphore::Raise() {
  if (handle_ == nullptr) return false;
  int value = 0;
  // sem_post past the maximum is undefined on some systems: refuse first.
  if (sem_getvalue(Sem(handle_), &value) == 0 && value >= kMaxCount) return false;
  return sem_post(Sem(handle_)) == 0;
}

bool NamedSemaphore::TakeBackWithoutWaiting() {
  if (handle_ == nullptr) return false;
  int rc;
  do {
    // Retries only when a signal interrupts the call; a count of 0 (EAGAIN) returns false at once
    // instead of waiting.
    rc = sem_trywait(Sem(handle_));
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

bool NamedSemaphore::IsSignalled() {
  int value = 0;
  return handle_ != nullptr && sem_getvalue(Sem(handle_), &value) == 0 && value > 0;
}

void NamedSemaphore::Close() {
  // sem_close drops only this process's handle; the name and its count stay until Remove unlinks
  // them.
  if (handle_ != nullptr) sem_close(Sem(handle_));
  handle_ = nullptr;
}

bool NamedSemaphore::Remove(const std::string& name) {
  return IsValidName(name) && (sem_unlink(("/" + name).c_str()) == 0 || errno == ENOENT);
}

}  // namespace qx::port
