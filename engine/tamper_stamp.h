// The tamper stamp of the exclusion file: the low 16 bits of the CRC-32 of
// the whole file, kept in bits 32..47 of the file's creation time. The engine
// stamps the file after each of its writes; a file whose content no longer
// matches its stamp was changed from outside and is emptied.
//
// Not every file system keeps a creation time that is written to it (wine
// ignores it, network shares and file systems without extended attributes
// drop it). There every engine write would look like tampering on the next
// load and destroy the user's list. So before judging a file tampered,
// TamperStamp checks that its folder can keep a stamp at all: from the
// read-back after its own last stamp there, or, when it has none (first
// load after the process started), by stamping a scratch file beside it
// (created new, never through a link, deleted again; see ProbeFolder).
// Where stamps are not kept, the check is skipped and the file is trusted.
//
// Thread-compatible: the caller serialises all calls on one object.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace qx::engine {

class TamperStamp {
 public:
  // The CRC-32 of the whole file; 0 when it cannot be opened, is empty or is
  // 4 GiB or larger. Opens with all sharing.
  static uint32_t FileChecksum(const std::string& path);

  // True (good) for a missing, empty, unopenable or correctly stamped file,
  // and for one in a folder that cannot keep stamps. Otherwise truncates the
  // file to length 0 and returns false (tampered).
  bool Verify(const std::string& path);

  // Writes the stamp of the current content into the creation time, leaving
  // the other two times as they are; does nothing for an empty or missing
  // file or one that cannot be opened for reading and writing. Learns from
  // the read-back whether the folder keeps stamps.
  void Stamp(const std::string& path);

  // What is known about path's folder: kept, not kept, or not yet known.
  enum class Knowledge { kUnknown, kKept, kNotKept };
  Knowledge KnowledgeFor(const std::string& path) const;

 private:
  bool FolderKeepsStamps(const std::string& path);
  static bool ProbeFolder(const std::string& path, bool* kept);

  std::map<std::string, bool> kept_by_folder_;
};

// Bits 32..47 of a FILETIME, where the stamp lives.
inline uint16_t StampOf(uint64_t creation_time) { return static_cast<uint16_t>(creation_time >> 32); }
inline uint64_t WithStamp(uint64_t creation_time, uint16_t stamp) {
  return (creation_time & ~(uint64_t{0xFFFF} << 32)) | (uint64_t{stamp} << 32);
}

}  // namespace qx::engine
