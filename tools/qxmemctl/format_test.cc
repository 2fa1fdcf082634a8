/*
 * Checks FormatFileTime at its edges and both detection formats against exact expected strings.
 * Each FILETIME case is built from seconds since 1970 plus kSecondsTo1970, scaled by
 * kTicksPerSecond. The cases cover zero, the 1601 epoch, a leap day with sub-second ticks dropped,
 * and the largest 64-bit value. Record fills a DecodedNotification with a fixed time, so each
 * detection case varies only checksum, flags and strings, including quotes, control characters and
 * a byte that is not UTF-8.
 */
#include "tools/qxmemctl/format.h"

#include <gtest/gtest.h>

#include <string>

namespace qx::memctl {
namespace {

// FILETIME of a UTC date and time.
constexpr uint64_t kTicksPerSecond = 10000000;
// Matches the offset FormatFileTime subtracts, so kSecondsTo1970 * kTicksPerSecond is the stamp of
// 1970-01-01 00:00:00.
constexpr uint64_t kSecondsTo1970 = 11644473600;

TEST(QxmemctlFormatTest, FileTimes) {
  struct Case {
    uint64_t filetime;
    const char* text;
    const char* json;
  };
  // Tick 1 is under a second past the 1601 epoch, so it prints as that day's midnight. Adding
  // 9999999 ticks to 23:59:59 shows the fraction is cut, not rounded.
  const Case cases[] = {
      {0, "unknown", ""},
      {kSecondsTo1970 * kTicksPerSecond, "1970-01-01 00:00:00 UTC", "1970-01-01T00:00:00Z"},
      {1, "1601-01-01 00:00:00 UTC", "1601-01-01T00:00:00Z"},
      // 2024-02-29 23:59:59 (a leap day), sub-second ticks dropped.
      {(kSecondsTo1970 + 1709251199) * kTicksPerSecond + 9999999, "2024-02-29 23:59:59 UTC", "2024-02-29T23:59:59Z"},
      {(kSecondsTo1970 + 1798761600) * kTicksPerSecond, "2027-01-01 00:00:00 UTC", "2027-01-01T00:00:00Z"},
      // The largest value a hostile record can carry still prints a date.
      {UINT64_MAX, "60056-05-28 05:36:10 UTC", "60056-05-28T05:36:10Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatFileTime(c.filetime, false), c.text) << c.filetime;
    EXPECT_EQ(FormatFileTime(c.filetime, true), c.json) << c.filetime;
  }
}

// remove sets delete_file. The time is fixed at 2027-01-01 00:00:00, which appears in every
// expected line.
memcheck::DecodedNotification Record(uint32_t checksum, bool acted, bool remove, const std::string& name,
                                     const std::string& path) {
  memcheck::DecodedNotification record;
  record.file_checksum = checksum;
  record.acted = acted;
  record.delete_file = remove;
  record.detection_time = (kSecondsTo1970 + 1798761600) * kTicksPerSecond;
  record.pest_name = name;
  record.path = path;
  return record;
}

TEST(QxmemctlFormatTest, DetectionsAsTextAndJson) {
  struct Case {
    memcheck::DecodedNotification record;
    const char* text;
    const char* json;
  };
  const Case cases[] = {
      {Record(0x0012ABCD, true, true, "Trojan.Sample", "C:\\pests\\sample.exe"),
       "2027-01-01 00:00:00 UTC Trojan.Sample: C:\\pests\\sample.exe (acted: yes, delete: yes, checksum: 0x0012ABCD)",
       "{\"pending\":true,\"time\":\"2027-01-01T00:00:00Z\",\"filetime\":134432352000000000,"
       "\"pest\":\"Trojan.Sample\",\"path\":\"C:\\\\pests\\\\sample.exe\",\"acted\":true,\"delete\":true,"
       "\"file_checksum\":\"0x0012ABCD\"}"},
      {Record(memcheck::kNoChecksum, false, false, "Ad \"Quote\"", "D:\\a\tb\x01.exe"),
       "2027-01-01 00:00:00 UTC Ad \"Quote\": D:\\a\tb\x01.exe (acted: no, delete: no, checksum: none)",
       "{\"pending\":true,\"time\":\"2027-01-01T00:00:00Z\",\"filetime\":134432352000000000,"
       "\"pest\":\"Ad \\\"Quote\\\"\",\"path\":\"D:\\\\a\\tb\\u0001.exe\",\"acted\":false,\"delete\":false,"
       "\"file_checksum\":null}"},
      // A byte that is not UTF-8 stays valid JSON.
      {Record(1, false, true, "X\xE9", ""),
       "2027-01-01 00:00:00 UTC X\xE9:  (acted: no, delete: yes, checksum: 0x00000001)",
       "{\"pending\":true,\"time\":\"2027-01-01T00:00:00Z\",\"filetime\":134432352000000000,"
       "\"pest\":\"X\\u00e9\",\"path\":\"\",\"acted\":false,\"delete\":true,\"file_checksum\":\"0x00000001\"}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatDetectionText(c.record), c.text);
    EXPECT_EQ(FormatDetectionJson(c.record), c.json);
  }
  EXPECT_EQ(FormatNothingPending(false), "no detection pending");
  EXPECT_EQ(FormatNothingPending(true), "{\"pending\":false}");
}

}  // namespace
}  // namespace qx::memctl
