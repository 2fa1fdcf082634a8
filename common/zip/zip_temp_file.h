// A scratch file for an archive extracted from another archive: created new
// (an existing file is never opened, replaced or removed), written and read
// through one handle, and gone as soon as that handle is closed, also when
// the process dies without cleaning up. On POSIX its name is removed right
// after creation; on Windows it is opened delete-on-close. ZipReader opens
// it as an archive through the same handle (ZipReader::Open(ZipTempFile&)).
// One side per platform (zip_file_io_posix.cc, zip_file_io_win32.cc).
//
// Not copyable; used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qx {

class ZipTempFile {
 public:
  enum class CreateResult {
    kCreated,    // open, empty, and already without a name (POSIX)
    kNameTaken,  // something exists at that path: try another name
    kFailed,     // the folder is missing, not writable, or full
  };

  ZipTempFile() = default;
  ~ZipTempFile() { Close(); }
  ZipTempFile(const ZipTempFile&) = delete;
  ZipTempFile& operator=(const ZipTempFile&) = delete;

  // Creates the file at path (closing one this object held before).
  CreateResult Create(const std::string& path);
  // Writes n bytes after those written so far; false on any error (a full
  // disk, for instance).
  bool Append(const uint8_t* data, size_t n);
  // Bytes written so far.
  uint64_t size() const { return size_; }
  bool is_open() const { return handle_ != kInvalid; }
  // Closes the handle; the file is gone then. Safe when nothing is open.
  void Close();

  // The open handle (a file descriptor on POSIX, a HANDLE on Windows), for
  // the reader. Stays owned by this object.
  intptr_t handle() const { return handle_; }

 private:
  static constexpr intptr_t kInvalid = -1;
  intptr_t handle_ = kInvalid;
  uint64_t size_ = 0;
  // Windows 95 family only, which knows neither delete-on-close nor the
  // share-delete mode: the name to delete when closing.
  std::string delete_on_close_;
};

}  // namespace qx
