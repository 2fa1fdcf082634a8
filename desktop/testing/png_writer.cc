/*
 * Builds a PNG in memory. Each pixel row is prefixed with filter byte 0, the whole is deflated
 * once by zlib at best compression, and the signature is followed by IHDR, one IDAT and an empty
 * IEND, each framed by PutChunk. WritePngFile encodes first and creates the file only when
 * encoding succeeded.
 */
#include "desktop/testing/png_writer.h"

#include <zlib.h>

#include <cstdio>
#include <memory>

namespace qx::ui_driver {
namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint8_t kBitDepth = 8;
constexpr uint8_t kColourTypeRgb = 2;
constexpr uint8_t kFilterNone = 0;

// Appends v in big-endian order, as PNG stores it.
void PutU32(std::vector<uint8_t>* out, uint32_t v) {
  out->push_back(static_cast<uint8_t>(v >> 24));
  out->push_back(static_cast<uint8_t>(v >> 16));
  out->push_back(static_cast<uint8_t>(v >> 8));
  out->push_back(static_cast<uint8_t>(v));
}

// Length, type, data, and the CRC-32 of type and data.
void PutChunk(std::vector<uint8_t>* out, const char type[4], const std::vector<uint8_t>& data) {
  PutU32(out, static_cast<uint32_t>(data.size()));
  // Remembers where the type starts, so the CRC runs over the type and data but not the length.
  const size_t type_at = out->size();
  out->insert(out->end(), type, type + 4);
  out->insert(out->end(), data.begin(), data.end());
  // The pointer is taken after the inserts, so vector growth cannot leave it stale.
  const uLong crc = crc32(0L, out->data() + type_at, static_cast<uInt>(4 + data.size()));
  PutU32(out, static_cast<uint32_t>(crc));
}

}  // namespace

std::vector<uint8_t> EncodePng(int width, int height, const std::vector<uint8_t>& rgb) {
  if (width <= 0 || height <= 0 || width > kMaxPngSide || height > kMaxPngSide) return {};
  const size_t row_bytes = static_cast<size_t>(width) * 3;
  // Bytes beyond width * height * 3 are ignored.
  if (rgb.size() < row_bytes * static_cast<size_t>(height)) return {};

  std::vector<uint8_t> raw;
  // Adds one filter byte per row: a 3x2 picture gives 2 * (9 + 1) = 20 bytes.
  raw.reserve((row_bytes + 1) * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    raw.push_back(kFilterNone);
    const uint8_t* row = rgb.data() + row_bytes * static_cast<size_t>(y);
    raw.insert(raw.end(), row, row + row_bytes);
  }
  // compressBound gives the worst-case output size, so compress2 cannot run out of room.
  // packed_size then becomes the actual size.
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> packed(packed_size);
  if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION) !=
      Z_OK) {
    return {};
  }
  packed.resize(packed_size);

  std::vector<uint8_t> header;
  PutU32(&header, static_cast<uint32_t>(width));
  PutU32(&header, static_cast<uint32_t>(height));
  header.push_back(kBitDepth);
  header.push_back(kColourTypeRgb);
  header.push_back(0);  // compression: deflate
  header.push_back(0);  // filter method: adaptive
  header.push_back(0);  // no interlace

  std::vector<uint8_t> png(kSignature, kSignature + sizeof kSignature);
  PutChunk(&png, "IHDR", header);
  PutChunk(&png, "IDAT", packed);
  PutChunk(&png, "IEND", {});
  return png;
}

bool WritePngFile(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb,
                  std::string* error) {
  const std::vector<uint8_t> png = EncodePng(width, height, rgb);
  if (png.empty()) {
    if (error) *error = "cannot encode a " + std::to_string(width) + "x" + std::to_string(height) + " picture";
    return false;
  }
  // fclose is the deleter, so the file is closed on every return path.
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
  if (!file) {
    if (error) *error = "cannot create " + path;
    return false;
  }
  // fflush pushes out buffered data, so a write error shows up before success is reported.
  if (std::fwrite(png.data(), 1, png.size(), file.get()) != png.size() || std::fflush(file.get()) != 0) {
    if (error) *error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace qx::ui_driver
