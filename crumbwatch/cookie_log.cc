/*
 * Appends time-stamped event lines to a per-user log, from threads kept apart by a mutex and
 * processes kept apart by a lock file. Write formats the line and Append adds it and raises the
 * counter. Once the counter passes kLogCountEvery, Write resets it, Count reads the log through
 * LogPieces, and Trim rewrites the last kLogKeepLines pieces through a temporary file and a
 * rename. Append, Count and Trim each take the lock file first and then the mutex, and Write holds
 * neither while calling them.
 */
#include "crumbwatch/cookie_log.h"

#include <ctime>
#include <memory>
#include <thread>
#include <utility>

#include "common/port/file_system.h"

namespace qx::crumbwatch {
namespace {

using port::Access;
using port::Disposition;
using port::File;

// Windows refuses a second opener of a file held without sharing, so the
// lock file may replace a stale one left by a process that ended while
// holding it. POSIX has no share modes: there only the file's existence can
// exclude others.
#ifdef _WIN32
constexpr Disposition kLockDisposition = Disposition::kCreateAlways;
#else
constexpr Disposition kLockDisposition = Disposition::kCreateNew;
#endif

// Each read asks for at most 64 KiB.
constexpr size_t kReadSlice = 65536;

// Reads the whole open file through `pieces`; false on a read error.
bool FeedFile(File* file, LogPieces* pieces) {
  // The buffer is on the heap so a 64 KiB slice does not sit on the stack.
  std::unique_ptr<char[]> buffer(new char[kReadSlice]);
  for (;;) {
    const int64_t n = file->Read(buffer.get(), kReadSlice);
    // A negative count is a read error and zero is the end of the file; Finish is reached only
    // after a full read.
    if (n < 0) return false;
    if (n == 0) break;
    pieces->Feed(std::string_view(buffer.get(), static_cast<size_t>(n)));
  }
  pieces->Finish();
  return true;
}

}  // namespace

LogLockFile::LogLockFile(const std::string& path, int32_t retries, std::chrono::milliseconds pause)
    : path_(path) {
  file_ = std::make_unique<File>();
  // Makes retries + 1 attempts with pause between them. With kLockRetries and kLockPause that is
  // 61 tries, about a minute.
  for (int32_t attempt = 0;; ++attempt) {
    if (file_->Open(path_, Access::kWrite, port::kShareNone, kLockDisposition)) {
      held_ = true;
      return;
    }
    // On giving up, held_ stays false, so the destructor neither closes nor deletes a file another
    // process holds.
    if (attempt >= retries) return;
    std::this_thread::sleep_for(pause);
  }
}

LogLockFile::~LogLockFile() {
  if (!held_) return;
  file_->Close();  // before the delete, which an open handle would stop on Windows
  port::DeletePath(path_);
}

CookieLog::CookieLog(std::string log_path, std::string lock_path, CookieLogOptions options)
    : log_path_(std::move(log_path)), lock_path_(std::move(lock_path)), options_(std::move(options)) {}

int32_t CookieLog::line_counter() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return counter_;
}

void CookieLog::StartCounting() {
  size_t lines = 0;
  const bool counted = Count(&lines);
  std::lock_guard<std::mutex> hold(mutex_);
  // The count is clamped to INT32_MAX, and a failed count gives 0.
  counter_ = counted ? static_cast<int32_t>(lines > 0x7FFFFFFF ? 0x7FFFFFFF : lines) : 0;
}

bool CookieLog::Write(std::string_view event_text) {
  // An empty clock function falls back to the system's local time.
  const LogTime time = options_.clock ? options_.clock() : LocalLogTime();
  std::string line = FormatLogLine(time, event_text);
  // A formatted line ending in LF becomes CR LF on disk; any other line is written unchanged.
  if (!line.empty() && line.back() == '\n') line.insert(line.size() - 1, 1, '\r');
  if (!Append(line)) return false;

  bool count_due = false;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // The counter is tested and reset under the mutex, so only one thread starts a count. The
    // reset comes before the count, so a count that fails still starts a new period.
    if (counter_ > kLogCountEvery) {
      counter_ = 0;
      count_due = true;
    }
  }
  size_t lines = 0;
  // Runs outside the mutex, because Count and Trim take the lock file and the mutex themselves.
  if (count_due && Count(&lines) && lines > kLogTrimAbove) Trim();
  return true;
}

bool CookieLog::Append(std::string_view line) {
  // The lock file comes before the mutex here, as in Count and Trim, so threads waiting for the
  // lock file do not hold the mutex.
  LogLockFile lock(lock_path_, options_.lock_retries, options_.lock_pause);
  if (!lock.held()) return false;
  std::lock_guard<std::mutex> hold(mutex_);
  File log;
  // kOpenAlways creates the log file but not its folder. On failure the lock's destructor releases
  // the lock file.
  if (!log.Open(log_path_, Access::kReadWrite, port::kShareRead, Disposition::kOpenAlways)) return false;
  if (!log.SeekToEnd() || !log.Write(line.data(), line.size())) return false;
  // The counter rises only after the write has succeeded.
  ++counter_;
  return true;
}

bool CookieLog::Count(size_t* lines) {
  LogLockFile lock(lock_path_, options_.lock_retries, options_.lock_pause);
  if (!lock.held()) return false;
  std::lock_guard<std::mutex> hold(mutex_);
  File log;
  if (!log.Open(log_path_, Access::kRead, port::kShareRead, Disposition::kOpenExisting)) return false;
  // A limit of 0 keeps no text; only the count is needed.
  LogPieces pieces(0);
  if (!FeedFile(&log, &pieces)) return false;
  *lines = pieces.count();
  return true;
}

bool CookieLog::Trim() {
  LogLockFile lock(lock_path_, options_.lock_retries, options_.lock_pause);
  if (!lock.held()) return false;
  std::lock_guard<std::mutex> hold(mutex_);
  LogPieces pieces(kLogKeepLines);
  {
    // The scope closes the read handle before the rename replaces the file.
    File log;
    if (!log.Open(log_path_, Access::kRead, port::kShareRead, Disposition::kOpenExisting)) return false;
    if (!FeedFile(&log, &pieces)) return false;
  }
  const std::string kept = pieces.KeptText();
  // The temporary file sits beside the log, so the rename stays within one folder.
  const std::string temp_path = log_path_ + ".tmp";
  {
    File temp;
    if (!temp.Open(temp_path, Access::kWrite, port::kShareNone, Disposition::kCreateAlways)) return false;
    if (!temp.Write(kept.data(), kept.size())) {
      temp.Close();
      port::DeletePath(temp_path);
      return false;
    }
  }
  // If the rename fails, the temporary file is removed and the log stays untrimmed.
  if (port::RenamePath(temp_path, log_path_)) return true;
  port::DeletePath(temp_path);
  return false;
}

LogTime LocalLogTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  LogTime time;
  // tm_mon counts from 0 and tm_year from 1900.
  time.month = local.tm_mon + 1;
  time.day = local.tm_mday;
  time.year = local.tm_year + 1900;
  time.hour = local.tm_hour;
  time.minute = local.tm_min;
  time.second = local.tm_sec;
  return time;
}

}  // namespace qx::crumbwatch
