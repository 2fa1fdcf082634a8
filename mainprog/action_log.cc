/*
 * Formats and appends action-log records: FormatLogLine joins six escaped fields with tabs and CR
 * LF, UtcTimeText turns Unix seconds into a UTC date-time, and AppendToLog creates the folder,
 * locks the file, moves a full log aside and appends one line.
 */
#include "mainprog/action_log.h"

#include <chrono>
#include <cstdio>

#include "common/base/civil_date.h"
#include "common/port/file_lock.h"
#include "common/port/file_system.h"
#include "mainprog/quarantine_index.h"

namespace qx::mainprog {

std::string FormatLogLine(const LogRecord& record) {
  return EscapeField(record.time) + "\t" + EscapeField(record.action) + "\t" + EscapeField(record.outcome) + "\t" +
         EscapeField(record.pest_name) + "\t" + EscapeField(record.path) + "\t" + EscapeField(record.detail) + "\r\n";
}

std::string UtcTimeText(int64_t seconds) {
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  // Division truncates toward zero, so a negative time is floored here: -1 gives day -1 and 86399
  // seconds, which is 1969-12-31T23:59:59Z.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  int64_t year = 0;
  unsigned month = 0, day = 0;
  CivilFromDays(days, &year, &month, &day);
  char text[40];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02d:%02d:%02dZ", static_cast<long long>(year), month, day,
                static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60));
  return text;
}

std::string UtcTimeText() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return UtcTimeText(std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

bool AppendToLog(const std::string& log_folder, const LogRecord& record) {
  if (!port::CreateFolder(log_folder)) return false;
  const std::string path = log_folder + port::kPathSeparator + kLogFileName;
  port::FileLock lock;
  if (!lock.Lock(path, 10000)) return false;
  port::PathAttributes attributes;
  // Runs after the lock is taken; a log of 1 MiB or more is renamed before this line, and the line
  // is appended whether or not the rename succeeds.
  if (port::GetPathAttributes(path, &attributes) && attributes.size >= kMaxLogBytes) {
    port::RenamePath(path, log_folder + port::kPathSeparator + kOldLogFileName);
  }
  port::File out;
  const std::string line = FormatLogLine(record);
  // kOpenAlways creates a new actions.log after a rename, and SeekToEnd makes the write an append.
  return out.Open(path, port::Access::kWrite, port::kShareRead, port::Disposition::kOpenAlways) && out.SeekToEnd() &&
         out.Write(line.data(), line.size());
}

}  // namespace qx::mainprog
