// The records of the watch loop: one ProcessEntry per running process in the
// ProcessTable that each pass refills (with the PassDetails beside it), the
// JudgedRecord key of processes already judged, and the WatchThreadParams
// block the watch thread starts with. These records stay inside the program,
// so their texts are UTF-8 of any length (a path as the system has it, never
// cut); only the records handed to other programs (PestNotification,
// MemScannerOptions) hold 8-bit text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qx::memcheck {

// A checksum that could not be taken.
constexpr uint32_t kNoChecksum = 0xFFFFFFFFu;
// Bytes of a process's main-module image that identify it in memory.
constexpr size_t kImageSampleSize = 4096;

// One process of a pass. Texts are UTF-8, whole; empty when unknown.
struct ProcessEntry {
  uint32_t process_id = 0;
  uint32_t reserved_checksum = kNoChecksum;    // always kNoChecksum; fpi2's third argument
  uint32_t memory_checksum = kNoChecksum;      // CRC-32 of the image's first 4096 bytes (imageCrc)
  uint32_t file_checksum = kNoChecksum;        // CRC-32 of the file's first min(size, 2047) bytes (pvt)
  uint32_t second_file_checksum = kNoChecksum; // CRC-32 of the file's first min(size, 4096) bytes
  std::string base_name;                       // the executable's file name
  std::string path;                            // the executable's full path
};

// The key of a judged process: its id, when it was created and the path of
// its executable. The creation time tells a process from a later one that
// was given the same id; the path tells two programs apart whatever their
// file names.
struct JudgedRecord {
  uint32_t process_id = 0;
  uint32_t reserved = 0;
  uint64_t creation_time = 0;  // as the ProcessSource gives it; 0 when unknown
  std::string path;            // UTF-8, whole
};

// Entries in the table, and how many of them a pass fills at most.
constexpr uint32_t kProcessTableEntries = 1024;
constexpr uint32_t kProcessEntryLimit = 1023;
// Pause between two passes of the watch loop.
constexpr uint32_t kWatchPauseMs = 1000;

// The table every pass refills from its start. Default-constructed entries
// have process id 0, every checksum kNoChecksum and empty texts. Allocate it
// on the heap.
struct ProcessTable {
  ProcessEntry entries[kProcessTableEntries];
};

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
