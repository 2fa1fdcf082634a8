// Test support: a strict reader of the PNG files png_writer makes (8-bit
// RGB, one or more IDAT chunks, no interlace, filter "none"), checking the
// signature, every chunk's CRC and the image data's size. Used by tests only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qx::ui_driver {

struct DecodedPng {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
  std::vector<std::string> chunks;  // chunk types in file order
};

// False with a reason on the first fault.
bool DecodePng(const std::vector<uint8_t>& file, DecodedPng* png, std::string* error);
bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* bytes);

}  // namespace qx::ui_driver
