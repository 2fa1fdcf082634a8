/*
 * Reads whole files or their first bytes, and writes files through a temporary file that is then
 * renamed over the target. Each read first asks Unreadable for a short reason (missing path or
 * folder) before opening the stream. WriteFileReplacing names the temporary file after the process
 * id, removes it on any failure, and if the rename is refused, removes the target and renames
 * again.
 */
#include "tools/qxdat/file_io.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace qx::dat {
namespace {

namespace fs = std::filesystem;

// Explains why a path cannot be read as a file, or returns false when it
// looks readable.
bool Unreadable(const std::string& path, std::string* reason) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  // A failed status query is reported as "no such file", the same as a path that does not exist.
  if (ec || !fs::exists(status)) {
    *reason = "no such file";
    return true;
  }
  // A folder is refused before any stream is opened on it.
  if (fs::is_directory(status)) {
    *reason = "is a folder";
    return true;
  }
  return false;
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* reason) {
  if (Unreadable(path, reason)) return false;
  std::ifstream in(fs::path(path), std::ios::binary);
  if (!in) {
    *reason = "cannot open for reading";
    return false;
  }
  // Reads to the end of the file; reaching the end sets only eof and fail, so bad alone marks a
  // real read failure.
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    *reason = "read error";
    return false;
  }
  return true;
}

bool ReadTextFile(const std::string& path, std::string* text, std::string* reason) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, &bytes, reason)) return false;
  // The bytes are copied into the string as they are, with no encoding conversion.
  text->assign(bytes.begin(), bytes.end());
  return true;
}

bool ReadFileHead(const std::string& path, size_t limit, std::vector<uint8_t>* head, uint64_t* size,
                  std::string* reason) {
  if (Unreadable(path, reason)) return false;
  std::error_code ec;
  // The size is read before opening; if the file shrinks in between, the short read below reports
  // "read error".
  const uintmax_t file_size = fs::file_size(path, ec);
  if (ec) {
    *reason = ec.message();
    return false;
  }
  std::ifstream in(fs::path(path), std::ios::binary);
  if (!in) {
    *reason = "cannot open for reading";
    return false;
  }
  // The smaller of the file size and limit: a limit of 2047 on a 100-byte file reads 100 bytes.
  const size_t want = file_size < limit ? static_cast<size_t>(file_size) : limit;
  head->assign(want, 0);
  in.read(reinterpret_cast<char*>(head->data()), static_cast<std::streamsize>(want));
  if (static_cast<size_t>(in.gcount()) != want) {
    *reason = "read error";
    return false;
  }
  *size = file_size;
  return true;
}

bool WriteFileReplacing(const std::string& path, const std::vector<uint8_t>& bytes, std::string* reason) {
  const fs::path target(path);
  // Beside the target so the rename stays in one folder; the process id keeps two runs writing the
  // same path from sharing a temporary file.
  const fs::path temp(path + ".tmp-" + std::to_string(CurrentProcessId()));
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) {
      *reason = "cannot create " + temp.string();
      return false;
    }
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so checking the stream after close also catches errors from the
    // final write.
    out.close();
    if (!out) {
      std::error_code ignored;
      fs::remove(temp, ignored);
      *reason = "cannot write " + temp.string();
      return false;
    }
  }
  std::error_code ec;
  fs::rename(temp, target, ec);
  if (ec) {
    // Some C runtimes refuse to rename over an existing file.
    std::error_code removed;
    // The target is removed only when it exists; between the removal and the second rename the
    // path holds no file.
    if (fs::exists(target, removed) && fs::remove(target, removed)) {
      ec.clear();
      fs::rename(temp, target, ec);
    }
  }
  if (ec) {
    std::error_code ignored;
    // On final failure the temporary file is removed; error codes of the removal are ignored.
    fs::remove(temp, ignored);
    *reason = "cannot rename " + temp.string() + " to " + path + ": " + ec.message();
    return false;
  }
  return true;
}

}  // namespace qx::dat
