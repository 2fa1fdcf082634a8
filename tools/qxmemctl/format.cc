/*
 * Renders detection records and FILETIME stamps as the strings qxmemctl prints. FormatFileTime
 * turns 100-nanosecond ticks since 1601 into a UTC calendar date through CivilFromDays, and both
 * record formatters use it. Text output copies the record's strings unescaped, while JSON goes
 * through JsonWriter, which escapes them. A checksum equal to kNoChecksum becomes "none" in text
 * and null in JSON.
 */
#include "tools/qxmemctl/format.h"

#include <cinttypes>
#include <cstdio>
#include <sstream>

#include "common/base/civil_date.h"
#include "common/base/json_writer.h"

namespace qx::memctl {
namespace {

constexpr uint64_t kTicksPerSecond = 10000000;
constexpr int64_t kSecondsFrom1601To1970 = 11644473600;


// The buffer holds "0x", eight uppercase hex digits and the terminator; %08 keeps leading zeros,
// so 0x12ABCD prints as 0x0012ABCD.
std::string Checksum(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08" PRIX32, value);
  return text;
}

const char* YesNo(bool value) { return value ? "yes" : "no"; }

}  // namespace

std::string FormatFileTime(uint64_t filetime, bool json) {
  // 0 means no time; JSON then gets an empty string rather than "unknown".
  if (filetime == 0) return json ? "" : "unknown";
  // Sub-second ticks are dropped by the integer division before the epoch shift. The subtraction
  // is signed because stamps before 1970 go negative.
  const int64_t seconds = static_cast<int64_t>(filetime / kTicksPerSecond) - kSecondsFrom1601To1970;
  // C++ division truncates toward zero, so negative seconds are first shifted by 86399 to round
  // down. For seconds -1, days is -86400/86400 = -1 and in_day is 86399, giving 23:59:59 of the
  // day before 1970.
  const int64_t days = (seconds >= 0 ? seconds : seconds - 86399) / 86400;
  const int64_t in_day = seconds - days * 86400;
  int64_t year = 0;
  unsigned month = 0;
  unsigned day = 0;
  CivilFromDays(days, &year, &month, &day);
  // 48 bytes leave room for the five-digit years that the largest stamps reach.
  char text[48];
  std::snprintf(text, sizeof(text), json ? "%04" PRId64 "-%02u-%02uT%02u:%02u:%02uZ" : "%04" PRId64 "-%02u-%02u %02u:%02u:%02u UTC",
                year, month, day, static_cast<unsigned>(in_day / 3600), static_cast<unsigned>(in_day / 60 % 60),
                static_cast<unsigned>(in_day % 60));
  return text;
}

std::string FormatDetectionText(const memcheck::DecodedNotification& record) {
  const std::string checksum =
      record.file_checksum == memcheck::kNoChecksum ? "none" : Checksum(record.file_checksum);
  return FormatFileTime(record.detection_time, false) + " " + record.pest_name + ": " + record.path +
         " (acted: " + YesNo(record.acted) + ", delete: " + YesNo(record.delete_file) + ", checksum: " + checksum +
         ")";
}

// Key order is fixed; filetime carries the raw value beside the formatted time.
std::string FormatDetectionJson(const memcheck::DecodedNotification& record) {
  std::ostringstream out;
  JsonWriter json(&out, JsonWriter::Layout::kCompact);
  json.BeginObject();
  json.Key("pending");
  json.Bool(true);
  json.Key("time");
  json.String(FormatFileTime(record.detection_time, true));
  json.Key("filetime");
  json.Uint(record.detection_time);
  json.Key("pest");
  json.String(record.pest_name);
  json.Key("path");
  json.String(record.path);
  json.Key("acted");
  json.Bool(record.acted);
  json.Key("delete");
  json.Bool(record.delete_file);
  json.Key("file_checksum");
  if (record.file_checksum == memcheck::kNoChecksum) {
    json.Null();
  } else {
    json.String(Checksum(record.file_checksum));
  }
  json.EndObject();
  return out.str();
}

std::string FormatNothingPending(bool json) { return json ? "{\"pending\":false}" : "no detection pending"; }

}  // namespace qx::memctl
