// Reading ZIP archives for the scans: open an archive (by path, or a scratch
// file through its open handle), list its entries by index, read an entry's
// content piece by piece or inflate it whole into memory or a new file. A thin
// wrapper over minizip that turns every library failure into a false result:
// damaged or hostile archives make calls fail, never crash or throw.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qx {

class ZipTempFile;

class ZipReader {
 public:
  // Size of the slices in which entries are inflated and written.
  static constexpr uint32_t kWorkBufferSize = 65536;
  // Largest entry ExtractToMemory inflates unless told otherwise.
  static constexpr uint64_t kDefaultMemoryLimit = 256u * 1024 * 1024;
  // Largest entry ExtractToFile writes unless told otherwise: the largest
  // size an entry's 32-bit size field can state.
  static constexpr uint64_t kDefaultFileLimit = 0xFFFFFFFFu;

  ZipReader() = default;
  ~ZipReader() { Close(); }
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  // Opens the archive at `path` (an ANSI path), closing any archive opened
  // before. Tries the normal mode first (read access; others may read the
  // file but not write it), then the read-only mode (others may also write
  // it), and then reads the central directory. Returns false when the file
  // cannot be opened in either mode or is no readable archive.
  // max_entries > 0 indexes at most that many records (the rest stay out of
  // reach), so a directory of millions of records costs no more than the
  // caller means to look at.
  bool Open(const std::string& path, uint32_t max_entries = 0);
  // The same over a scratch file's open handle; the file must stay open
  // while this archive is. Reads go to explicit offsets, so the handle's
  // file position does not matter.
  bool Open(const ZipTempFile& file, uint32_t max_entries = 0);
  bool is_open() const { return archive_ != nullptr || empty_open_; }
  // Whether the open succeeded only in the read-only mode.
  bool opened_read_only() const { return read_only_; }

  // Number of entries, addressed by index from 0. These are the records of
  // the central directory that could be read, in their stored order; a
  // damaged record ends the list. 0 when no archive is open.
  uint32_t Count() const { return static_cast<uint32_t>(entries_.size()); }

  // The entry's stored name, with "\" between its folders (the archive
  // stores "/"), and its uncompressed size; a size above 32 bits is given as
  // 0xFFFFFFFF. Either output may be null. False for an index past Count().
  bool EntryInfo(uint32_t index, std::string* stored_name, uint32_t* uncompressed_size) const;
  // The uncompressed size the directory states, all 64 bits; 0 past Count().
  uint64_t StatedSize(uint32_t index) const;

  // Where the entry's local header starts in the file: records that share
  // one point at the same data. Reads that header (once; the answer is
  // kept). False past Count(), while an entry is open for reading, or when
  // the header cannot be read or disagrees with the directory record.
  bool LocalHeaderOffset(uint32_t index, uint64_t* offset);

  // Reading one entry at a time, in pieces, without holding it whole.
  // OpenEntry fails (nothing open then) for an encrypted entry, a method
  // other than stored or deflated, or a local header that cannot be read or
  // disagrees with the directory. Opening another entry or closing the
  // archive closes the open one.
  bool OpenEntry(uint32_t index);
  // Up to n bytes of the open entry's content, continuing where the last
  // read ended: the count (0 once the stated size has been delivered or the
  // data ends), or -1 when the data is damaged or cannot be read. Never
  // delivers more than the stated size in total.
  int32_t ReadEntry(uint8_t* out, uint32_t n);
  // Whether the whole stated size has been delivered.
  bool EntryAtEnd() const;
  // Closes the open entry. True only when the whole stated size was read,
  // without an error, and the CRC matches.
  bool CloseEntry();

  // Replaces *out with the entry's whole uncompressed content. Fails (and
  // leaves *out empty) for an encrypted entry, a compression method other
  // than stored or deflated, a stated size above `limit`, damaged data, a
  // content shorter than its stated size, or a CRC mismatch. The content is
  // never longer than the stated size, and memory grows with the data
  // actually produced, not with what a header claims.
  bool ExtractToMemory(uint32_t index, std::vector<uint8_t>* out, uint64_t limit = kDefaultMemoryLimit);
  // The same for an entry encrypted with the traditional ZIP encryption,
  // decrypted with `password` (a plain entry is read as it is). A wrong
  // password fails: most are refused by the encryption header's check byte,
  // the rest by damaged data or the CRC.
  bool ExtractToMemoryWithPassword(uint32_t index, const std::string& password, std::vector<uint8_t>* out,
                                   uint64_t limit = kDefaultMemoryLimit);
  // Whether the entry is encrypted; false past Count().
  bool IsEncrypted(uint32_t index) const { return index < entries_.size() && entries_[index].encrypted; }

  // Writes the entry's whole uncompressed content into `dest_path`, which
  // must not exist: the file is created new, and an existing file is never
  // replaced. Fails for the same reasons as ExtractToMemory and when the file
  // cannot be created or written; a file this call created is deleted again
  // on failure.
  bool ExtractToFile(uint32_t index, const std::string& dest_path, uint64_t limit = kDefaultFileLimit);

  // Releases the file. Safe to call when nothing is open.
  void Close();

 private:
  struct Entry {
    std::string name;  // stored name, "/" already turned into "\"
    uint64_t uncompressed_size;
    uint64_t directory_offset;  // where minizip finds the record again
    uint64_t number;
    bool encrypted;
    uint32_t method;
    uint32_t name_length;  // as stored, before the name is cut at a zero
    bool local_header_known = false;
    uint64_t local_header = 0;
  };

  // Opens the archive through minizip's functions and `name` (a path or
  // a handle, as the functions expect), then indexes it.
  bool OpenWith(void* functions, const void* name, uint32_t max_entries);
  // Reads the central directory records into entries_ (at most
  // max_entries of them when above 0).
  void IndexEntries(uint32_t max_entries);
  // Positions the library on entry `index`; false past Count().
  bool GoTo(uint32_t index);
  // OpenEntry, decrypting with `password` when it is not null.
  bool OpenEntryWith(uint32_t index, const char* password);
  bool ExtractToMemoryWith(uint32_t index, const char* password, std::vector<uint8_t>* out, uint64_t limit);
  // Reads the open entry to its end through `sink`, then closes it and
  // checks length and CRC.
  template <typename Sink>
  bool DrainEntry(uint64_t expected_size, Sink&& sink);

  void* archive_ = nullptr;  // minizip's unzFile
  bool empty_open_ = false;  // an archive without entries is open (no unzFile)
  bool entry_open_ = false;  // OpenEntry succeeded and CloseEntry is due
  bool read_only_ = false;
  std::vector<Entry> entries_;
};

}  // namespace qx
