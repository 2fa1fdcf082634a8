// The exclusion table of "twexc.dat": modules declared safe by name, head
// checksum or both. Loaded once by whichever folder-scan worker first finds
// the file; read by every worker.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "common/format/twexc_file.h"

namespace qx::tapwatch {

constexpr char kExclusionFileName[] = "twexc.dat";
// Files longer than this are refused unread; decoded blocks are held to the
// same bound.
constexpr size_t kExclusionMaxBytes = 64u << 20;

// Thread-safe: every member takes the table's lock.
class KeyloggerExclusions {
 public:
  // Reads and parses the file. On any failure (missing, too long, not a
  // "PEST" file of kind 2, a block that does not decode, fewer records than
  // the count claims) returns false and leaves the table as it was.
  bool Load(const std::string& path);
  bool Loaded() const;

  // Record names are ANSI in the file and UTF-8 in the table.
  // The first record, in file order, whose name is empty or equals
  // display_name without regard to ASCII case (an empty display_name matches
  // any name), and whose checksum is 0 or equals crc (crc 0 or 0xFFFFFFFF
  // matches any checksum). Sets *index to it when given.
  bool Match(const std::string& display_name, uint32_t crc, size_t* index = nullptr) const;

  // Loads from an image in memory (the parsing behind Load).
  bool LoadImage(const uint8_t* data, size_t size);

 private:
  mutable std::mutex lock_;
  std::vector<ExclusionEntry> entries_;
  bool loaded_ = false;
};

}  // namespace qx::tapwatch
