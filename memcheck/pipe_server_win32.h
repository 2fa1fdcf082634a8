// The notification pipe's server: hands the oldest queued detection to any
// program that asks on the named pipe (request and answer in
// memcheck/pest_notification.h). It serves one client at a time, each on a
// fresh pipe instance, pausing between clients; the next instance is made
// before the last one closes, so the name is never free for another program
// to take. A client must send its request, and take its answer and close,
// within a short time-out (a hard deadline, however the client behaves);
// one that does not is dropped, so a silent, stuck or chattering client
// cannot hold the server.
#pragma once

#include <windows.h>

#include <string>

#include "memcheck/notification_queue.h"
#include "memcheck/pest_notification.h"

namespace qx::memcheck {

struct PipeServerSettings {
  std::string pipe_name = kNotificationPipeName;
  // Pause after each client and after a failure to create or connect.
  DWORD pause_ms = 1000;
  // How long a connected client has to send its request, and later to take
  // its answer and close.
  DWORD client_timeout_ms = 1500;
  // When signalled, the server returns (after cancelling what it waits for).
  // Null: it runs until the process ends.
  HANDLE stop_event = nullptr;
};

// Serves the queue on the pipe, one client after the other, until the stop
// event is signalled. Failures to create the pipe or to connect are retried
// after the pause, for ever. Does not throw.
void RunPipeServer(NotificationQueue& queue, const PipeServerSettings& settings);

// Starts RunPipeServer with the default settings on a thread of its own for
// the rest of the process's life. The queue must live as long as the
// process. False when the thread could not be started.
bool StartPipeServerThread(NotificationQueue& queue);

// A server on its own thread that can be stopped (tests, and any owner that
// ends before the process does).
class PipeServerThread {
 public:
  PipeServerThread() = default;
  ~PipeServerThread() { Stop(); }
  PipeServerThread(const PipeServerThread&) = delete;
  PipeServerThread& operator=(const PipeServerThread&) = delete;

  // Starts the server over the queue (which must outlive Stop). The
  // settings' stop event is replaced by this object's own. False when the
  // thread or its event could not be made.
  bool Start(NotificationQueue& queue, PipeServerSettings settings);
  // Signals the server to end and waits for its thread. Safe to repeat.
  void Stop();

 private:
  struct Job {
    NotificationQueue* queue;
    PipeServerSettings settings;
  };
  static DWORD WINAPI ThreadMain(void* parameter);

  Job job_ = {};
  HANDLE stop_event_ = nullptr;
  HANDLE thread_ = nullptr;
};

}  // namespace qx::memcheck
