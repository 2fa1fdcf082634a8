// The record that tells another program about a detection, and the request
// protocol of the named pipe that hands it out: the client writes the 4-byte
// request code; the server answers one byte (kNoNotification, or
// kNotificationFollows and then the 1296-byte record) and disconnects. Any
// other request gets no answer. Portable: the record's bytes are
// little-endian and read and written at fixed offsets.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "memcheck/pest_alert.h"

namespace qx::memcheck {

constexpr char kNotificationPipeName[] = "\\\\.\\pipe\\qxh13";
constexpr uint32_t kNotificationRequestCode = 0x90909090u;
constexpr uint8_t kNoNotification = 0;
constexpr uint8_t kNotificationFollows = 1;

// Field sizes, terminators included, and how many characters are used.
constexpr size_t kNotificationNameSize = 256;
constexpr size_t kNotificationNameUsed = 63;
constexpr size_t kNotificationPathSize = 1024;
constexpr size_t kNotificationPathUsed = 255;

// One detection. Texts are NUL-terminated in the ANSI code page of the
// scanner's machine; bytes after a terminator carry no meaning. The path is
// the file's exact ANSI form, else its short (8.3) form, else empty: never a
// cut or substituted path.
struct PestNotification {
  uint32_t file_checksum = kNoChecksum;  // the module file's checksum (pvt); kNoChecksum: unreadable
  uint8_t delete_file = 0;               // 1: the file was to be deleted
  uint8_t acted = 0;                     // 1: the process was ended and its startup references cleaned
  uint8_t padding[2] = {};
  uint64_t detection_time = 0;           // FILETIME (100 ns since 1601-01-01, UTC) when queued
  char pest_name[kNotificationNameSize] = {};
  char path[kNotificationPathSize] = {};
};
static_assert(sizeof(PestNotification) == 1296, "PestNotification is 1296 bytes");
static_assert(offsetof(PestNotification, file_checksum) == 0, "PestNotification.file_checksum");
static_assert(offsetof(PestNotification, delete_file) == 4, "PestNotification.delete_file");
static_assert(offsetof(PestNotification, acted) == 5, "PestNotification.acted");
static_assert(offsetof(PestNotification, padding) == 6, "PestNotification.padding");
static_assert(offsetof(PestNotification, detection_time) == 8, "PestNotification.detection_time");
static_assert(offsetof(PestNotification, pest_name) == 16, "PestNotification.pest_name");
static_assert(offsetof(PestNotification, path) == 272, "PestNotification.path");

constexpr size_t kNotificationSize = sizeof(PestNotification);
using NotificationBytes = std::array<uint8_t, kNotificationSize>;

// The record of a detection: checksum, name and path from the alert (the
// name cut to the characters used; the path is the alert's record_path;
// both always terminated), the two flags, and the given time.
PestNotification MakeNotification(const PestAlert& alert, bool delete_file, bool acted, uint64_t detection_time);

// The current time as a FILETIME value.
uint64_t CurrentFileTime();

// The record's wire form (little-endian at the offsets above).
NotificationBytes EncodeNotification(const PestNotification& record);

// A received record as the client sees it. Texts end at their terminator, or
// at the field's end when the sender left none.
struct DecodedNotification {
  uint32_t file_checksum = kNoChecksum;
  bool delete_file = false;
  bool acted = false;
  uint64_t detection_time = 0;
  std::string pest_name;
  std::string path;
};

// Decodes the wire form; false when size is not exactly kNotificationSize.
bool DecodeNotification(const uint8_t* data, size_t size, DecodedNotification* out);

}  // namespace qx::memcheck
