/*
 * Writes ZIP archives with minizip. WriteZip creates the file, hands each entry to WriteEntry in
 * order, and stops at the first failure. WriteEntry opens the entry as stored or deflated (raw
 * deflate, best compression), writes the content in slices, and closes it. ContentCrc supplies the
 * CRC when the entry is opened, before any data is written.
 */
#include "common/zip/zip_writer.h"

#include <zlib.h>

#include <algorithm>

#include "zip.h"

namespace qx {
namespace {

// zipWriteInFileInZip takes an unsigned length; large contents go in slices.
constexpr size_t kWriteSlice = 1u << 20;

// crc32 takes a uInt length, so the content goes in kWriteSlice pieces: 3 MiB gives three calls of
// 1 MiB each.
uLong ContentCrc(const std::string& content) {
  uLong crc = crc32(0L, Z_NULL, 0);
  for (size_t pos = 0; pos < content.size(); pos += kWriteSlice) {
    const size_t n = std::min(kWriteSlice, content.size() - pos);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(content.data() + pos), static_cast<uInt>(n));
  }
  return crc;
}

bool WriteEntry(zipFile archive, const ZipWriteEntry& entry) {
  zip_fileinfo info{};
  const bool deflate = entry.method == ZipWriteEntry::Method::kDeflated;
  const char* password = entry.password ? entry.password->c_str() : nullptr;
  // The traditional encryption header is keyed with the content's CRC.
  if (zipOpenNewFileInZip3(archive, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, deflate ? Z_DEFLATED : 0,
                           deflate ? Z_BEST_COMPRESSION : 0, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, password,
                           ContentCrc(entry.content)) != ZIP_OK) {
    return false;
  }
  bool ok = true;
  for (size_t pos = 0; ok && pos < entry.content.size(); pos += kWriteSlice) {
    const size_t n = std::min(kWriteSlice, entry.content.size() - pos);
    ok = zipWriteInFileInZip(archive, entry.content.data() + pos, static_cast<unsigned>(n)) == ZIP_OK;
  }
  // The entry is closed even after a failed write; the result is true only if both the writes and
  // the close succeeded.
  return zipCloseFileInZip(archive) == ZIP_OK && ok;
}

}  // namespace

bool WriteZip(const std::string& path, const std::vector<ZipWriteEntry>& entries) {
  zipFile archive = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (archive == nullptr) return false;
  bool ok = true;
  for (const ZipWriteEntry& entry : entries) {
    if (!WriteEntry(archive, entry)) {
      ok = false;
      break;
    }
  }
  // zipClose runs after a failed entry too, so the handle is released either way.
  return zipClose(archive, nullptr) == ZIP_OK && ok;
}

}  // namespace qx
