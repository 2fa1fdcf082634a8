/*
 * Tests the notification record. They check its byte layout, an encode/decode round trip, how the
 * name is cut while the path is taken only from the alert's record path, bounded decoding of
 * unterminated or junk fields and of wrong sizes, and the FILETIME epoch.
 */
#include "memcheck/pest_notification.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace qx::memcheck {
namespace {

PestAlert MakeAlert(uint32_t file_checksum, const std::string& name, const std::string& path) {
  PestAlert alert;
  alert.detection.file_checksum = file_checksum;
  // strncpy copies at most 63 bytes into the zero-initialised field, so the name stays terminated.
  std::strncpy(alert.detection.pest_name, name.c_str(), sizeof(alert.detection.pest_name) - 1);
  alert.entry.path = path;
  alert.record_path = path;
  alert.entry.file_checksum = file_checksum;
  return alert;
}

// The top byte is widened to uint32_t before the 24-bit shift, so a byte of 0x80 or more does not
// land in the int sign bit.
uint32_t U32At(const NotificationBytes& bytes, size_t offset) {
  return bytes[offset] | (bytes[offset + 1] << 8) | (bytes[offset + 2] << 16) |
         (static_cast<uint32_t>(bytes[offset + 3]) << 24);
}

TEST(PestNotificationTest, EncodesEveryFieldAtItsOffsetLittleEndian) {
  PestNotification record =
      MakeNotification(MakeAlert(0x11223344u, "Trojan.Sample", "C:\\pests\\sample.exe"), true, false,
                       0x0102030405060708ull);
  // Setting the padding checks that bytes 6 and 7 still go out as zeros.
  record.padding[0] = 0xAA;  // never sent: the padding goes out as zeros
  const NotificationBytes bytes = EncodeNotification(record);

  ASSERT_EQ(bytes.size(), 1296u);
  EXPECT_EQ(U32At(bytes, 0), 0x11223344u);
  EXPECT_EQ(bytes[4], 1);
  EXPECT_EQ(bytes[5], 0);
  EXPECT_EQ(bytes[6], 0);
  EXPECT_EQ(bytes[7], 0);
  // 0x0102030405060708 is stored low word first: 0x05060708 at offset 8 and 0x01020304 at offset
  // 12.
  EXPECT_EQ(U32At(bytes, 8), 0x05060708u);
  EXPECT_EQ(U32At(bytes, 12), 0x01020304u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[16])), "Trojan.Sample");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[272])), "C:\\pests\\sample.exe");
  // Byte 1295 is the last byte of the path field, which stays zero after the short path.
  EXPECT_EQ(bytes[1295], 0);
}

TEST(PestNotificationTest, DecodeReturnsWhatWasEncoded) {
  const PestNotification record =
      MakeNotification(MakeAlert(kNoChecksum, "Adware.X", "D:\\x\\y z.exe"), false, true, 133000000000000000ull);
  const NotificationBytes bytes = EncodeNotification(record);
  DecodedNotification decoded;
  ASSERT_TRUE(DecodeNotification(bytes.data(), bytes.size(), &decoded));
  EXPECT_EQ(decoded.file_checksum, kNoChecksum);
  EXPECT_FALSE(decoded.delete_file);
  EXPECT_TRUE(decoded.acted);
  EXPECT_EQ(decoded.detection_time, 133000000000000000ull);
  EXPECT_EQ(decoded.pest_name, "Adware.X");
  EXPECT_EQ(decoded.path, "D:\\x\\y z.exe");
}

TEST(PestNotificationTest, TheNameIsCutButThePathIsTheAlertsRecordPath) {
  PestAlert alert = MakeAlert(1, "", "");
  // The name field full to the last byte, without a terminator.
  std::memset(alert.detection.pest_name, 'n', sizeof(alert.detection.pest_name));
  // 3 + 252 = 255 characters, exactly kNotificationPathUsed.
  const std::string longest = "C:\\" + std::string(252, 'p');  // 255 characters: fits
  alert.entry.path = longest + "\\deeper\\pest.exe";
  alert.record_path = longest;
  PestNotification record = MakeNotification(alert, false, false, 0);
  // The 64 'n' bytes have no terminator. CopyText stops at the 63 bytes used.
  EXPECT_EQ(std::string(record.pest_name), std::string(63, 'n'));
  EXPECT_EQ(std::string(record.path), longest);
  // No 8-bit form: the field stays empty; the entry's path is never cut
  // into it.
  alert.record_path.clear();
  record = MakeNotification(alert, false, false, 0);
  EXPECT_EQ(std::string(record.path), "");
  EXPECT_EQ(record.path[kNotificationPathSize - 1], '\0');
}

TEST(PestNotificationTest, DecodeIsBoundedByTheFieldsAndTheSize) {
  NotificationBytes bytes{};
  // Name field without any terminator; path with junk after its terminator;
  // flags that are neither 0 nor 1.
  std::memset(&bytes[16], 'N', 256);
  // The 13 bytes include the NUL after "C:\\a.exe", so "junk" sits after the terminator and must
  // be ignored.
  std::memcpy(&bytes[272], "C:\\a.exe\0junk", 13);
  bytes[4] = 2;
  bytes[5] = 0xFF;
  DecodedNotification decoded;
  ASSERT_TRUE(DecodeNotification(bytes.data(), bytes.size(), &decoded));
  // The unterminated name decodes as the whole 256-byte field.
  EXPECT_EQ(decoded.pest_name, std::string(256, 'N'));
  EXPECT_EQ(decoded.path, "C:\\a.exe");
  // Any non-zero flag byte, such as 2 or 0xFF, decodes as true.
  EXPECT_TRUE(decoded.delete_file);
  EXPECT_TRUE(decoded.acted);

  DecodedNotification untouched;
  untouched.pest_name = "keep";
  // A size one byte short and a null buffer both fail, and decoded fields are not written on
  // failure.
  EXPECT_FALSE(DecodeNotification(bytes.data(), bytes.size() - 1, &untouched));
  EXPECT_FALSE(DecodeNotification(nullptr, 0, &untouched));
  EXPECT_EQ(untouched.pest_name, "keep");
}

TEST(PestNotificationTest, CurrentFileTimeCountsFrom1601) {
  // 2020-01-01 and 2200-01-01 as FILETIME values.
  const uint64_t now = CurrentFileTime();
  // The bounds are FILETIME values for 2020-01-01 and 2200-01-01, so a count from 1970 instead of
  // 1601 would fall below the lower one.
  EXPECT_GT(now, 132223104000000000ull);
  EXPECT_LT(now, 189025056000000000ull);
}

}  // namespace
}  // namespace qx::memcheck
