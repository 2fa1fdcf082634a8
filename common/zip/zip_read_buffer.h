// A read buffer between minizip and an open archive file. minizip reads
// headers a byte or a field at a time and searches the end of the file
// backwards in small chunks; served from one 64 KiB window, a whole archive
// costs a handful of positioned reads instead of one system call per field.
// Portable: the platform side supplies the positioned reads (ReadSource).
#pragma once

#include <cstdint>
#include <memory>

namespace qx::zip_internal {

// Positioned access to an open file, implemented by each platform side.
class ReadSource {
 public:
  virtual ~ReadSource() = default;
  // Reads up to n bytes at offset into out; returns the count read (0 at or
  // past the end), or -1 on an error. Does not depend on any file position.
  virtual int64_t ReadAt(uint64_t offset, uint8_t* out, uint32_t n) = 0;
  // The file's current size; false on an error.
  virtual bool Size(uint64_t* size) = 0;
};

// A file position with read-ahead over a ReadSource, with the semantics of a
// plain read/seek/tell file: seeking past the end is allowed (reads there
// give 0 bytes), seeking before the start fails and leaves the position.
// Data once read is served from the window; a file changed meanwhile by
// another writer may be seen as it was, as if the read had happened earlier.
// A file found (by a seek from its end) to be no larger than kWholeFileSize
// is read whole at the next read, in one go, and served from memory from
// then on, up to that size. Not thread-safe; does not own the source.
class ReadBuffer {
 public:
  static constexpr uint32_t kWindowSize = 64 * 1024;
  static constexpr uint32_t kWholeFileSize = 256 * 1024;
  enum class Origin { kSet, kCurrent, kEnd };

  explicit ReadBuffer(ReadSource* source) : source_(source) {}
  ReadBuffer(const ReadBuffer&) = delete;
  ReadBuffer& operator=(const ReadBuffer&) = delete;

  // Copies up to n bytes from the position to out and advances past them.
  // Returns the count copied: short at the end of the file or on an error
  // (which also sets failed()).
  uint32_t Read(void* out, uint32_t n);
  // Moves the position; offsets are taken as non-negative distances. False,
  // with the position unchanged, when the result would be negative or beyond
  // INT64_MAX, or the size cannot be read for kEnd.
  bool Seek(uint64_t offset, Origin origin);
  // The n bytes at offset when the whole file is held (reading it whole
  // first when its size is known and small enough), else null. Does not
  // move the position; valid as long as this buffer.
  const uint8_t* View(uint64_t offset, uint64_t n);
  uint64_t Tell() const { return position_; }
  bool failed() const { return failed_; }

 private:
  // Loads the window so that it holds position_ when the file has data
  // there: forwards from position_, or, for a read just before the window
  // (a backwards search), ending at position_ + n.
  void Fill(uint32_t n);
  // Reads n bytes at offset straight into out, for requests as large as the
  // window; returns the count read.
  uint32_t ReadDirect(uint64_t offset, uint8_t* out, uint32_t n);
  // Reads the whole file of known_size_ bytes into whole_ when it is small
  // enough; false (nothing changed) when it is not or cannot be read whole.
  bool LoadWholeFile();

  ReadSource* source_;
  std::unique_ptr<uint8_t[]> window_;
  uint64_t window_start_ = 0;
  uint32_t window_length_ = 0;
  uint64_t position_ = 0;
  bool failed_ = false;
  // The size a seek from the end found, and the whole file once read.
  bool size_known_ = false;
  uint64_t known_size_ = 0;
  bool whole_tried_ = false;
  std::unique_ptr<uint8_t[]> whole_;
  uint32_t whole_length_ = 0;
};

}  // namespace qx::zip_internal
