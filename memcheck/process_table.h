// The records of the watch loop: one ProcessEntry per running process in the
// ProcessTable that each pass refills (with the PassDetails beside it), the
// JudgedRecord key of processes already judged, and the WatchThreadParams
// block the watch thread starts with. Layouts are pinned: the table is a fixed 0x85000-byte block.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qx::memcheck {

// A checksum that could not be taken.
constexpr uint32_t kNoChecksum = 0xFFFFFFFFu;
// Size of the base-name and path fields, terminator included.
constexpr size_t kModuleTextSize = 256;
// Bytes of a process's main-module image that identify it in memory.
constexpr size_t kImageSampleSize = 4096;

// One process of a pass. Texts are NUL-terminated, in the OEM code page.
struct ProcessEntry {
  uint32_t process_id = 0;
  uint32_t reserved_checksum = kNoChecksum;    // always kNoChecksum; fpi2's third argument
  uint32_t memory_checksum = kNoChecksum;      // CRC-32 of the image's first 4096 bytes (imageCrc)
  uint32_t file_checksum = kNoChecksum;        // CRC-32 of the file's first min(size, 2047) bytes (pvt)
  uint32_t second_file_checksum = kNoChecksum; // CRC-32 of the file's first min(size, 4096) bytes
  char base_name[kModuleTextSize] = {};        // the executable's file name
  char path[kModuleTextSize] = {};             // the executable's full path
};
static_assert(sizeof(ProcessEntry) == 532, "ProcessEntry is 532 bytes");
static_assert(offsetof(ProcessEntry, process_id) == 0, "ProcessEntry.process_id");
static_assert(offsetof(ProcessEntry, reserved_checksum) == 4, "ProcessEntry.reserved_checksum");
static_assert(offsetof(ProcessEntry, memory_checksum) == 8, "ProcessEntry.memory_checksum");
static_assert(offsetof(ProcessEntry, file_checksum) == 12, "ProcessEntry.file_checksum");
static_assert(offsetof(ProcessEntry, second_file_checksum) == 16, "ProcessEntry.second_file_checksum");
static_assert(offsetof(ProcessEntry, base_name) == 20, "ProcessEntry.base_name");
static_assert(offsetof(ProcessEntry, path) == 276, "ProcessEntry.path");

// The key of a judged process: its id, when it was created and the path of
// its executable. The creation time tells a process from a later one that
// was given the same id; the path tells two programs apart whatever their
// file names.
struct JudgedRecord {
  uint32_t process_id = 0;
  uint32_t reserved = 0;
  uint64_t creation_time = 0;  // as the ProcessSource gives it; 0 when unknown
  char path[kModuleTextSize] = {};
};
static_assert(sizeof(JudgedRecord) == 272, "JudgedRecord is 272 bytes");
static_assert(offsetof(JudgedRecord, creation_time) == 8, "JudgedRecord.creation_time");
static_assert(offsetof(JudgedRecord, path) == 16, "JudgedRecord.path");

// Entries in the table, and how many of them a pass fills at most.
constexpr uint32_t kProcessTableEntries = 1024;
constexpr uint32_t kProcessEntryLimit = 1023;
// Pause between two passes of the watch loop.
constexpr uint32_t kWatchPauseMs = 1000;

// The table every pass refills from its start. Default-constructed entries
// have process id 0, every checksum kNoChecksum and empty texts. Allocate it
// on the heap (545 KB).
struct ProcessTable {
  ProcessEntry entries[kProcessTableEntries];
};
static_assert(sizeof(ProcessTable) == 0x85000, "ProcessTable is 1024 x 532 bytes");

// What a pass learns besides the table, whose layout is fixed: when each
// entry's process was created, and whether every listed process got an
// entry.
struct PassDetails {
  uint64_t creation_times[kProcessTableEntries] = {};  // 0: unknown
  bool complete = false;  // false also after a failed pass
};

// What the watch thread is started with.
struct WatchThreadParams {
  ProcessTable* table = nullptr;
  uint32_t entry_limit = kProcessEntryLimit;  // at most kProcessTableEntries
  uint32_t pause_ms = kWatchPauseMs;
};
static_assert(offsetof(WatchThreadParams, entry_limit) == sizeof(void*), "WatchThreadParams.entry_limit");
static_assert(offsetof(WatchThreadParams, pause_ms) == sizeof(void*) + 4, "WatchThreadParams.pause_ms");
static_assert(sizeof(WatchThreadParams) == sizeof(void*) + 8, "WatchThreadParams size");

}  // namespace qx::memcheck
