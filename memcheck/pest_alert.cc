/*
 * Builds the detection and the alert for a process entry. The detection takes the entry's two
 * checksums and a bounded copy of the engine's pest name. The alert adds a copy of the entry and
 * its 8-bit record path.
 */
#include "memcheck/pest_alert.h"

#include <cstring>

#include "common/port/text.h"

namespace qx::memcheck {

void CopyPestName(const char* name, size_t name_size, char (&field)[kPestNameSize]) {
  std::memset(field, 0, sizeof(field));
  if (name == nullptr) return;
  size_t n = 0;
  while (n < name_size && n < kPestNameSize - 1 && name[n] != '\0') ++n;
  // n stops at name_size, at 63 bytes or at the first NUL, whichever comes first, so the memset
  // above always leaves the terminator.
  std::memcpy(field, name, n);
}

PestAlert MakePestAlert(const ProcessEntry& entry, const char* name, size_t name_size) {
  PestAlert alert;
  alert.detection = MakeDetection(entry, name, name_size);
  alert.entry = entry;
  // When no 8-bit form is found the path is cleared, so it is empty rather than holding whatever
  // the call left.
  if (!port::AnsiPathFor(entry.path, kRecordPathUsed, &alert.record_path)) alert.record_path.clear();
  return alert;
}

DetectionRecord MakeDetection(const ProcessEntry& entry, const char* name, size_t name_size) {
  DetectionRecord detection;
  detection.file_checksum = entry.file_checksum;
  detection.second_file_checksum = entry.second_file_checksum;
  CopyPestName(name, name_size, detection.pest_name);
  return detection;
}

}  // namespace qx::memcheck
