#include "memcheck/pipe_io_win32.h"

#include <cstdint>

namespace qx::memcheck {
namespace {

bool IsClosedError(DWORD error) {
  return error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED || error == ERROR_NO_DATA;
}

// Milliseconds left until deadline (a GetTickCount value); 0 when passed.
DWORD Remaining(DWORD deadline) {
  const DWORD now = ::GetTickCount();
  const int32_t left = static_cast<int32_t>(deadline - now);
  return left > 0 ? static_cast<DWORD>(left) : 0;
}

}  // namespace

TimedPipeIo::TimedPipeIo(HANDLE pipe, HANDLE stop_event)
    : pipe_(pipe), stop_event_(stop_event), event_(::CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

TimedPipeIo::~TimedPipeIo() {
  if (event_ != nullptr) ::CloseHandle(event_);
}

PipeIoResult TimedPipeIo::Finish(DWORD timeout_ms, DWORD* transferred) {
  *transferred = 0;
  HANDLE handles[2] = {event_, stop_event_};
  const DWORD count = stop_event_ != nullptr ? 2 : 1;
  const DWORD waited = ::WaitForMultipleObjects(count, handles, FALSE, timeout_ms);
  if (waited == WAIT_OBJECT_0) {
    if (::GetOverlappedResult(pipe_, &overlapped_, transferred, FALSE)) return PipeIoResult::kDone;
    return IsClosedError(::GetLastError()) ? PipeIoResult::kClosed : PipeIoResult::kFailed;
  }
  // The operation still refers to our buffer and OVERLAPPED: cancel it and
  // wait until the system has let go of both.
  ::CancelIo(pipe_);
  DWORD ignored = 0;
  ::GetOverlappedResult(pipe_, &overlapped_, &ignored, TRUE);
  if (waited == WAIT_TIMEOUT) return PipeIoResult::kTimedOut;
  if (waited == WAIT_OBJECT_0 + 1) return PipeIoResult::kStopped;
  return PipeIoResult::kFailed;
}

PipeIoResult TimedPipeIo::Transfer(bool write, void* buffer, DWORD size, DWORD timeout_ms, DWORD* transferred) {
  *transferred = 0;
  if (!ok()) return PipeIoResult::kFailed;
  overlapped_ = {};
  overlapped_.hEvent = event_;
  const BOOL started = write ? ::WriteFile(pipe_, buffer, size, nullptr, &overlapped_)
                             : ::ReadFile(pipe_, buffer, size, nullptr, &overlapped_);
  if (!started) {
    const DWORD error = ::GetLastError();
    if (error != ERROR_IO_PENDING) return IsClosedError(error) ? PipeIoResult::kClosed : PipeIoResult::kFailed;
  }
  // Also when it finished at once: the event is set and the result is read
  // the same way.
  return Finish(timeout_ms, transferred);
}

PipeIoResult TimedPipeIo::Connect() {
  if (!ok()) return PipeIoResult::kFailed;
  overlapped_ = {};
  overlapped_.hEvent = event_;
  if (::ConnectNamedPipe(pipe_, &overlapped_)) return PipeIoResult::kDone;
  const DWORD error = ::GetLastError();
  if (error == ERROR_PIPE_CONNECTED) return PipeIoResult::kDone;
  if (error != ERROR_IO_PENDING) return PipeIoResult::kFailed;
  DWORD ignored = 0;
  return Finish(INFINITE, &ignored);
}

PipeIoResult TimedPipeIo::ReadExactly(void* buffer, size_t size, DWORD timeout_ms) {
  const DWORD deadline = ::GetTickCount() + timeout_ms;
  char* bytes = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < size) {
    // A hard deadline: a peer that trickles bytes cannot stretch it.
    if (done > 0 && Remaining(deadline) == 0) return PipeIoResult::kTimedOut;
    DWORD got = 0;
    const PipeIoResult result =
        Transfer(false, bytes + done, static_cast<DWORD>(size - done), Remaining(deadline), &got);
    if (result != PipeIoResult::kDone) return result;
    if (got == 0) return PipeIoResult::kClosed;
    done += got;
  }
  return PipeIoResult::kDone;
}

PipeIoResult TimedPipeIo::WriteAll(const void* buffer, size_t size, DWORD timeout_ms) {
  const DWORD deadline = ::GetTickCount() + timeout_ms;
  char* bytes = const_cast<char*>(static_cast<const char*>(buffer));  // WriteFile does not write to it
  size_t done = 0;
  while (done < size) {
    if (done > 0 && Remaining(deadline) == 0) return PipeIoResult::kTimedOut;
    DWORD put = 0;
    const PipeIoResult result =
        Transfer(true, bytes + done, static_cast<DWORD>(size - done), Remaining(deadline), &put);
    if (result != PipeIoResult::kDone) return result;
    if (put == 0) return PipeIoResult::kFailed;
    done += put;
  }
  return PipeIoResult::kDone;
}

PipeIoResult TimedPipeIo::WaitForClose(DWORD timeout_ms) {
  const DWORD deadline = ::GetTickCount() + timeout_ms;
  char sink[64];
  for (bool first = true;; first = false) {
    // A peer that keeps writing instead of closing is cut off at the
    // deadline, however much it sends.
    if (!first && Remaining(deadline) == 0) return PipeIoResult::kTimedOut;
    DWORD got = 0;
    const PipeIoResult result = Transfer(false, sink, sizeof(sink), Remaining(deadline), &got);
    if (result != PipeIoResult::kDone) return result;
    if (got == 0) return PipeIoResult::kClosed;
  }
}

}  // namespace qx::memcheck
