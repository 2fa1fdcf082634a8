// BMStrStr.dll as a program loads it: by name from the program's folder, the
// search reached through the export "BMBinBin".
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using BMBinBinFunction = int32_t(__cdecl*)(const void*, uint32_t, const void*, uint32_t);

class BMStrStrTest : public testing::Test {
 protected:
  void SetUp() override {
    library_ = LoadLibraryA("BMStrStr.dll");
    ASSERT_NE(library_, nullptr) << "error " << GetLastError();
    // The export is converted through void* to the search's own cdecl signature before it is
    // called.
    search_ = reinterpret_cast<BMBinBinFunction>(reinterpret_cast<void*>(GetProcAddress(library_, "BMBinBin")));
    ASSERT_NE(search_, nullptr);
  }
  void TearDown() override {
    // A failed ASSERT in SetUp still runs TearDown, so library_ may be null here.
    if (library_) FreeLibrary(library_);
  }
  // The range length is passed apart from text so a test can search a prefix; the pattern's length
  // comes from its size, so embedded zero bytes count.
  int32_t Search(const std::string& text, uint32_t length, const std::string& pattern) {
    return search_(text.data(), length, pattern.data(), static_cast<uint32_t>(pattern.size()));
  }

  HMODULE library_ = nullptr;
  BMBinBinFunction search_ = nullptr;
};

TEST_F(BMStrStrTest, ReportsWhetherThePatternOccursInTheRange) {
  const std::string text = "....CallNextHookEx....";
  EXPECT_EQ(Search(text, static_cast<uint32_t>(text.size()), "CallNextHookEx"), 1);
  // Four dots plus the 14-byte name end at byte 18.
  EXPECT_EQ(Search(text, 18, "CallNextHookEx"), 1);  // ends exactly at the range's end
  EXPECT_EQ(Search(text, 17, "CallNextHookEx"), 0);  // one byte past it
  // The pattern's six bytes include zero bytes, which the text lacks.
  EXPECT_EQ(Search(text, static_cast<uint32_t>(text.size()), std::string("L\0o\0g\0", 6)), 0);
  EXPECT_EQ(Search(text, 0, "C"), 0);
}

TEST_F(BMStrStrTest, NullRangesAreNotFound) {
  // A null pointer with a non-zero length gives 0 and is not read.
  EXPECT_EQ(search_(nullptr, 10, "a", 1), 0);
  EXPECT_EQ(search_("abc", 3, nullptr, 1), 0);
}

TEST_F(BMStrStrTest, SearchesALargeRange) {
  // A 4 MiB zeroed image; the pattern is later copied into its last 10 bytes, so the only match
  // ends at the range's end.
  std::vector<uint8_t> image(4 << 20, 0);
  const std::string vendor("Y\0a\0h\0o\0o\0", 10);
  EXPECT_EQ(search_(image.data(), static_cast<uint32_t>(image.size()), vendor.data(), 10), 0);
  std::copy(vendor.begin(), vendor.end(), image.end() - 10);
  EXPECT_EQ(search_(image.data(), static_cast<uint32_t>(image.size()), vendor.data(), 10), 1);
}

}  // namespace
