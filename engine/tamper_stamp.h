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

namespace qx::port {
class File;
}

namespace qx::engine {

class TamperStamp {
 public:
  // The CRC-32 of the whole file; 0 when it cannot be opened, is empty or is
  // 4 GiB or larger. Opens with all sharing.
  static uint32_t FileChecksum(const std::string& path);
  // The same for content held in memory.
  static uint32_t Checksum(const std::string& content);

  // What Read found.
  enum class Reading {
    kTrusted,     // missing, empty, unjudged or correctly stamped: use it
    kMismatch,    // the stamp does not match the content, where stamps are kept
    kUnreadable,  // there, but it could not be read: *content is empty
  };

  // Reads the whole file into *content and judges its stamp against that
  // very content, through one handle (opened with all sharing, so a writer
  // may replace the file meanwhile). A missing file, an empty one, one whose
  // checksum is 0 or 0xFFFFFFFF, one that cannot be opened for reading and
  // writing (read-only, locked) and one in a folder that cannot keep stamps
  // are trusted. Changes nothing.
  Reading Read(const std::string& path, std::string* content);

  // Empties a file judged tampered (truncated to length 0, where it can be
  // opened for writing).
  static void Discard(const std::string& path);

  // Verify = Read, then Discard on a mismatch. True (good) for a missing,
  // empty, unopenable or correctly stamped file, and for one in a folder
  // that cannot keep stamps; false (tampered) when it was emptied.
  bool Verify(const std::string& path);

  // Writes the stamp of the file's current content into its creation time,
  // leaving the other two times as they are; does nothing for an empty or
  // missing file or one that cannot be opened for reading and writing.
  void Stamp(const std::string& path);

  // Stamps the open file (opened for reading and writing) as holding
  // content whose checksum is `checksum`; `path` names it, or a file in the
  // same folder. Does nothing for checksums 0 and 0xFFFFFFFF or when the
  // creation time already carries the stamp. Learns from the read-back
  // whether the folder keeps stamps.
  void Stamp(const std::string& path, port::File* file, uint32_t checksum);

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
