/*
 * Decodes only the PNG form that png_writer produces. It walks the chunks after the signature
 * until IEND, checks each CRC, reads IHDR for size and format, and gathers the IDAT bytes. It then
 * inflates them with zlib and strips each row's filter byte. Any deviation returns false with a
 * short reason in error and leaves png untouched. ReadFileBytes loads a file's bytes for it.
 */
#include "desktop/testing/png_check.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>

namespace qx::ui_driver {
namespace {

// Reads a big-endian 32-bit value, the byte order PNG uses.
uint32_t GetU32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

bool Fail(std::string* error, const std::string& reason) {
  *error = reason;
  return false;
}

}  // namespace

bool DecodePng(const std::vector<uint8_t>& file, DecodedPng* png, std::string* error) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (file.size() < 8 || std::memcmp(file.data(), kSignature, 8) != 0) return Fail(error, "no PNG signature");
  DecodedPng out;
  std::vector<uint8_t> packed;
  bool ended = false;
  size_t at = 8;
  while (!ended) {
    // Each chunk needs at least 12 bytes: length, type and CRC. at never passes file.size(), so
    // the subtraction cannot wrap.
    if (file.size() - at < 12) return Fail(error, "truncated chunk header");
    const uint32_t length = GetU32(&file[at]);
    // Written as a subtraction so that length + 12 cannot overflow.
    if (length > file.size() - at - 12) return Fail(error, "chunk longer than the file");
    const std::string type(reinterpret_cast<const char*>(&file[at + 4]), 4);
    const uint8_t* data = &file[at + 8];
    const uint32_t stored_crc = GetU32(data + length);
    // The CRC covers the type and data (length + 4 bytes), not the length field.
    if (crc32(0L, &file[at + 4], length + 4) != stored_crc) return Fail(error, "bad CRC in chunk " + type);
    out.chunks.push_back(type);
    if (type == "IHDR") {
      if (length != 13) return Fail(error, "IHDR length");
      out.width = static_cast<int>(GetU32(data));
      out.height = static_cast<int>(GetU32(data + 4));
      // Requires bit depth 8 and colour type 2 (RGB), with compression, filter method and
      // interlace all 0.
      if (data[8] != 8 || data[9] != 2 || data[10] != 0 || data[11] != 0 || data[12] != 0) {
        return Fail(error, "not 8-bit RGB, deflate, no interlace");
      }
    } else if (type == "IDAT") {
      packed.insert(packed.end(), data, data + length);
    } else if (type == "IEND") {
      ended = true;
    }
    at += 12 + length;
  }
  // Checked after the walk. A file whose first chunk is not IHDR is rejected even if an IHDR came
  // later.
  if (out.chunks.empty() || out.chunks.front() != "IHDR") return Fail(error, "IHDR is not first");
  // The loop stops at IEND, so any bytes left after it make the file invalid.
  if (at != file.size()) return Fail(error, "bytes after IEND");
  // 16384 matches kMaxPngSide in the writer.
  if (out.width <= 0 || out.height <= 0 || out.width > 16384 || out.height > 16384) return Fail(error, "size");
  const size_t row = static_cast<size_t>(out.width) * 3 + 1;
  std::vector<uint8_t> raw(row * static_cast<size_t>(out.height) + 1);  // one spare byte catches excess data
  uLongf raw_size = static_cast<uLongf>(raw.size());
  const int status = uncompress(raw.data(), &raw_size, packed.data(), static_cast<uLong>(packed.size()));
  // If the data inflates past raw.size(), uncompress reports an error. Otherwise exactly row *
  // height bytes are required: a 3x2 image gives row 10 and 20 bytes.
  if (status != Z_OK || raw_size != row * static_cast<size_t>(out.height)) return Fail(error, "image data size");
  for (int y = 0; y < out.height; ++y) {
    const uint8_t* line = &raw[row * static_cast<size_t>(y)];
    // Only filter 0 (none) is accepted, so each row after its filter byte is copied as it stands.
    if (line[0] != 0) return Fail(error, "unexpected row filter");
    out.rgb.insert(out.rgb.end(), line + 1, line + row);
  }
  *png = std::move(out);
  return true;
}

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* bytes) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  bytes->clear();
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes->insert(bytes->end(), buffer, buffer + n);
  // fread returns 0 both at end of file and on error; ferror tells the two apart.
  const bool ok = std::ferror(file) == 0;
  std::fclose(file);
  return ok;
}

}  // namespace qx::ui_driver
