// The ZIP layout as the reader sees it: the end record (ZIP64 too), the
// records of the central directory and the local headers, parsed from
// positioned reads. Counts and sizes in the records say only where to look:
// the directory is walked record by record as far as it parses, whatever the
// end record counts, and every disagreement is told to the caller. Portable;
// only zip_reader.cc uses this header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qx::zip_internal {

// Positioned reads over an open archive.
class ArchiveBytes {
 public:
  virtual ~ArchiveBytes() = default;
  // Up to n bytes at offset into out; the count read (short at the end of
  // the file), or -1 on an error.
  virtual int64_t ReadAt(uint64_t offset, uint8_t* out, uint32_t n) = 0;
  // The file's size, taken when the archive was opened.
  virtual uint64_t size() const = 0;
  // Exactly n bytes at offset, or false.
  bool ReadExact(uint64_t offset, uint8_t* out, uint32_t n) { return ReadAt(offset, out, n) == n; }
  // The n bytes at offset where they are in memory already (a small file
  // read whole), valid while the archive is open; null otherwise, and then
  // they are read with ReadAt.
  virtual const uint8_t* View(uint64_t /*offset*/, uint64_t /*n*/) { return nullptr; }
};

// General-purpose flag bits.
constexpr uint16_t kFlagEncrypted = 0x0001;
constexpr uint16_t kFlagDataDescriptor = 0x0008;
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflated = 8;

// What a central record and a local header both say of an entry.
struct EntryFields {
  std::string name;  // the stored bytes, up to the first zero byte
  uint16_t flags = 0;
  uint16_t method = 0;
  uint16_t mod_time = 0;
  uint32_t crc = 0;
  uint64_t compressed_size = 0;
  uint64_t uncompressed_size = 0;
};

// One record of the central directory.
struct CentralRecord : EntryFields {
  uint64_t local_header = 0;  // where the local header lies in the file
};

// A local header and where its data starts.
struct LocalRecord : EntryFields {
  uint64_t data = 0;  // first byte after the header, its name and extra field
};

struct Directory {
  std::vector<CentralRecord> records;  // in stored order
  // Why the records read may not be all the archive holds (a record that
  // does not parse, bytes left after the last one, a count that disagrees
  // with the end record); empty when the directory is whole.
  std::string problem;
};

// Finds the end record and walks the directory. False when the file holds
// no end record (no archive). At most max_records records are kept when
// max_records > 0; the walk ends there without judging the rest.
bool ReadDirectory(ArchiveBytes& bytes, uint32_t max_records, Directory* out);

// Reads the local header at offset; false when there is none or it does not
// fit the file.
bool ReadLocalHeader(ArchiveBytes& bytes, uint64_t offset, LocalRecord* out);

// What differs between a directory record and its local header: "name",
// "method", "sizes", joined by ", "; empty when they agree. Sizes of a local
// header that defers them to a data descriptor (flag bit 3, zeros) are not
// compared.
std::string CompareHeaders(const CentralRecord& central, const LocalRecord& local);

}  // namespace qx::zip_internal
