/*
 * Builds, encodes and decodes the 1296-byte notification record. MakeNotification takes the
 * alert's checksum, its name cut to 63 characters and its record path. EncodeNotification writes
 * each field little-endian in field order, with the padding sent as zeros. DecodeNotification
 * reads every field back at its offsetof position.
 */
#include "memcheck/pest_notification.h"

#include <chrono>
#include <cstring>
#include <vector>

#include "common/base/byte_io.h"

namespace qx::memcheck {
namespace {

// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr uint64_t kUnixEpochAsFileTime = 116444736000000000ull;

// Copies at most `used` bytes of a text that need not be terminated within
// `source_size` bytes; the field is zero-filled and always terminated.
template <size_t N>
void CopyText(const char* source, size_t source_size, size_t used, char (&field)[N]) {
  static_assert(N > 0, "field");
  std::memset(field, 0, N);
  size_t n = 0;
  while (n < source_size && n < used && n < N - 1 && source[n] != '\0') ++n;
  // n is bounded by source_size, by used and by N - 1, so the zero-filled field always keeps its
  // terminator.
  std::memcpy(field, source, n);
}

std::string FieldText(const uint8_t* field, size_t size) {
  const void* zero = std::memchr(field, 0, size);
  // With no NUL in the field, the whole field is the text. A full 256-byte name decodes as 256
  // characters.
  const size_t length = zero != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - field) : size;
  return std::string(reinterpret_cast<const char*>(field), length);
}

}  // namespace

PestNotification MakeNotification(const PestAlert& alert, bool delete_file, bool acted, uint64_t detection_time) {
  PestNotification record;
  record.file_checksum = alert.detection.file_checksum;
  record.delete_file = delete_file ? 1 : 0;
  record.acted = acted ? 1 : 0;
  record.detection_time = detection_time;
  // At most 63 bytes of the 64-byte alert field go into the 256-byte record field.
  CopyText(alert.detection.pest_name, sizeof(alert.detection.pest_name), kNotificationNameUsed, record.pest_name);
  // The record's path is 8-bit: the alert's record path (the ANSI or short
  // form, taken at detection); with neither the field stays empty rather
  // than naming another file.
  static_assert(kNotificationPathUsed == kRecordPathUsed, "the alert's record path fits the field");
  CopyText(alert.record_path.c_str(), alert.record_path.size(), kNotificationPathUsed, record.path);
  return record;
}

uint64_t CurrentFileTime() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  // These are 100-ns ticks since 1970, and duration_cast truncates. At the Unix epoch itself the
  // result is exactly kUnixEpochAsFileTime.
  const auto ticks = std::chrono::duration_cast<std::chrono::duration<int64_t, std::ratio<1, 10000000>>>(since_epoch);
  return kUnixEpochAsFileTime + static_cast<uint64_t>(ticks.count());
}

NotificationBytes EncodeNotification(const PestNotification& record) {
  std::vector<uint8_t> bytes;
  bytes.reserve(kNotificationSize);
  ByteWriter writer(&bytes);
  writer.U32(record.file_checksum);
  writer.U8(record.delete_file);
  writer.U8(record.acted);
  // Zeros are written whatever the record's padding holds.
  writer.Zeros(sizeof(record.padding));
  writer.U64(record.detection_time);
  writer.Bytes(record.pest_name, sizeof(record.pest_name));
  writer.Bytes(record.path, sizeof(record.path));
  NotificationBytes out{};
  // The writes total 4 + 1 + 1 + 2 + 8 + 256 + 1024 = 1296 bytes, which matches out.size(), so the
  // copy fills the array exactly.
  std::memcpy(out.data(), bytes.data(), out.size());
  return out;
}

bool DecodeNotification(const uint8_t* data, size_t size, DecodedNotification* out) {
  if (data == nullptr || size != kNotificationSize) return false;
  ByteReader reader(data, size);
  DecodedNotification record;
  record.file_checksum = reader.U32At(offsetof(PestNotification, file_checksum));
  record.delete_file = reader.U8At(offsetof(PestNotification, delete_file)) != 0;
  record.acted = reader.U8At(offsetof(PestNotification, acted)) != 0;
  record.detection_time = reader.U64At(offsetof(PestNotification, detection_time));
  record.pest_name = FieldText(data + offsetof(PestNotification, pest_name), kNotificationNameSize);
  record.path = FieldText(data + offsetof(PestNotification, path), kNotificationPathSize);
  // The reader's state is checked once after all the reads. The result is built locally and moved
  // into out only on success, so a failure leaves out untouched.
  if (!reader.ok()) return false;
  *out = std::move(record);
  return true;
}

}  // namespace qx::memcheck
