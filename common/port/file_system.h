// Files, folders and paths through the operating system: the one place where
// the portable code reaches the file system. Windows share modes are passed
// through as given; the POSIX side has no share modes and opens files as
// asked (documented per call where that matters).
//
// Thread safety: a File is used by one thread at a time; the free functions
// may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace qx::port {

// Folder separator of the platform's paths: '\\' on Windows, '/' elsewhere.
#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

// kQuery opens for size and attribute queries only (no read or write).
enum class Access { kQuery, kRead, kWrite, kReadWrite };

// Share flags: what other openers may do while this handle is open. Windows
// enforces them; POSIX has no such locks and ignores them.
enum Share : uint32_t {
  kShareNone = 0,
  kShareRead = 1,
  kShareWrite = 2,
  kShareDelete = 4,
  kShareAll = 7,
};

enum class Disposition {
  kOpenExisting,   // fail when missing
  kOpenAlways,     // create when missing, keep content
  kCreateAlways,   // create or truncate
  kCreateNew,      // fail when it exists
};

// Why File::Open failed.
enum class OpenError {
  kNone,
  kNotFound,    // no such file (or a folder on its path is missing)
  kNotRegular,  // a folder, FIFO, device, socket...: refused without reading
  kOther,       // permissions, sharing violation (Windows), link loop...
};

// FILETIME-style times: 100-ns ticks since 1601-01-01 UTC. In SetTimes a
// value of 0 leaves that time unchanged.
struct FileTimes {
  uint64_t creation = 0;
  uint64_t last_access = 0;
  uint64_t last_write = 0;
};

// An open file. Movable, not copyable; closes on destruction.
class File {
 public:
  File() = default;
  ~File() { Close(); }
  File(File&& other) noexcept
      : handle_(std::exchange(other.handle_, kInvalid)), size_at_open_(other.size_at_open_) {}
  File& operator=(File&& other) noexcept {
    if (this != &other) {
      Close();
      handle_ = std::exchange(other.handle_, kInvalid);
      size_at_open_ = other.size_at_open_;
    }
    return *this;
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens path, which must be a regular file. Returns false (and stays
  // closed) on any failure, including a sharing violation on Windows; the
  // overload with `error` says why.
  //
  // The open never waits and never reads from anything but a regular file:
  // the type is checked on the open handle (so a file swapped for something
  // else after it was listed is caught), and anything else is closed again
  // at once. POSIX opens with O_NONBLOCK and O_NOCTTY, so a FIFO without a
  // writer does not block, and opens the last component of an existing path
  // without following a link first: a link is resolved to its target without
  // opening it, and only a regular target is then opened, so a link to a
  // device never has the device opened. Links to regular files open as the
  // files themselves. kCreateNew never follows a link at the path (the open
  // fails when anything, a link included, is there). On Windows only a
  // handle of the disk-file type is kept.
  bool Open(const std::string& path, Access access, uint32_t share, Disposition disposition);
  bool Open(const std::string& path, Access access, uint32_t share, Disposition disposition, OpenError* error);
  // Opens an existing file for reading as Open opens `path`, where `path` is
  // a listed folder joined with `name`, one entry of its listing, and
  // `folder_descriptor` is that listing's DirectorySearch::FolderDescriptor().
  // Natively the file is opened through the folder's descriptor when there is
  // one, which saves walking the whole path again and opens the entry of the
  // folder that was listed (a link at the entry is resolved by path, as Open
  // does); otherwise (-1), and always on Windows, by path. The descriptor
  // must stay open while this runs.
  bool OpenInFolder(int folder_descriptor, const std::string& name, const std::string& path, uint32_t share,
                    OpenError* error);
  bool is_open() const { return handle_ != kInvalid; }
  void Close();
  // The descriptor (natively) or handle (Windows), for readers that read
  // through it by offset (the ZIP reader); it stays this File's, open until
  // Close.
  intptr_t NativeHandle() const { return handle_; }

  // Reads up to n bytes at the current position; returns the count read
  // (0 at the end), or -1 on error.
  int64_t Read(void* buffer, size_t n);
  // Writes all n bytes at the current position; false on error.
  bool Write(const void* buffer, size_t n);
  bool SeekToEnd();
  // Makes the system write what it holds of this file to the disk, so a
  // rename that follows never leaves a name for content that was not kept.
  bool Sync();
  bool Truncate();  // to length 0, position at 0
  bool Size(uint64_t* size) const;
  // The size as it was when the file was opened. Where opening already asked
  // for the file's status (POSIX) that answer is kept, saving a call; else
  // the same as Size(). False when closed or on an error.
  bool SizeAtOpen(uint64_t* size) const;

  // The creation time is kept where the file system can store it: NTFS/FAT
  // on Windows; natively in the extended attribute "user.qx.creation" (8
  // bytes, little-endian). Where it cannot be kept (wine, file systems
  // without extended attributes) SetTimes still reports success for the
  // other two times and the creation time reads back unchanged; callers that
  // rely on it must read it back. GetTimes returns creation 0 natively when
  // no creation time was ever set.
  bool GetTimes(FileTimes* times) const;
  bool SetTimes(const FileTimes& times);

 private:
  static constexpr intptr_t kInvalid = -1;
  // POSIX: keeps the descriptor when it is a regular file's, else closes it;
  // false (error set) for -1 or another kind of file.
  bool Adopt(intptr_t fd, OpenError* error);

  intptr_t handle_ = kInvalid;
  uint64_t size_at_open_ = 0;  // POSIX: from Open's status call
};

// For tests: while on, File::SetTimes leaves the creation time as it is, the
// way wine and some file systems do. Process-wide; off by default.
void SimulateCreationTimeNotKept(bool on);

// Attributes of a path: false when they cannot be read (missing path).
struct PathAttributes {
  bool is_directory = false;
  uint64_t size = 0;
};
bool GetPathAttributes(const std::string& path, PathAttributes* attributes);

bool DeletePath(const std::string& path);                          // a file
bool RenamePath(const std::string& from, const std::string& to);  // replaces `to`
// Creates one folder (its parent must exist). True when it was created or a
// folder is already there; false otherwise (a file of that name included).
bool CreateFolder(const std::string& path);

// True where a path can have a short (8.3) form other than itself (Windows).
// Elsewhere ShortPath gives the path itself or fails, so a caller that keeps
// the path as given on failure need not ask (nor pay for the existence test).
#ifdef _WIN32
constexpr bool kHasShortPaths = true;
#else
constexpr bool kHasShortPaths = false;
#endif

// The short (8.3) form of path, at most max_length characters. False when
// the path does not exist or the result does not fit. Natively the short
// form is the path itself (when it exists).
bool ShortPath(const std::string& path, size_t max_length, std::string* out);

// Full file name of the running program's executable (not of a library).
bool ExecutablePath(std::string* out);
// The system's folder for temporary files, with a trailing separator.
bool TempFolder(std::string* out);

}  // namespace qx::port
