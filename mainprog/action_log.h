// The main program's action log: one line per action, appended to
// "logs/actions.log" under the suite's data folder (docs/quarantine.md).
//
//   <time> TAB <action> TAB <outcome> TAB <pest> TAB <path> TAB <detail> CR LF
//
// time: UTC "2024-05-01T12:30:00Z"; action: HANDOVER, DELETE, QUARANTINE,
// IGNORE, MAIL, RESTORE, PURGE; outcome: one word (below); texts UTF-8,
// escaped as in the quarantine index. The file is kept below kMaxLogBytes: a
// longer one becomes "actions.old.log" (replacing the previous one) before
// the next line is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qx::mainprog {

constexpr char kLogFolderName[] = "logs";
constexpr char kLogFileName[] = "actions.log";
constexpr char kOldLogFileName[] = "actions.old.log";
constexpr uint64_t kMaxLogBytes = 1u << 20;

struct LogRecord {
  std::string time;
  std::string action;   // HANDOVER, DELETE, QUARANTINE, IGNORE, MAIL, RESTORE, PURGE
  std::string outcome;  // done, gone, scheduled, unconfirmed, refused, failed
  std::string pest_name;
  std::string path;
  std::string detail;
};

// The line for a record, CR LF included.
std::string FormatLogLine(const LogRecord& record);

// The current time in UTC as the log and the index write it.
std::string UtcTimeText();
// A time (seconds since 1970-01-01 UTC) as the log writes it.
std::string UtcTimeText(int64_t seconds);

// Appends the record's line to folder/actions.log (the folder is created
// when missing; its parent must exist), under the file's lock so lines of
// programs running at once never mix. False when it could not be written.
bool AppendToLog(const std::string& log_folder, const LogRecord& record);

}  // namespace qx::mainprog
