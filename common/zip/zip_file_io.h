// The file access under the ZIP reader: how archives are opened for reading
// (with which sharing), how an already open scratch file is read, and how
// extracted entries are written to new files.
// One side per platform (zip_file_io_win32.cc, zip_file_io_posix.cc); only
// zip_reader.cc uses this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct zlib_filefunc64_def_s;  // minizip's table of file functions (ioapi.h)

namespace qx::zip_internal {

// How an archive is opened; both are read-only opens.
//   kNormal:   others may read the archive but not write it while it is open,
//              so it cannot change under the reader. Fails while another
//              program holds the file open for writing.
//   kReadOnly: others may also write it. Used when kNormal fails; damage from
//              a concurrent writer shows up as failed reads or CRC errors.
// POSIX has no share modes: there both are plain read opens.
enum class OpenMode { kNormal, kReadOnly };

// Fills `functions` with minizip file functions that open archives (given as
// ANSI paths) for reading in `mode`. Opens for writing are refused.
void FillReadFunctions(OpenMode mode, zlib_filefunc64_def_s* functions);

// Fills `functions` with minizip file functions over a file that is already
// open: the "file name" handed to minizip is a pointer to the handle
// (an intptr_t, as ZipTempFile::handle() gives it). Reads go to explicit
// offsets; closing the archive leaves the handle open.
void FillHandleFunctions(zlib_filefunc64_def_s* functions);

// For a stream these functions opened: the n bytes at offset where its read
// buffer holds them in memory (a small file read whole; see ReadBuffer), or
// null. The bytes stay valid until the stream is closed.
const uint8_t* StreamView(void* stream, uint64_t offset, uint64_t n);

// A file created new for writing: Create fails when the path exists, so an
// existing file is never replaced. Readable by its owner only on POSIX.
// Not copyable; the destructor closes without removing.
class NewFile {
 public:
  NewFile() = default;
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  bool Create(const std::string& path);
  // Writes all n bytes; false on any error.
  bool Write(const uint8_t* data, size_t n);
  // Closes the file; false when the last data could not be written out.
  bool Close();
  // Closes the file if open and deletes it, unless Close has succeeded: for
  // a file this object created and could not complete.
  void CloseAndRemove();

 private:
  intptr_t handle_ = -1;
  std::string path_;  // set from Create until a successful Close
};

}  // namespace qx::zip_internal
