#include "tools/qxmemctl/format.h"

#include <cinttypes>
#include <cstdio>

#include "common/base/civil_date.h"
#include "tools/qxscan/report.h"

namespace qx::memctl {
namespace {

constexpr uint64_t kTicksPerSecond = 10000000;
constexpr int64_t kSecondsFrom1601To1970 = 11644473600;


std::string Checksum(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08" PRIX32, value);
  return text;
}

const char* YesNo(bool value) { return value ? "yes" : "no"; }
const char* TrueFalse(bool value) { return value ? "true" : "false"; }

}  // namespace

std::string FormatFileTime(uint64_t filetime, bool json) {
  if (filetime == 0) return json ? "" : "unknown";
  const int64_t seconds = static_cast<int64_t>(filetime / kTicksPerSecond) - kSecondsFrom1601To1970;
  const int64_t days = (seconds >= 0 ? seconds : seconds - 86399) / 86400;
  const int64_t in_day = seconds - days * 86400;
  int64_t year = 0;
  unsigned month = 0;
  unsigned day = 0;
  CivilFromDays(days, &year, &month, &day);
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

std::string FormatDetectionJson(const memcheck::DecodedNotification& record) {
  const std::string checksum =
      record.file_checksum == memcheck::kNoChecksum ? "null" : "\"" + Checksum(record.file_checksum) + "\"";
  return std::string("{\"pending\":true,\"time\":") + qxscan::JsonString(FormatFileTime(record.detection_time, true)) +
         ",\"filetime\":" + std::to_string(record.detection_time) +
         ",\"pest\":" + qxscan::JsonString(record.pest_name) + ",\"path\":" + qxscan::JsonString(record.path) +
         ",\"acted\":" + TrueFalse(record.acted) + ",\"delete\":" + TrueFalse(record.delete_file) +
         ",\"file_checksum\":" + checksum + "}";
}

std::string FormatNothingPending(bool json) { return json ? "{\"pending\":false}" : "no detection pending"; }

}  // namespace qx::memctl
