// Reading and writing a named pipe with every step bounded: each operation
// is overlapped, waits at most its time-out (and, on the server, also ends
// when a stop event is signalled), and is cancelled when it does not finish
// in time. Used by the notification pipe's server and by its clients, so
// that a peer that stays silent or stops reading cannot hold the other side.
#pragma once

#include <windows.h>

#include <cstddef>

namespace qx::memcheck {

enum class PipeIoResult {
  kDone,      // the whole operation finished
  kClosed,    // the other end closed or disconnected
  kTimedOut,  // not finished within the time-out (cancelled)
  kStopped,   // the stop event was signalled (cancelled)
  kFailed,    // any other failure
};

// Works on a pipe handle opened or created with FILE_FLAG_OVERLAPPED; does
// not own it. One operation at a time, all on the thread that made this
// object (a cancelled operation is cancelled for the calling thread).
class TimedPipeIo {
 public:
  // stop_event may be null: then only the time-outs end a wait.
  TimedPipeIo(HANDLE pipe, HANDLE stop_event);
  ~TimedPipeIo();
  TimedPipeIo(const TimedPipeIo&) = delete;
  TimedPipeIo& operator=(const TimedPipeIo&) = delete;

  // False when the object could not get its event; every operation then
  // fails.
  bool ok() const { return event_ != nullptr; }

  // Server: waits without time limit (until the stop event) for a client.
  // A client that connected before the call counts as connected.
  PipeIoResult Connect();
  // Reads exactly size bytes within timeout_ms in all; fewer bytes followed
  // by a close give kClosed.
  PipeIoResult ReadExactly(void* buffer, size_t size, DWORD timeout_ms);
  // Writes all size bytes within timeout_ms in all.
  PipeIoResult WriteAll(const void* buffer, size_t size, DWORD timeout_ms);
  // Waits up to timeout_ms for the other end to close, discarding anything
  // it still sends; kClosed when it did.
  PipeIoResult WaitForClose(DWORD timeout_ms);

 private:
  // Finishes an operation that the system accepted: waits up to timeout_ms
  // and sets *transferred.
  PipeIoResult Finish(DWORD timeout_ms, DWORD* transferred);
  PipeIoResult Transfer(bool write, void* buffer, DWORD size, DWORD timeout_ms, DWORD* transferred);

  HANDLE pipe_;
  HANDLE stop_event_;
  HANDLE event_;
  OVERLAPPED overlapped_ = {};
};

}  // namespace qx::memcheck
