// Reading ZIP archives for the scans: open an archive (by path, or a scratch
// file through its open handle), list its entries by index, read an entry's
// content piece by piece or inflate it whole into memory or a new file.
// Damaged or hostile archives make calls fail, never crash or throw.
//
// The records' counts and sizes are statements, not limits: the central
// directory is walked as far as it parses (DirectoryProblem() tells where it
// disagrees with its end record), an entry is read from its local header as
// an extractor reads it (LocalInfo() tells where that header disagrees with
// the directory), and its content is what the data holds: a deflate stream
// until it ends, stored data for its local compressed size, whatever
// uncompressed size is stated. Callers bound the work by what they read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/zip/zip_directory.h"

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
  // A deflated entry whose stated sizes are both at most this many bytes is
  // inflated whole when it is opened, in one call of a faster decoder, and
  // then read from memory; any entry that call cannot finish (data longer or
  // damaged, sizes misstated) is read as every other one is, from the start.
  // Either way the content, the errors and where they come are the same, with
  // one exception: the whole-entry decoder also reads what zlib refuses as
  // damage in a few spots the format leaves unused (the length codes 286 and
  // 287, the distance codes 30 and 31, the unused codeword of a code with one
  // symbol); such an entry is whole only when its size and CRC are the stated
  // ones, like any other.
  static constexpr uint64_t kDefaultWholeEntryLimit = 2u * 1024 * 1024;
  // A deflated entry opened for its first bytes is inflated whole all the
  // same when it states no more content than this (and the whole-entry
  // limit allows).
  static constexpr uint64_t kSmallEntrySize = 8 * 1024;

  ZipReader();
  ~ZipReader();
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
  // Opens the archive through a file the caller opened for reading and keeps
  // open while the reader is in use: a descriptor natively, a handle on
  // Windows. The reader reads it by offset only (its file position does not
  // matter) and never closes it.
  bool OpenBorrowed(intptr_t handle, uint32_t max_entries = 0);
  bool is_open() const { return file_ != nullptr; }
  // Whether the open succeeded only in the read-only mode.
  bool opened_read_only() const { return read_only_; }

  // Number of entries, addressed by index from 0: the records of the central
  // directory that could be read, in their stored order. 0 when no archive
  // is open.
  uint32_t Count() const { return static_cast<uint32_t>(entries_.size()); }
  // Why the entries listed may not be all the archive holds: a directory
  // record that cannot be read, bytes after the last record that are none,
  // or an entry count in the end record that disagrees with the records
  // read. Empty when the directory is whole (or was indexed only part way on
  // purpose, through max_entries).
  const std::string& DirectoryProblem() const { return directory_problem_; }

  // The entry's stored name in the directory, with "\" between its folders
  // (the archive stores "/"), and the uncompressed size it states; a size
  // above 32 bits is given as 0xFFFFFFFF. Either output may be null. False
  // for an index past Count().
  bool EntryInfo(uint32_t index, std::string* stored_name, uint32_t* uncompressed_size) const;
  // The uncompressed size the directory states, all 64 bits; 0 past Count().
  uint64_t StatedSize(uint32_t index) const;

  // Where the entry's local header starts in the file, as its directory
  // record says: records that share one point at the same data. False past
  // Count().
  bool LocalHeaderOffset(uint32_t index, uint64_t* offset) const;
  // Reads the entry's local header (once; the answer is kept): its name,
  // with "\" between folders, and what differs from the directory record
  // ("name", "method", "sizes", joined by ", "; empty when they agree).
  // False past Count() or when there is no readable local header there.
  bool LocalInfo(uint32_t index, std::string* local_name, std::string* differs);

  // Reading one entry at a time, in pieces, without holding it whole. The
  // data is read from the local header on, with the local header's method
  // and sizes. OpenEntry fails (nothing open then) for an encrypted entry, a
  // method other than stored or deflated, or a local header that cannot be
  // read. Opening another entry or closing the archive closes the open one.
  bool OpenEntry(uint32_t index);
  // OpenEntry for a caller that may want only the first bytes: a deflated
  // entry is not inflated whole first but read piece by piece from its
  // start, so that what is never read is never inflated. The content, the
  // errors and where they come are those of OpenEntry.
  bool OpenEntryForPrefix(uint32_t index);
  // Up to n bytes of the open entry's content, continuing where the last
  // read ended: the count (0 once the data has ended), or -1 when the data
  // is damaged or cannot be read. The content ends where its data ends, not
  // where a stated size says.
  int32_t ReadEntry(uint8_t* out, uint32_t n);
  // ReadEntry for content the caller does not keep: up to n bytes are read,
  // checked and counted as ReadEntry would, with the same result, but not
  // handed out. Content not yet in memory is read through `scratch` (up to
  // scratch_size bytes at a time); an entry inflated whole is not copied.
  int32_t SkipEntry(uint32_t n, uint8_t* scratch, uint32_t scratch_size);
  // Whether the open entry's content is in memory already (inflated whole
  // when it was opened): SkipEntry then needs no scratch.
  bool EntryInMemory() const;
  // Whether the data of the open entry has ended (a read would give 0).
  bool EntryAtEnd() const;
  // Bytes of content delivered since the entry was opened.
  uint64_t EntryBytesRead() const;
  // Closes the open entry. True only when the data ended without an error
  // and its length and CRC are those the directory states.
  bool CloseEntry();

  // Replaces *out with the entry's whole uncompressed content. Fails (and
  // leaves *out empty) for an encrypted entry, a compression method other
  // than stored or deflated, a content above `limit` bytes, damaged data, a
  // content whose length or CRC differs from what the directory states.
  // Memory grows with the data actually produced, never past limit.
  bool ExtractToMemory(uint32_t index, std::vector<uint8_t>* out, uint64_t limit = kDefaultMemoryLimit);
  // The same for an entry encrypted with the traditional ZIP encryption,
  // decrypted with `password` (a plain entry is read as it is). A wrong
  // password fails: most (255 in 256) are refused by the encryption header's
  // check byte before anything is inflated, the rest by damaged data or the
  // CRC.
  bool ExtractToMemoryWithPassword(uint32_t index, const std::string& password, std::vector<uint8_t>* out,
                                   uint64_t limit = kDefaultMemoryLimit);
  // Whether the entry is encrypted; false past Count().
  bool IsEncrypted(uint32_t index) const;

  // Writes the entry's whole uncompressed content into `dest_path`, which
  // must not exist: the file is created new, and an existing file is never
  // replaced. Fails for the same reasons as ExtractToMemory and when the file
  // cannot be created or written; a file this call created is deleted again
  // on failure.
  bool ExtractToFile(uint32_t index, const std::string& dest_path, uint64_t limit = kDefaultFileLimit);

  // Releases the file. Safe to call when nothing is open.
  void Close();
  // Hands back what the reader keeps for reading its next entry whole (it is
  // taken again when needed): for a caller that opens other archives while
  // this one stays open, so that each level of nesting does not hold it.
  void ReleaseEntryMemory();

  // The size up to which entries are inflated whole when opened (see
  // kDefaultWholeEntryLimit); 0 reads every entry piece by piece. For tests
  // that compare the two ways.
  void SetWholeEntryLimit(uint64_t limit) { whole_entry_limit_ = limit; }
  // Whether content whose data is in memory already (an archive small enough
  // to be held whole) is read where it lies: stored data without a copy,
  // deflated data inflated from there (the default). false reads it through
  // a buffer, as the data of a larger archive is. For tests that compare the
  // two ways.
  void SetReadInPlace(bool in_place) { read_in_place_ = in_place; }

 private:
  struct Entry {
    zip_internal::CentralRecord central;
    std::string name;  // central name with "\\" between folders
    bool local_read = false;
    bool local_ok = false;
    zip_internal::LocalRecord local;
  };
  struct Reading;

  // Opens the archive through `functions` (minizip's file-function table)
  // and `name` (a path or a handle, as the functions expect), then reads its
  // directory.
  bool OpenWith(void* functions, const void* name, uint32_t max_entries);
  // Reads the local header of entry `index` into its Entry; false when
  // there is none.
  bool LoadLocal(uint32_t index);
  // OpenEntry, decrypting with `password` when it is not null; `whole`:
  // a deflated entry may be inflated whole when it is opened.
  bool OpenEntryWith(uint32_t index, const char* password, bool whole = true);
  // Inflates the entry being opened whole (into the whole-entry decoder's
  // output buffer, r->whole) when its stated sizes allow and one call can;
  // leaves r as it was otherwise.
  void InflateWhole(Reading* r, uint64_t stated_compressed);
  bool ExtractToMemoryWith(uint32_t index, const char* password, std::vector<uint8_t>* out, uint64_t limit);
  // Reads the open entry to its end through `sink`, at most `limit` bytes,
  // then closes it.
  template <typename Sink>
  bool DrainEntry(uint64_t limit, Sink&& sink);

  std::unique_ptr<zip_internal::ArchiveBytes> file_;
  bool read_only_ = false;
  std::vector<Entry> entries_;
  std::string directory_problem_;
  std::unique_ptr<Reading> reading_;  // the open entry, when one is
  uint64_t whole_entry_limit_ = kDefaultWholeEntryLimit;
  bool read_in_place_ = true;
  // The whole-entry decoder, taken at its first use (from those of closed
  // readers when there is one), kept for the next entries and handed back
  // when the archive is closed.
  struct WholeDecoder;
  struct DecoderPool;
  static DecoderPool& Pool();
  static std::unique_ptr<WholeDecoder> TakeDecoder();
  static void GiveBackDecoder(std::unique_ptr<WholeDecoder> decoder);
  std::unique_ptr<WholeDecoder> whole_decoder_;
};

}  // namespace qx
