// The identifying prefix of a file: how many leading bytes identify it and
// how they are read. Shared by the identification and the folder walk, which
// reads the prefix itself when it opens a file for its "PK" test.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/port/file_system.h"

namespace qx::engine {

// How many leading bytes identify content: 0x7FF, the same for files,
// buffers and archive entries.
constexpr uint32_t kIdentityPrefix = 2047;

// Can a file of this size be identified? Not when empty or 4 GiB or larger.
inline bool IdentifiableSize(uint64_t size) { return size != 0 && (size >> 32) == 0; }

// How many leading bytes of a file of this size identify it.
inline size_t PrefixLength(uint64_t size) {
  return static_cast<size_t>(size < kIdentityPrefix ? size : kIdentityPrefix);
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

}  // namespace qx::engine
