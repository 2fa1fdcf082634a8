// The identifying checksums of a file on disk: the CRC-32 of its first
// min(size, 2047) bytes (the signature database's `pvt`, by which the engine
// identifies files) and, for the memory scanner, of its first
// min(size, 4096) bytes. One computation shared by the engine's file
// identification and the memory scanner, so both always agree.
//
// Threading: no state; safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/port/file_system.h"

namespace qx {

// How many leading bytes identify content: 0x7FF, the same for files,
// buffers and archive entries.
constexpr uint32_t kIdentityPrefix = 2047;
// The longer prefix of the memory scanner's second file checksum.
constexpr uint32_t kSecondIdentityPrefix = 4096;
// A checksum that could not be taken.
constexpr uint32_t kNoFileChecksum = 0xFFFFFFFFu;

// Can a file of this size be identified? Not when empty or 4 GiB or larger.
inline bool IdentifiableSize(uint64_t size) { return size != 0 && (size >> 32) == 0; }

// How many leading bytes of a file of this size identify it.
inline size_t PrefixLength(uint64_t size, size_t limit = kIdentityPrefix) {
  return static_cast<size_t>(size < limit ? size : limit);
}

// Reads up to n bytes from the file's position into prefix, going on after
// short reads; stops at the end or an error. Returns the count read; bytes
// not read are left as they were. *failed (when given) tells whether it
// stopped on a read error rather than at the end.
inline size_t ReadPrefix(port::File& file, uint8_t* prefix, size_t n, bool* failed = nullptr) {
  size_t done = 0;
  bool error = false;
  while (done < n) {
    const int64_t got = file.Read(prefix + done, n - done);
    if (got <= 0) {
      error = got < 0;
      break;
    }
    done += static_cast<size_t>(got);
  }
  if (failed != nullptr) *failed = error;
  return done;
}

struct FileChecksums {
  uint32_t identity = kNoFileChecksum;  // first min(size, 2047) bytes
  uint32_t second = kNoFileChecksum;    // first min(size, 4096) bytes
};

// Opens path for reading, sharing read access only, and takes its
// checksums: each over exactly min(size, prefix) bytes from the start, read
// into a zero-filled buffer (bytes a short read leaves zero still count).
// False, with both checksums kNoFileChecksum, when the file cannot be opened
// or is empty or 4 GiB or larger. With want_second false only the first
// 2047 bytes are read and the second checksum stays kNoFileChecksum.
bool ComputeFileChecksums(const std::string& path, FileChecksums* checksums, bool want_second = true);

}  // namespace qx
