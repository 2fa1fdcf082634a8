// Files, folders and paths through the operating system: the one place where
// the portable code reaches the file system. Windows share modes are passed
// through as given; the POSIX side has no share modes and opens files as
// asked (documented per call where that matters).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qx::port {

// Folder separator of the platform's paths: '\\' on Windows, '/' elsewhere.
#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

enum class Access { kQuery, kRead, kWrite, kReadWrite };

// Share flags: what other openers may do while this handle is open.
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

// FILETIME-style times: 100-ns ticks since 1601-01-01 UTC.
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
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens path. Returns false (and stays closed) on any failure.
  bool Open(const std::string& path, Access access, uint32_t share, Disposition disposition);
  bool is_open() const { return handle_ != kInvalid; }
  void Close();

  // Reads up to n bytes at the current position; returns the count read
  // (0 at the end), or -1 on error.
  int64_t Read(void* buffer, size_t n);
  // Writes all n bytes at the current position; false on error.
  bool Write(const void* buffer, size_t n);
  bool SeekToEnd();
  bool Truncate();  // to length 0
  bool Size(uint64_t* size) const;

  // The creation time is kept where the file system can store it: NTFS/FAT
  // on Windows; natively it is kept in an extended attribute when the file
  // system supports them (else SetTimes reports success for the other two
  // times and GetTimes returns creation 0).
  bool GetTimes(FileTimes* times) const;
  bool SetTimes(const FileTimes& times);

 private:
  static constexpr intptr_t kInvalid = -1;
  intptr_t handle_ = kInvalid;
};

// Attributes of a path: false when they cannot be read (missing path).
struct PathAttributes {
  bool is_directory = false;
  uint64_t size = 0;
};
bool GetPathAttributes(const std::string& path, PathAttributes* attributes);

bool DeletePath(const std::string& path);              // a file
bool RenamePath(const std::string& from, const std::string& to);  // replaces `to`

// The short (8.3) form of path, at most max_length characters. False when
// the path does not exist or the result does not fit. Natively the short
// form is the path itself (when it exists).
bool ShortPath(const std::string& path, size_t max_length, std::string* out);

// Full file name of the running program's executable (not of a library).
bool ExecutablePath(std::string* out);
// The system's folder for temporary files, with a trailing separator.
bool TempFolder(std::string* out);

}  // namespace qx::port
