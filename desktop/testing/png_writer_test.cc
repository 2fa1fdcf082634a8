/*
 * Checks EncodePng against the strict reader in png_check: pixels survive a round trip, one
 * flipped bit is caught, and bad sizes or short buffers give an empty result.
 */
#include "desktop/testing/png_writer.h"

#include <gtest/gtest.h>

#include "desktop/testing/png_check.h"

namespace qx::ui_driver {
namespace {

// Each channel follows its own pattern (x * 7, y * 13, x ^ y, each cut to a byte), so swapped rows
// or channels show up in the comparison.
std::vector<uint8_t> Gradient(int width, int height) {
  std::vector<uint8_t> rgb;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      rgb.push_back(static_cast<uint8_t>(x * 7));
      rgb.push_back(static_cast<uint8_t>(y * 13));
      rgb.push_back(static_cast<uint8_t>(x ^ y));
    }
  }
  return rgb;
}

TEST(PngWriterTest, RoundTripsPixelsThroughAStrictReader) {
  struct Case {
    int width, height;
  };
  // The sizes range from a single pixel to 640x480. At 257 wide, x * 7 wraps past 255 within a
  // row.
  for (const Case c : {Case{1, 1}, Case{3, 2}, Case{257, 31}, Case{640, 480}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const std::vector<uint8_t> rgb = Gradient(c.width, c.height);
    const std::vector<uint8_t> file = EncodePng(c.width, c.height, rgb);
    DecodedPng png;
    std::string error;
    ASSERT_TRUE(DecodePng(file, &png, &error)) << error;
    EXPECT_EQ(png.width, c.width);
    EXPECT_EQ(png.height, c.height);
    EXPECT_EQ(png.rgb, rgb);
    EXPECT_EQ(png.chunks, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
  }
}

TEST(PngWriterTest, ReaderCatchesADamagedByte) {
  std::vector<uint8_t> file = EncodePng(4, 4, Gradient(4, 4));
  // Flipping one bit in the middle of the file changes bytes inside a chunk, so that chunk's CRC
  // check fails.
  file[file.size() / 2] ^= 0x01;
  DecodedPng png;
  std::string error;
  EXPECT_FALSE(DecodePng(file, &png, &error));
}

TEST(PngWriterTest, RefusesBadSizesAndShortPixelBuffers) {
  EXPECT_TRUE(EncodePng(0, 5, {}).empty());
  EXPECT_TRUE(EncodePng(5, -1, {}).empty());
  EXPECT_TRUE(EncodePng(kMaxPngSide + 1, 1, std::vector<uint8_t>(3 * (kMaxPngSide + 1))).empty());
  // A 2x2 picture needs 2 * 2 * 3 = 12 bytes: 11 is one short, and 12 is enough.
  EXPECT_TRUE(EncodePng(2, 2, std::vector<uint8_t>(11)).empty());
  EXPECT_FALSE(EncodePng(2, 2, std::vector<uint8_t>(12)).empty());
}

}  // namespace
}  // namespace qx::ui_driver
