/*
 * Tests the folder readers against a SettingsFixture that controls the three settings values named
 * in its constructor. scratch_ supplies real folders, GetString reports an absent value as
 * "<missing>", and AsRead gives a path in the form the readers return it (short form, trailing
 * separator). The tests cover repair of missing values and its order, the normalisation of stored
 * folders, the length limit of the options text, file lookup order, and the choice of data folder
 * including separator trimming.
 */
#include "desktop/folder_readers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/base/data_folders.h"
#include "common/port/file_system.h"
#include "desktop/main_program_command.h"
#include "desktop/settings_fixture.h"

namespace qx::desktop {
namespace {

constexpr char kSep = port::kPathSeparator;

class FolderReadersTest : public SettingsFixture {
 protected:
  // The fixture is given every value these tests read or write.
  FolderReadersTest() : SettingsFixture({kLocationValue, kCLLocationValue, kMainProgramOptionsValue}) {}

};

TEST_F(FolderReadersTest, MissingValuesAreRepairedWithTheProgramsFolder) {
  std::string own;
  ASSERT_TRUE(OwnFolder(&own));
  ASSERT_FALSE(own.empty());
  // OwnFolder has no trailing separator, unlike the folders the readers return.
  EXPECT_NE(own.back(), kSep);

  std::string folder = "unchanged";
  // The first read of a missing value fails, clears folder and writes own; the location value
  // stays missing because ReadCLLocation repairs only its own value.
  EXPECT_FALSE(ReadCLLocation(&folder));
  EXPECT_EQ(folder, "");
  EXPECT_EQ(GetString(kCLLocationValue), own);
  EXPECT_EQ(GetString(kLocationValue), "<missing>");
  // The second read finds the repaired value and returns it with a separator.
  ASSERT_TRUE(ReadCLLocation(&folder));
  EXPECT_EQ(folder, WithSeparator(own));

  // The CL value already exists, so only the location value is repaired here.
  EXPECT_FALSE(ReadLocation(&folder));
  EXPECT_EQ(GetString(kLocationValue), own);
  ASSERT_TRUE(ReadLocation(&folder));
  EXPECT_EQ(folder, WithSeparator(own));
}

TEST_F(FolderReadersTest, LocationReaderRepairsCLLocationFirst) {
  // Location is set, so ReadLocation succeeds, yet the missing CL value is still repaired by the
  // read that runs first.
  SetString(kLocationValue, scratch_.path());
  std::string folder;
  ASSERT_TRUE(ReadLocation(&folder));
  EXPECT_EQ(folder, AsRead(scratch_.path()));
  std::string own;
  ASSERT_TRUE(OwnFolder(&own));
  EXPECT_EQ(GetString(kCLLocationValue), own);
}

TEST_F(FolderReadersTest, StoredFoldersAreReadInShortFormWithOneSeparator) {
  // The name holds blanks, so where short names exist the read form differs from the stored one.
  const std::string existing = scratch_.MakeFolder("Main Program Folder");
  struct Case {
    const char* what;
    std::string stored;
    std::string expected;
  };
  const Case cases[] = {
      {"without separator", existing, AsRead(existing)},
      {"with separator", existing + kSep, AsRead(existing)},
      {"empty value", "", ""},
      {"folder that does not exist", scratch_.Child("gone"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetString(kCLLocationValue, c.stored);
    SetString(kLocationValue, c.stored);
    std::string folder = "unchanged";
    EXPECT_TRUE(ReadCLLocation(&folder));
    EXPECT_EQ(folder, c.expected);
    folder = "unchanged";
    EXPECT_TRUE(ReadLocation(&folder));
    EXPECT_EQ(folder, c.expected);
    // A value that is there, even empty or stale, is not repaired.
    EXPECT_EQ(GetString(kCLLocationValue), c.stored);
  }
}

TEST_F(FolderReadersTest, MainProgramOptionsText) {
  std::string text = "unchanged";
  EXPECT_FALSE(ReadMainProgramOptionsText(&text));
  SetString(kMainProgramOptionsValue, "/Report=\"C:\\r.txt\"");
  ASSERT_TRUE(ReadMainProgramOptionsText(&text));
  EXPECT_EQ(text, "/Report=\"C:\\r.txt\"");
  // 259 characters are the most the reader accepts; 260 fails.
  SetString(kMainProgramOptionsValue, std::string(259, 'a'));
  EXPECT_TRUE(ReadMainProgramOptionsText(&text));
  SetString(kMainProgramOptionsValue, std::string(260, 'a'));
  EXPECT_FALSE(ReadMainProgramOptionsText(&text));
}

// The suite's data files are looked for in "QXLocation", then "QXCLLocation":
// the first existing file wins, a folder of that name does not count, and a
// folder value that names nothing yields no candidate in the drive's root.
TEST_F(FolderReadersTest, LocateSuiteFileTakesTheFirstExistingFile) {
  const std::string main_folder = scratch_.MakeFolder("main");
  const std::string cl_folder = scratch_.MakeFolder("cl");
  SetString(kLocationValue, main_folder);
  SetString(kCLLocationValue, cl_folder);
  // Neither folder holds the file yet.
  EXPECT_EQ(LocateSuiteFile("data.dat"), "");

  const std::string in_cl = AsRead(cl_folder) + "data.dat";
  scratch_.WriteFile(std::string("cl") + kSep + "data.dat", "x");
  EXPECT_EQ(LocateSuiteFile("data.dat"), in_cl);

  // A folder named data.dat in the main folder would come first in order but is skipped.
  scratch_.MakeFolder(std::string("main") + kSep + "data.dat");
  EXPECT_EQ(LocateSuiteFile("data.dat"), in_cl) << "a folder is no data file";

  // Location now names a missing folder: its reader succeeds with an empty folder, so that entry
  // gives no candidate and the CL folder's path comes first.
  SetString(kLocationValue, scratch_.Child("gone"));
  SuiteFolders folders = ReadSuiteFolders();
  EXPECT_TRUE(folders.location_ok);
  EXPECT_EQ(folders.location, "");
  const std::vector<std::string> candidates = SuiteFileCandidates(folders, "data.dat");
  ASSERT_FALSE(candidates.empty());
  EXPECT_EQ(candidates.front(), in_cl) << "an empty folder gives no candidate";
}

// The suite's data folder and its quarantine: the first usable folder, one
// trailing separator removed; a failed or empty reader is passed over, so
// nothing is put into the root of the current drive.
TEST(QuarantineFolderTest, FirstUsableFolderWithOneSeparatorRemoved) {
  // s builds paths with the platform separator, so the cases hold on either platform.
  const std::string s(1, port::kPathSeparator);
  struct Case {
    const char* what;
    SuiteFolders folders;
    std::string expected;
  };
  const Case cases[] = {
      {"main folder first", {true, "C:" + s + "QX" + s, true, "D:" + s + "CL" + s, true, "E:" + s + "own"},
       "C:" + s + "QX" + s + "Quarantine"},
      {"one separator only", {true, "C:" + s + "QX" + s + s, false, "", true, "E:" + s + "own"},
       "C:" + s + "QX" + s + s + "Quarantine"},
      {"a backslash is a separator everywhere", {true, "C:\\QX\\", false, "", false, ""},
       "C:\\QX" + s + "Quarantine"},
      {"failed main reader", {false, "", true, "D:" + s + "CL" + s, true, "E:" + s + "own"},
       "D:" + s + "CL" + s + "Quarantine"},
      {"empty main folder is no drive root", {true, "", true, "D:" + s + "CL" + s, true, "E:" + s + "own"},
       "D:" + s + "CL" + s + "Quarantine"},
      {"own folder last", {true, "", false, "", true, "E:" + s + "own"}, "E:" + s + "own" + s + "Quarantine"},
      {"nothing usable", {false, "", true, "", false, ""}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(QuarantineFolder(c.folders), c.expected);
    const std::string data = SuiteDataFolder(c.folders);
    // SuiteDataFolder is checked through the same join that QuarantineFolder performs.
    EXPECT_EQ(data.empty() ? data : data + s + "Quarantine", c.expected);
  }
}

}  // namespace
}  // namespace qx::desktop
