#include "common/format/excluded_dat_entry.h"

#include <gtest/gtest.h>

namespace qx {
namespace {

TEST(IsActiveExclusionEntry, OnlyAbsolutePathsTakePartOnWindows) {
  const struct {
    const char* entry;
    bool active;
  } cases[] = {
      {"C:\\TOOLS", true},
      {"c:\\tools\\a.exe", true},
      {"C:\\", true},  // matches nothing below it: "C:\" and "\" never occur
      {"\\\\server\\share", true},
      {"\\\\server\\share\\folder", true},
      {"\\\\?\\C:\\TOOLS", true},  // a prefixed absolute path, still one place
      {":", false},                // occurs in every drive-lettered path
      {"", false},
      {"C:", false},               // the whole drive
      {"C:TOOLS", false},          // relative to the drive's current folder
      {"C:/TOOLS", false},
      {"1:\\TOOLS", false},
      {"relative\\path", false},
      {"TOOLS", false},
      {"\\TOOLS", false},          // on whichever drive is current
      {"\\", false},
      {"\\\\", false},
      {"\\\\server", false},       // no share
      {"\\\\server\\", false},
      {"\\\\server\\\\share", false},
      {"\\\\\\share", false},      // no server
      {" C:\\TOOLS", false},
      {"/usr/bin", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsActiveExclusionEntry(c.entry, ExcludedDatStyle::kWindows), c.active) << '"' << c.entry << '"';
  }
}

TEST(IsActiveExclusionEntry, OnlyAbsolutePathsBelowTheRootTakePartOnPosix) {
  const struct {
    const char* entry;
    bool active;
  } cases[] = {
      {"/srv/bin", true},
      {"/srv", true},
      {"//srv//bin/", true},
      {"/./srv", true},
      {"/..", true},  // kept as written: names no place a path reaches after normalising
      {"/.x", true},
      {"/", false},
      {"//", false},
      {"/.", false},
      {"/./", false},
      {"/././/", false},
      {"", false},
      {":", false},
      {".", false},
      {"bin", false},
      {"./bin", false},
      {"srv/bin", false},
      {"C:\\TOOLS", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsActiveExclusionEntry(c.entry, ExcludedDatStyle::kPosix), c.active) << '"' << c.entry << '"';
  }
}

}  // namespace
}  // namespace qx
