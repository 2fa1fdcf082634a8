/*
 * Tests MappedImage on PE images from BuildPeImage, whose default layout the cases rely on:
 * headers at 0x80, the export directory at 0x400 and the name "hookdll.dll" at 0x500. Cases craft
 * section layouts, damage single fields, cut the file at every length and overwrite header bytes
 * with extreme values. Each time they copy to an exact-size buffer, so a sanitizer catches any
 * read past the end. Further cases check SearchLength's clamp to the bytes present, Contains
 * stopping at the range's end, and DefaultByteSearch at its edges.
 */
#include "tapwatch/mapped_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tapwatch/pe_test_image.h"

namespace qx::tapwatch {
namespace {

using testing::BuildPeImage;
using testing::PeSpec;
using testing::Put32;

// spec adjusts the PeSpec before the image is built; damage, when set, edits the built bytes.
struct ExportCase {
  const char* what;
  std::function<void(PeSpec*)> spec;
  std::function<void(std::vector<uint8_t>*)> damage;  // after writing
  bool has_name;
  const char* name;
};

TEST(MappedImageExportName, CraftedAndDamagedHeaders) {
  const std::vector<ExportCase> cases = {
      {"valid", [](PeSpec*) {}, nullptr, true, "hookdll.dll"},
      {"address below the first section is its own offset",
       [](PeSpec* s) { s->export_address = 0x300; s->sections = {{0x1000, 0x400}}; },
       [](std::vector<uint8_t>* im) {
         // The directory at 0x300 and the name at 0x200 both lie below the first section at
         // 0x1000, so each address is used as its own offset.
         Put32(im, 0x300 + pe::kExportNameField, 0x200);
         // 8 bytes: the seven letters and their terminating zero.
         testing::Put(im, 0x200, "low.dll", 8);
       },
       true, "low.dll"},
      {"address past the last section uses the last",
       [](PeSpec* s) { s->sections = {{0x800, 0x100}, {0x1000, 0x400}}; s->name_address = 0x1300; },
       nullptr, true, "hookdll.dll"},
      {"section before the first one above the address",
       [](PeSpec* s) { s->sections = {{0x1000, 0x400}, {0x2000, 0x700}}; }, nullptr, true, "hookdll.dll"},
      {"no sections: addresses are offsets",
       [](PeSpec* s) { s->sections = {}; s->export_address = 0x400; s->name_address = 0x500; },
       [](std::vector<uint8_t>* im) {
         // With no sections, AddressToOffset's loop never runs, so 0x400 and 0x500 are used
         // directly as offsets.
         Put32(im, 0x400 + pe::kExportNameField, 0x500);
         testing::Put(im, 0x500, "flat.dll", 9);
       },
       true, "flat.dll"},
      {"64-bit optional header", [](PeSpec* s) { s->wide = true; s->optional_size = 0xF0; }, nullptr, true,
       "hookdll.dll"},
      {"64-bit header reads its own slot, not the 32-bit one",
       [](PeSpec* s) { s->wide = true; s->optional_size = 0xF0; },
       [](std::vector<uint8_t>* im) {
         // The 32-bit slot gets a usable address and the 64-bit slot gets zero; finding no name
         // shows that only the 64-bit slot is read.
         Put32(im, 0x80 + pe::kExportEntryOffset, 0x1000);
         Put32(im, 0x80 + pe::kExportEntryOffset64, 0);
       },
       false, ""},
      {"no MZ", [](PeSpec*) {}, [](std::vector<uint8_t>* im) { (*im)[0] = 'X'; }, false, ""},
      {"no PE signature", [](PeSpec*) {}, [](std::vector<uint8_t>* im) { (*im)[0x82] = 1; }, false, ""},
      {"no export directory", [](PeSpec* s) { s->export_address = 0; }, nullptr, false, ""},
      {"header pointer past the end", [](PeSpec*) {},
       [](std::vector<uint8_t>* im) { Put32(im, pe::kNewHeaderPointer, 0xFFFFFFF0u); }, false, ""},
      {"224 header bytes not all present", [](PeSpec*) {},
       [](std::vector<uint8_t>* im) { Put32(im, pe::kNewHeaderPointer, static_cast<uint32_t>(im->size() - 100)); },
       false, ""},
      {"section table runs out of the file", [](PeSpec*) {},
       [](std::vector<uint8_t>* im) { im->at(0x80 + pe::kSectionCountOffset) = 0xFF; im->at(0x87) = 0xFF; },
       false, ""},
      {"optional header size pushes the table out", [](PeSpec*) {},
       [](std::vector<uint8_t>* im) { im->at(0x80 + pe::kOptionalSizeOffset + 1) = 0xFF; }, false, ""},
      {"directory offset past the end", [](PeSpec*) {},
       [](std::vector<uint8_t>* im) { Put32(im, 0x80 + pe::kExportEntryOffset, 0x7FFFFFF0u); }, false, ""},
      {"raw offset wraps", [](PeSpec*) {},
       [](std::vector<uint8_t>* im) {
         Put32(im, 0x80 + pe::kOptionalHeaderOffset + 0xE0 + pe::kSectionRawOffset, 0xFFFFFF00u);
       },
       false, ""},
      {"name offset past the end", [](PeSpec*) {},
       [](std::vector<uint8_t>* im) { Put32(im, 0x400 + pe::kExportNameField, 0x1000 + 0x800); }, false, ""},
      {"name without a terminating zero", [](PeSpec*) {},
       [](std::vector<uint8_t>* im) {
         im->resize(0x500 + 4);
         Put32(im, 0x80 + pe::kSizeOfImageOffset, 0x504);
         std::memcpy(im->data() + 0x500, "hook", 4);
       },
       false, ""},
  };
  for (const ExportCase& c : cases) {
    SCOPED_TRACE(c.what);
    PeSpec spec;
    c.spec(&spec);
    std::vector<uint8_t> image = BuildPeImage(spec);
    if (c.damage) c.damage(&image);
    // An exact-size copy, so that ASan sees any read past the end.
    std::vector<uint8_t> exact(image);
    exact.shrink_to_fit();
    // A sentinel that must survive every failed lookup, since ExportName writes only on success.
    std::string name = "untouched";
    EXPECT_EQ(MappedImage(exact.data(), exact.size()).ExportName(&name), c.has_name);
    EXPECT_EQ(name, c.has_name ? c.name : "untouched");
  }
}

TEST(MappedImageExportName, EveryTruncationYieldsNameOrNothingWithinTheBytes) {
  const std::vector<uint8_t> image = BuildPeImage(PeSpec{});
  for (size_t n = 0; n <= image.size(); ++n) {
    std::vector<uint8_t> prefix(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(n));
    prefix.shrink_to_fit();
    std::string name;
    const bool found = MappedImage(prefix.empty() ? nullptr : prefix.data(), n).ExportName(&name);
    // The name at 0x500 takes 12 bytes with its zero, so it appears only once the prefix reaches
    // 0x50C bytes.
    EXPECT_EQ(found, n >= 0x500 + 12) << n;  // the name and its zero
    if (found) {
      EXPECT_EQ(name, "hookdll.dll");
    }
  }
}

// Every header byte and every byte of the export directory's field set to
// values that push offsets and counts out of range: the answer is a name that
// lies in the file or none, and (under ASan) no read leaves the exact-size
// buffer.
TEST(MappedImageExportName, DamagedHeaderBytesNeverLeadOutsideTheFile) {
  const std::vector<uint8_t> image = BuildPeImage(PeSpec{});
  std::vector<size_t> offsets;
  // Every byte from the start through the end of the first section header as these images place
  // it, then the export directory's first 16 bytes at 0x400.
  for (size_t i = 0; i < 0x80 + pe::kOptionalHeaderOffset + 0xE0 + pe::kSectionHeaderSize; ++i) offsets.push_back(i);
  for (size_t i = 0x400; i < 0x410; ++i) offsets.push_back(i);
  for (size_t offset : offsets) {
    // Values at the signed and unsigned extremes, to push counts, sizes and offsets out of range.
    for (uint8_t value : {uint8_t{0x00}, uint8_t{0x7F}, uint8_t{0x80}, uint8_t{0xFF}}) {
      std::vector<uint8_t> damaged(image);
      damaged[offset] = value;
      damaged.shrink_to_fit();
      const MappedImage view(damaged.data(), damaged.size());
      std::string name;
      if (view.ExportName(&name)) {
        // A name that is found must be shorter than the file, since the name and its zero lie
        // inside it.
        EXPECT_LT(name.size(), damaged.size()) << offset;
      }
      EXPECT_LE(view.SearchLength(), damaged.size()) << offset;
    }
  }
}

struct RangeCase {
  const char* what;
  size_t file_length;
  int64_t size_of_image;  // -1: field not present
  size_t expected;
};

// Expected ranges follow min(SizeOfImage, file length), or the full length when the field cannot
// be read; SizeOfImage 0 searches nothing.
TEST(MappedImageSearchLength, FromSizeOfImageButNoMoreThanTheBytes) {
  const std::vector<RangeCase> cases = {
      {"image size inside the file", 0x800, 0x700, 0x700},
      {"image size beyond the file", 0x800, 0x100000, 0x800},
      {"image size zero", 0x800, 0, 0},
      {"too short for the header pointer", 0x30, -1, 0x30},
      {"empty file", 0, -1, 0},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> image(c.file_length, 0);
    if (c.size_of_image >= 0) {
      Put32(&image, pe::kNewHeaderPointer, 0x80);
      Put32(&image, 0x80 + pe::kSizeOfImageOffset, static_cast<uint32_t>(c.size_of_image));
      // Keeps the buffer at exactly file_length after the fields are written.
      image.resize(c.file_length);
    }
    EXPECT_EQ(MappedImage(image.empty() ? nullptr : image.data(), image.size()).SearchLength(), c.expected);
  }
  // The header pointer leads past the end: every byte present is searched.
  std::vector<uint8_t> image(0x100, 0);
  Put32(&image, pe::kNewHeaderPointer, 0xFFFFFFF0u);
  // 0xFFFFFFF0 plus 0x50 lies far past the 0x100 bytes, so the whole file is the range.
  EXPECT_EQ(MappedImage(image.data(), image.size()).SearchLength(), 0x100u);
}

TEST(MappedImageContains, SearchesOnlyTheImageRange) {
  PeSpec spec;
  spec.extra = "CallNextHookEx";
  std::vector<uint8_t> image = BuildPeImage(spec);
  const DefaultByteSearch search;
  const char* pattern = "CallNextHookEx";
  EXPECT_TRUE(MappedImage(image.data(), image.size()).Contains(search, pattern, 14));
  // The text straddles the end of the range: not found.
  Put32(&image, 0x80 + pe::kSizeOfImageOffset, 0x600 + 13);
  EXPECT_FALSE(MappedImage(image.data(), image.size()).Contains(search, pattern, 14));
  Put32(&image, 0x80 + pe::kSizeOfImageOffset, 0x600 + 14);
  EXPECT_TRUE(MappedImage(image.data(), image.size()).Contains(search, pattern, 14));
}

TEST(DefaultByteSearch, EdgesOfTheRange) {
  const DefaultByteSearch s;
  const uint8_t data[] = {'a', 'b', 'c', 'd'};
  const uint8_t cd[] = {'c', 'd'};
  const uint8_t ab[] = {'a', 'b'};
  EXPECT_TRUE(s.Contains(data, 4, cd, 2));
  // "cd" ends at index 4, so a range of 3 cuts it off.
  EXPECT_FALSE(s.Contains(data, 3, cd, 2));
  EXPECT_TRUE(s.Contains(data, 2, ab, 2));
  EXPECT_FALSE(s.Contains(data, 1, ab, 2));
  // An empty pattern is never found, even in non-empty data.
  EXPECT_FALSE(s.Contains(data, 4, ab, 0));
  EXPECT_FALSE(s.Contains(nullptr, 0, ab, 2));
}

}  // namespace
}  // namespace qx::tapwatch
