// PNG encoding of a 24-bit RGB picture (one IDAT chunk, filter "none" on
// every row, deflate through zlib), for the UI test driver's screenshots.
// Portable: no OS calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qx::ui_driver {

// The PNG file of a width x height picture whose rows run top to bottom,
// 3 bytes (R, G, B) per pixel. Empty when the size is not positive, the
// pixel buffer is shorter than width * height * 3, or a side exceeds
// kMaxPngSide (a guard against absurd sizes, not a format limit).
constexpr int kMaxPngSide = 16384;
std::vector<uint8_t> EncodePng(int width, int height, const std::vector<uint8_t>& rgb);

// Encodes and writes the file. False with a reason on failure.
bool WritePngFile(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb,
                  std::string* error);

}  // namespace qx::ui_driver
