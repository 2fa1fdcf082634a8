/*
 * Tests the folder helpers and the data-file locator against the settings store. The fixture saves
 * both folder values and deletes them, so every test starts without either; after the test it
 * writes them back or deletes them. Off Windows it also points QX_REGISTRY_FILE at a scratch file
 * and restores the variable afterwards. Tests then set values, create files in scratch folders and
 * in the executable's folder, and compare what the helpers return.
 */
#include "common/base/data_folders.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>

#include "common/port/file_system.h"
#include "common/port/registry.h"
#include "common/port/scratch_folder.h"
#include "common/port/system.h"

namespace qx {
namespace {

constexpr char kSep = port::kPathSeparator;

// Points the settings at a scratch store natively; under wine the real
// registry of the prefix is used, and the two folder values are put back as
// they were afterwards.
class DataFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef _WIN32
    // Saved before being replaced so TearDown can put the prior store back.
    saved_store_ = port::EnvironmentValue("QX_REGISTRY_FILE");
    ASSERT_TRUE(port::SetEnvironmentValue("QX_REGISTRY_FILE", scratch_.Child("registry")));
#endif
    for (Saved& saved : saved_) {
      saved.present = port::ReadMachineString(port::kSettingsKey, saved.name, kFolderValueCapacity, false,
                                              &saved.value);
      // Deleting after the read means a test sees neither value unless it sets one.
      port::DeleteMachineValue(port::kSettingsKey, saved.name);
    }
  }
  void TearDown() override {
    for (const Saved& saved : saved_) {
      if (saved.present) {
        port::WriteMachineString(port::kSettingsKey, saved.name, saved.value);
      } else {
        port::DeleteMachineValue(port::kSettingsKey, saved.name);
      }
    }
#ifndef _WIN32
    port::SetEnvironmentValue("QX_REGISTRY_FILE", saved_store_);
#endif
  }

  static void Set(const char* name, const std::string& value) {
    ASSERT_TRUE(port::WriteMachineString(port::kSettingsKey, name, value));
  }

  struct Saved {
    const char* name;
    bool present;
    std::string value;
  };
  Saved saved_[2] = {{kLocationValue, false, ""}, {kCLLocationValue, false, ""}};
  port::ScratchFolder scratch_{"folders"};
  std::string saved_store_;
};

TEST_F(DataFoldersTest, ExecutableFolderIsTheProgramsFolderWithoutSeparator) {
  std::string exe;
  ASSERT_TRUE(port::ExecutablePath(&exe));
  std::string folder;
  ASSERT_TRUE(ExecutableFolder(&folder));
  ASSERT_FALSE(folder.empty());
  EXPECT_NE(folder.back(), kSep);
  // The executable's path must begin with the folder plus one separator. The next check shows no
  // further separator follows, so the folder is everything up to the last one.
  EXPECT_EQ(exe.substr(0, folder.size() + 1), folder + kSep);
  EXPECT_EQ(exe.find(kSep, folder.size() + 1), std::string::npos);
}

TEST_F(DataFoldersTest, WithSeparatorAddsOneOnlyWhenMissing) {
  EXPECT_EQ(WithSeparator(""), std::string(1, kSep));
  EXPECT_EQ(WithSeparator("dir"), std::string("dir") + kSep);
  EXPECT_EQ(WithSeparator(std::string("dir") + kSep), std::string("dir") + kSep);
}

TEST_F(DataFoldersTest, LocationGetsASeparatorButCLLocationIsReturnedAsStored) {
  struct Case {
    std::string stored;
    std::string location;     // ReadLocationFolder
    std::string cl_location;  // ReadCLLocationFolder
  };
  const std::string dir = std::string("C:") + kSep + "Quellix";
  // The empty stored value stays empty for both readers, since ReadLocationFolder appends a
  // separator only to a non-empty value.
  const Case cases[] = {
      {dir, dir + kSep, dir},
      {dir + kSep, dir + kSep, dir + kSep},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    Set(kLocationValue, c.stored);
    Set(kCLLocationValue, c.stored);
    std::string folder;
    ASSERT_TRUE(ReadLocationFolder(&folder));
    EXPECT_EQ(folder, c.location);
    ASSERT_TRUE(ReadCLLocationFolder(&folder));
    EXPECT_EQ(folder, c.cl_location);
  }
}

TEST_F(DataFoldersTest, FolderValuesMustFitTheirBuffer) {
  std::string folder = "unchanged";
  // SetUp removed both values, so both reads fail here.
  EXPECT_FALSE(ReadLocationFolder(&folder));
  EXPECT_FALSE(ReadCLLocationFolder(&folder));
  // 259 characters plus the terminating zero fill the 260-byte buffer exactly; one more character
  // does not fit and leaves the output untouched.
  Set(kCLLocationValue, std::string(kFolderValueCapacity - 1, 'a'));
  EXPECT_TRUE(ReadCLLocationFolder(&folder));
  Set(kCLLocationValue, std::string(kFolderValueCapacity, 'a'));
  folder = "unchanged";
  EXPECT_FALSE(ReadCLLocationFolder(&folder));
  EXPECT_EQ(folder, "unchanged");
}

TEST_F(DataFoldersTest, LocatorTriesExecutableThenCLLocationThenLocation) {
  std::string exe_folder;
  ASSERT_TRUE(ExecutableFolder(&exe_folder));
  // The process id in the name keeps the file distinct per process, since one copy goes into the
  // shared executable's folder.
  const std::string name = "qx-locator-" + std::to_string(port::CurrentProcessId()) + ".dat";
  const std::string cl = scratch_.MakeFolder("cl");
  const std::string location = scratch_.MakeFolder("location");
  const std::string in_exe = exe_folder + kSep + name;
  const std::string in_cl = cl + kSep + name;
  const std::string in_location = location + kSep + name;
  Set(kCLLocationValue, cl);                 // stored without the separator
  Set(kLocationValue, location + kSep);      // stored with it

  struct Case {
    const char* what;
    bool exe, cl, location;
    std::string expected;
  };
  const Case cases[] = {
      {"nowhere", false, false, false, ""},
      {"location only", false, false, true, in_location},
      {"cl and location", false, true, true, in_cl},
      {"everywhere", true, true, true, in_exe},
      {"executable only", true, false, false, in_exe},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case first deletes all three candidates and then creates only those it lists, so no
    // file lingers from the previous case.
    for (const auto& [present, path] : {std::pair{c.exe, in_exe}, {c.cl, in_cl}, {c.location, in_location}}) {
      port::DeletePath(path);
      if (present) std::ofstream(path) << "x";
    }
    EXPECT_EQ(LocateDataFile(name), c.expected);
  }
  // Only the last case leaves a file, and only in the executable's folder; this removes it.
  port::DeletePath(in_exe);
}

TEST_F(DataFoldersTest, LocatorSkipsUnreadableValues) {
  const std::string name = "qx-locator-only-" + std::to_string(port::CurrentProcessId()) + ".dat";
  const std::string location = scratch_.MakeFolder("loc");
  scratch_.WriteFile(std::string("loc") + kSep + name, "x");
  // No QXCLLocation value at all: the search goes on to QXLocation.
  Set(kLocationValue, location);
  // The stored folder lacks a separator, so ReadLocationFolder supplies one before the name is
  // appended.
  EXPECT_EQ(LocateDataFile(name), location + kSep + name);
}

}  // namespace
}  // namespace qx
