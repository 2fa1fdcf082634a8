#include "memcheck/pipe_server_win32.h"

#include <cstdint>
#include <cstring>

#include "memcheck/pipe_io_win32.h"

namespace qx::memcheck {
namespace {

constexpr DWORD kMaxInstances = 2;
constexpr DWORD kBufferSize = static_cast<DWORD>(kNotificationSize);
constexpr DWORD kDefaultClientWaitMs = 1000;

// Detections name files on this machine: keep them off the network where
// the system can (older systems refuse the flag; they get the plain pipe).
// first: the server holds no instance yet, so the name must be free; an
// instance another program created under it is never joined.
HANDLE CreateInstance(const std::string& name, bool first) {
  const DWORD open_mode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
  const DWORD pipe_mode = PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT;
  HANDLE pipe = ::CreateNamedPipeA(name.c_str(), open_mode, pipe_mode | PIPE_REJECT_REMOTE_CLIENTS, kMaxInstances,
                                   kBufferSize, kBufferSize, kDefaultClientWaitMs, nullptr);
  if (pipe == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_INVALID_PARAMETER) {
    pipe = ::CreateNamedPipeA(name.c_str(), open_mode, pipe_mode, kMaxInstances, kBufferSize, kBufferSize,
                              kDefaultClientWaitMs, nullptr);
  }
  if (pipe == INVALID_HANDLE_VALUE && first && ::GetLastError() == ERROR_INVALID_PARAMETER) {
    // The oldest systems know neither flag.
    pipe = ::CreateNamedPipeA(name.c_str(), open_mode & ~static_cast<DWORD>(FILE_FLAG_FIRST_PIPE_INSTANCE),
                              pipe_mode, kMaxInstances, kBufferSize, kBufferSize, kDefaultClientWaitMs, nullptr);
  }
  return pipe;
}

uint32_t RequestCode(const uint8_t (&bytes)[4]) {
  return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
         (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

// The answer to a valid request: one byte, and the record when one was
// queued (taking it empties the queue).
size_t BuildAnswer(NotificationQueue& queue, uint8_t (&answer)[1 + kNotificationSize]) {
  PestNotification record;
  if (!queue.TakeOldest(&record)) {
    answer[0] = kNoNotification;
    return 1;
  }
  answer[0] = kNotificationFollows;
  const NotificationBytes bytes = EncodeNotification(record);
  std::memcpy(answer + 1, bytes.data(), bytes.size());
  return sizeof(answer);
}

// Serves one connected client. False when the stop event ended it.
bool ServeClient(TimedPipeIo& io, NotificationQueue& queue, DWORD timeout_ms) {
  uint8_t request[4];
  const PipeIoResult read = io.ReadExactly(request, sizeof(request), timeout_ms);
  if (read == PipeIoResult::kStopped) return false;
  if (read != PipeIoResult::kDone || RequestCode(request) != kNotificationRequestCode) return true;

  uint8_t answer[1 + kNotificationSize];
  const size_t size = BuildAnswer(queue, answer);
  const PipeIoResult written = io.WriteAll(answer, size, timeout_ms);
  if (written == PipeIoResult::kStopped) return false;
  // Disconnecting discards what the client has not read yet: give it the
  // time-out to read the answer and close its end first.
  if (written == PipeIoResult::kDone) return io.WaitForClose(timeout_ms) != PipeIoResult::kStopped;
  return true;
}

// One round on an instance: one client, served. False when the stop event
// ended it.
bool ServeOnce(HANDLE pipe, NotificationQueue& queue, const PipeServerSettings& settings) {
  TimedPipeIo io(pipe, settings.stop_event);
  const PipeIoResult connected = io.Connect();
  if (connected == PipeIoResult::kStopped) return false;
  if (connected == PipeIoResult::kDone) return ServeClient(io, queue, settings.client_timeout_ms);
  return true;
}

void CloseInstance(HANDLE pipe) {
  if (pipe == INVALID_HANDLE_VALUE) return;
  ::DisconnectNamedPipe(pipe);
  ::CloseHandle(pipe);
}

// Sleeps for the pause; false when the stop event came first.
bool Pause(const PipeServerSettings& settings) {
  if (settings.stop_event == nullptr) {
    ::Sleep(settings.pause_ms);
    return true;
  }
  return ::WaitForSingleObject(settings.stop_event, settings.pause_ms) == WAIT_TIMEOUT;
}

DWORD WINAPI ProcessLifetimeServer(void* parameter) {
  RunPipeServer(*static_cast<NotificationQueue*>(parameter), PipeServerSettings());
  return 0;
}

}  // namespace

// Each client gets an instance of its own, and the next instance is made
// before the last one is closed: the server always holds the name, so no
// other program can take it between two clients. A client that comes
// during the pause waits on the next instance.
void RunPipeServer(NotificationQueue& queue, const PipeServerSettings& settings) {
  HANDLE pipe = INVALID_HANDLE_VALUE;
  try {
    for (;;) {
      if (pipe == INVALID_HANDLE_VALUE) pipe = CreateInstance(settings.pipe_name, /*first=*/true);
      const bool go_on = pipe == INVALID_HANDLE_VALUE || ServeOnce(pipe, queue, settings);
      if (pipe != INVALID_HANDLE_VALUE) {
        HANDLE next = CreateInstance(settings.pipe_name, /*first=*/false);
        CloseInstance(pipe);
        pipe = next;
      }
      if (!go_on || !Pause(settings)) break;
    }
  } catch (...) {
    // Nothing in a round throws; no exception may leave a thread.
  }
  CloseInstance(pipe);
}

bool StartPipeServerThread(NotificationQueue& queue) {
  HANDLE thread = ::CreateThread(nullptr, 0, &ProcessLifetimeServer, &queue, 0, nullptr);
  if (thread == nullptr) return false;
  ::CloseHandle(thread);
  return true;
}

DWORD WINAPI PipeServerThread::ThreadMain(void* parameter) {
  const Job* job = static_cast<const Job*>(parameter);
  RunPipeServer(*job->queue, job->settings);
  return 0;
}

bool PipeServerThread::Start(NotificationQueue& queue, PipeServerSettings settings) {
  Stop();
  stop_event_ = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (stop_event_ == nullptr) return false;
  settings.stop_event = stop_event_;
  job_ = Job{&queue, std::move(settings)};
  thread_ = ::CreateThread(nullptr, 0, &ThreadMain, &job_, 0, nullptr);
  if (thread_ == nullptr) {
    ::CloseHandle(stop_event_);
    stop_event_ = nullptr;
    return false;
  }
  return true;
}

void PipeServerThread::Stop() {
  if (thread_ != nullptr) {
    ::SetEvent(stop_event_);
    ::WaitForSingleObject(thread_, INFINITE);
    ::CloseHandle(thread_);
    thread_ = nullptr;
  }
  if (stop_event_ != nullptr) {
    ::CloseHandle(stop_event_);
    stop_event_ = nullptr;
  }
}

}  // namespace qx::memcheck
