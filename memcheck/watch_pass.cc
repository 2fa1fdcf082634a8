#include "memcheck/watch_pass.h"

#include <utility>

#include "common/base/crc32.h"
#include "common/base/file_identity.h"

namespace qx::memcheck {
namespace {

// Takes the checksums of the open process: from the cache, or computed and
// cached when its image could be read.
void TakeChecksums(ProcessSource& source, ChecksumCache& cache, uint64_t image_base, ProcessEntry* entry) {
  ProcessEntry cached;
  if (cache.Find(*entry, &cached)) {
    entry->reserved_checksum = cached.reserved_checksum;
    entry->memory_checksum = cached.memory_checksum;
    entry->file_checksum = cached.file_checksum;
    entry->second_file_checksum = cached.second_file_checksum;
    return;
  }
  uint8_t image[kImageSampleSize];
  if (!source.ReadImage(image_base, image)) return;
  entry->memory_checksum = Crc32(image, sizeof(image));
  // The file is read by its whole path; a process whose path is unknown
  // keeps kNoChecksum and is judged by its memory alone.
  FileChecksums file;
  if (!entry->path.empty()) ComputeFileChecksums(entry->path, &file);
  entry->file_checksum = file.identity;
  entry->second_file_checksum = file.second;
  cache.Insert(*entry);
}

}  // namespace

int32_t RunWatchPass(ProcessSource& source, ChecksumCache& cache, ProcessTable& table, uint32_t limit,
                     PassDetails* details) {
  if (limit > kProcessTableEntries) limit = kProcessTableEntries;
  if (details != nullptr) details->complete = false;
  if (!source.StartPass()) return -1;
  uint32_t count = 0;
  uint32_t process_id = 0;
  bool listed_all = false;
  while (count < limit) {
    if (!source.NextProcess(&process_id)) {
      listed_all = true;
      break;
    }
    const uint32_t index = count++;
    ProcessEntry& entry = table.entries[index];
    entry = ProcessEntry();
    entry.process_id = process_id;
    ProcessModule module;
    const bool opened = source.OpenProcess(&module);
    entry.base_name = std::move(module.base_name);
    entry.path = std::move(module.path);
    if (details != nullptr) details->creation_times[index] = module.creation_time;
    if (!opened) continue;
    TakeChecksums(source, cache, module.image_base, &entry);
    source.CloseProcess();
  }
  source.EndPass();
  if (details != nullptr) details->complete = listed_all;
  return static_cast<int32_t>(count);
}

}  // namespace qx::memcheck
