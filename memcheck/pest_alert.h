// The records of a detection: the DetectionRecord built when the engine
// names a running module, and the PestAlert (the detection followed by a
// copy of the process's entry) that the alert dialog and the notification
// queue read. The DetectionRecord's layout is pinned; the PestAlert stays in
// the program and carries the entry with its whole UTF-8 texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "memcheck/process_table.h"

namespace qx::memcheck {

// Size of the pest-name field, terminator included.
constexpr size_t kPestNameSize = 64;

struct DetectionRecord {
  uint32_t file_checksum = kNoChecksum;         // copy of the entry's file_checksum
  uint32_t second_file_checksum = kNoChecksum;  // copy of the entry's second_file_checksum
  uint32_t unused = 0;
  char pest_name[kPestNameSize] = {};           // NUL-terminated
};
static_assert(sizeof(DetectionRecord) == 76, "DetectionRecord is 76 bytes");
static_assert(offsetof(DetectionRecord, second_file_checksum) == 4, "DetectionRecord.second_file_checksum");
static_assert(offsetof(DetectionRecord, unused) == 8, "DetectionRecord.unused");
static_assert(offsetof(DetectionRecord, pest_name) == 12, "DetectionRecord.pest_name");

// Characters of a path that the 8-bit records handed to other programs
// carry (the companion pipe's record).
constexpr size_t kRecordPathUsed = 255;

struct PestAlert {
  DetectionRecord detection;
  ProcessEntry entry;
  // The entry's path for the 8-bit records: its exact ANSI form, else its
  // short (8.3) form, of at most kRecordPathUsed characters; empty when it
  // has neither. Taken at detection, while the file still exists (a short
  // form can no longer be asked for once the file is deleted).
  std::string record_path;
};

// Copies an engine pest name (not trusted to be terminated within
// name_size bytes) into the 64-byte field: at most its first 63 bytes, always
// terminated. A longer name is cut plainly, so the field stays a true prefix
// of the engine's name (the launcher is given the whole name).
void CopyPestName(const char* name, size_t name_size, char (&field)[kPestNameSize]);

// The detection for an entry and the engine's pest name.
DetectionRecord MakeDetection(const ProcessEntry& entry, const char* name, size_t name_size);

// The alert for an entry and the engine's pest name: the detection, the
// entry and the record path (above).
PestAlert MakePestAlert(const ProcessEntry& entry, const char* name, size_t name_size);

}  // namespace qx::memcheck
