// The per-user removal log and its cross-process lock. Writers in one
// process are serialised by a mutex; processes are kept apart by a lock file
// in the program folder that exists only while a process holds it. Every
// step that reads or writes the log (writing an event, counting, trimming)
// holds the lock file for its whole length.
//
// Thread safety: all members may be called from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "crumbwatch/log_format.h"

namespace qx::port {
class File;
}  // namespace qx::port

namespace qx::crumbwatch {

// The lock file's name in the program folder.
constexpr char kLogLockFileName[] = "qxcwexc.mx";
// Failed attempts to take the lock after the first, one kLockPause apart.
constexpr int32_t kLockRetries = 60;
constexpr std::chrono::milliseconds kLockPause{1000};

// Holds the lock file "folder/qxcwexc.mx" while alive. The file is created
// for writing with no sharing (on Windows a second opener fails while it is
// open; elsewhere the create fails while the file exists), and closed and
// deleted on release.
class LogLockFile {
 public:
  LogLockFile(const std::string& path, int32_t retries, std::chrono::milliseconds pause);
  ~LogLockFile();
  LogLockFile(const LogLockFile&) = delete;
  LogLockFile& operator=(const LogLockFile&) = delete;

  bool held() const { return held_; }

 private:
  std::string path_;
  bool held_ = false;
  std::unique_ptr<port::File> file_;
};

struct CookieLogOptions {
  int32_t lock_retries = kLockRetries;
  std::chrono::milliseconds lock_pause = kLockPause;
  // Local time of an event; by default the system's.
  std::function<LogTime()> clock;
};

class CookieLog {
 public:
  // `log_path` as LogFilePath makes it; `lock_path` the lock file's path.
  CookieLog(std::string log_path, std::string lock_path, CookieLogOptions options = {});

  // Sets the line counter to the number of lines (pieces) the log holds now;
  // 0 when it cannot be read or the lock is not had.
  void StartCounting();

  // Writes one line for the event (EventText), CR LF on disk, then counts
  // and trims the log as due. False when the line could not be written: the
  // lock was not had in time or the log (its folder is never created) could
  // not be opened.
  bool Write(std::string_view event_text);

  int32_t line_counter() const;

 private:
  bool Append(std::string_view line);
  // Counts the log's pieces; false when the lock or the log was not had.
  bool Count(size_t* lines);
  bool Trim();

  const std::string log_path_;
  const std::string lock_path_;
  const CookieLogOptions options_;
  mutable std::mutex mutex_;
  int32_t counter_ = 0;
};

// The system's local time now.
LogTime LocalLogTime();

}  // namespace qx::crumbwatch
