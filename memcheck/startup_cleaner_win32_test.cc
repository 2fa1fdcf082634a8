// The cleaner end to end on the real registry, folders and shortcuts (under
// wine, the build's own prefix): Run values, open commands and Startup
// folders set up by the test, cleaned for several pest paths, checked one by
// one. Every system value the test changes is put back afterwards.
#include "memcheck/startup_cleaner_win32.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "common/port/registry.h"
#include "common/port/scratch_folder.h"
#include "common/port/system.h"
#include "common/port/wide_win32.h"
#include "memcheck/startup_cleaner_test_registry.h"

namespace qx::memcheck {
namespace {

using namespace testing;  // the shared registry fixtures

const std::string kMachineRun = kRunLower;
const std::string kPifCommand = "piffile\\shell\\open\\command";
const std::string kComCommand = "comfile\\shell\\open\\command";

// A registry value as it was before the test, put back by Restore.
struct SavedValue {
  RegistryRoot root = RegistryRoot::kCurrentUser;
  std::string key;
  std::string name;
  bool existed = false;
  std::string data;
  RegistryType type = RegistryType::kString;

  static SavedValue Of(RegistryRoot root, const std::string& key, const std::string& name) {
    SavedValue saved;
    saved.root = root;
    saved.key = key;
    saved.name = name;
    saved.existed = port::ReadRegistryString(root, key, name, 65536, &saved.data, &saved.type) ==
                    port::RegistryRead::kOk;
    return saved;
  }
  void Restore() const {
    if (existed) {
      port::WriteRegistryString(root, key, name, data, type, true);
    } else {
      port::DeleteRegistryValue(root, key, name);
    }
  }
};

bool FileExists(const std::string& path) { return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }
bool WideFileExists(const std::string& path) {
  return ::GetFileAttributesW(port::WidePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

class StartupCleanerSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = {SavedValue::Of(kHKCU, kUserShellFoldersKey, "Startup"),
              SavedValue::Of(kHKLM, kUserShellFoldersKey, "Common Startup"),
              SavedValue::Of(kHKCR, kPifCommand, ""),
              SavedValue::Of(kHKCR, kComCommand, "")};
    for (const auto& [root, key, name] : kRunValues) saved_.push_back(SavedValue::Of(root, key, name));

    ::CreateDirectoryA(user_startup_.c_str(), nullptr);
    ::CreateDirectoryA(common_startup_.c_str(), nullptr);
    ASSERT_TRUE(port::SetEnvironmentValue("QXCLEANERTEST", scratch_.path()));
    Set(kHKCU, kUserShellFoldersKey, "Startup", "%QXCLEANERTEST%\\Startup", RegistryType::kExpandString);
    Set(kHKLM, kUserShellFoldersKey, "Common Startup", common_startup_);

    char system[MAX_PATH] = {};
    ASSERT_GT(::GetSystemDirectoryA(system, MAX_PATH), 0u);
    system_file_ = std::string(system) + "\\qxcleanertest.exe";
    for (const std::string& file : {pest_, other_, system_file_, own_pest_, user_startup_ + "\\notes.txt"}) {
      HANDLE handle = ::CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
      ASSERT_NE(handle, INVALID_HANDLE_VALUE) << file;
      ::CloseHandle(handle);
    }
  }
  void TearDown() override {
    for (const SavedValue& saved : saved_) saved.Restore();
    ::DeleteFileA(system_file_.c_str());
    port::SetEnvironmentValue("QXCLEANERTEST", "");
  }


  struct RunValue {
    RegistryRoot root;
    std::string key;
    std::string name;
  };
  const std::vector<RunValue> kRunValues = {
      {kHKCU, kRun, "QxCleanerTest quoted"},
      {kHKLM, kMachineRun, "QxCleanerTest other"},
      {kHKCU, kRunOnce, "QxCleanerTest system"},
      {kHKLM, kRunOnce, "QxCleanerTest missing"},
  };

  port::ScratchFolder scratch_{"startup-cleaner-system"};
  const std::string pest_ = scratch_.Child("pest.exe");
  const std::string other_ = scratch_.Child("other.exe");
  const std::string missing_pest_ = scratch_.Child("gone\\pest2.exe");
  const std::string user_startup_ = scratch_.Child("Startup");
  const std::string common_startup_ = scratch_.Child("Common Startup");
  const std::string own_pest_ = user_startup_ + "\\startpest.exe";
  std::string system_file_;
  std::vector<SavedValue> saved_;
};

TEST_F(StartupCleanerSystemTest, RemovesTheRightReferencesAndCountsThem) {
  Set(kHKCU, kRun, "QxCleanerTest quoted", "\"" + pest_ + "\" /silent -x");
  Set(kHKLM, kMachineRun, "QxCleanerTest other", "\"" + other_ + "\" /a");
  Set(kHKCU, kRunOnce, "QxCleanerTest system", "qxcleanertest.exe /q");
  Set(kHKLM, kRunOnce, "QxCleanerTest missing", missing_pest_);
  Set(kHKCR, kPifCommand, "", pest_ + StandardOpenCommand);
  Set(kHKCR, kComCommand, "", pest_ + " " + StandardOpenCommand);
  ASSERT_TRUE(WriteShortcut(user_startup_ + "\\pest.lnk", pest_));
  ASSERT_TRUE(WriteShortcut(user_startup_ + "\\PEST2.LNK", pest_));
  ASSERT_TRUE(WriteShortcut(user_startup_ + "\\other.lnk", other_));
  ASSERT_TRUE(WriteShortcut(common_startup_ + "\\common.lnk", pest_));

  // The shortcut object reads back what it wrote (the cleaner relies on it).
  SystemStartupFiles files;
  std::string target;
  ASSERT_TRUE(files.ShortcutTarget(user_startup_ + "\\pest.lnk", &target));
  EXPECT_TRUE(SamePath(target, pest_)) << target;

  SystemStartupCleaner cleaner;
  // The quoted Run value, both open commands (each seen under HKCR and
  // under HKLM\Software\CLASSES, counted once), the two shortcuts of the
  // user's folder and the one of the common folder.
  EXPECT_EQ(cleaner.Clean(pest_.c_str()), 6);
  EXPECT_FALSE(HasValue(kHKCU, kRun, "QxCleanerTest quoted"));
  EXPECT_TRUE(HasValue(kHKLM, kMachineRun, "QxCleanerTest other"));
  EXPECT_TRUE(HasValue(kHKCU, kRunOnce, "QxCleanerTest system"));
  EXPECT_TRUE(HasValue(kHKLM, kRunOnce, "QxCleanerTest missing"));
  EXPECT_EQ(ReadValue(kHKCR, kPifCommand, ""), StandardOpenCommand);
  EXPECT_EQ(ReadValue(kHKCR, kComCommand, ""), StandardOpenCommand);
  EXPECT_FALSE(FileExists(user_startup_ + "\\pest.lnk"));
  EXPECT_FALSE(FileExists(user_startup_ + "\\PEST2.LNK"));
  EXPECT_FALSE(FileExists(common_startup_ + "\\common.lnk"));
  EXPECT_TRUE(FileExists(user_startup_ + "\\other.lnk"));
  EXPECT_TRUE(FileExists(user_startup_ + "\\notes.txt"));
  EXPECT_TRUE(FileExists(own_pest_));
  EXPECT_TRUE(FileExists(pest_));  // the pest's own file is not a startup reference

  // A bare name found in the system folder, a pest that no longer exists,
  // the pest's own file lying in the Startup folder.
  EXPECT_EQ(cleaner.Clean(system_file_.c_str()), 1);
  EXPECT_FALSE(HasValue(kHKCU, kRunOnce, "QxCleanerTest system"));
  EXPECT_EQ(cleaner.Clean(missing_pest_.c_str()), 1);
  EXPECT_FALSE(HasValue(kHKLM, kRunOnce, "QxCleanerTest missing"));
  EXPECT_EQ(cleaner.Clean(own_pest_.c_str()), 1);
  EXPECT_FALSE(FileExists(own_pest_));

  EXPECT_EQ(cleaner.Clean(pest_.c_str()), 0);
  EXPECT_TRUE(HasValue(kHKLM, kMachineRun, "QxCleanerTest other"));
  EXPECT_TRUE(FileExists(user_startup_ + "\\other.lnk"));
}

// 64-bit Windows keeps the machine's Run keys twice, one for each program
// width, and starts what either names: the cleaner empties both, whatever
// its own width. (This build is 64-bit, so the system has two views.)
TEST_F(StartupCleanerSystemTest, CleansTheRunKeysOfBothRegistryViews) {
  const std::vector<port::RegistryView> views = port::SystemRegistryViews();
  ASSERT_EQ(views.size(), 2u);
  const std::string name = "QxCleanerTest view";
  for (port::RegistryView view : views) {
    const std::string command = "\"" + pest_ + "\" /view" + std::to_string(static_cast<int>(view));
    ASSERT_TRUE(port::WriteRegistryString(kHKLM, kMachineRun, name, command, RegistryType::kString, true, view));
  }
  // Two keys, not one seen twice: each view holds its own text.
  std::string first;
  std::string second;
  ASSERT_EQ(port::ReadRegistryString(kHKLM, kMachineRun, name, 65536, &first, nullptr, views[0]),
            port::RegistryRead::kOk);
  ASSERT_EQ(port::ReadRegistryString(kHKLM, kMachineRun, name, 65536, &second, nullptr, views[1]),
            port::RegistryRead::kOk);
  ASSERT_NE(first, second);
  Set(kHKCU, kRun, "QxCleanerTest quoted", "\"" + pest_ + "\"");  // a key both views share: counted once

  SystemStartupCleaner cleaner;
  EXPECT_EQ(cleaner.Clean(pest_.c_str()), 3);
  for (port::RegistryView view : views) {
    EXPECT_NE(port::ReadRegistryString(kHKLM, kMachineRun, name, 65536, &first, nullptr, view),
              port::RegistryRead::kOk);
    port::DeleteRegistryValue(kHKLM, kMachineRun, name, view);
  }
  EXPECT_FALSE(HasValue(kHKCU, kRun, "QxCleanerTest quoted"));
}

// Read-only shortcuts and files that name the pest go too, and count; a
// file whose name only starts with the pest's, and a shortcut to it, stay.
TEST_F(StartupCleanerSystemTest, ReadOnlyReferencesGoNearMissesStay) {
  const std::string near_miss = user_startup_ + "\\startpest.exe old";
  HANDLE handle = ::CreateFileA(near_miss.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  ::CloseHandle(handle);
  ASSERT_TRUE(WriteShortcut(user_startup_ + "\\tool.lnk", near_miss));
  ASSERT_TRUE(WriteShortcut(common_startup_ + "\\locked.lnk", own_pest_));
  ASSERT_TRUE(::SetFileAttributesA((common_startup_ + "\\locked.lnk").c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(::SetFileAttributesA(own_pest_.c_str(), FILE_ATTRIBUTE_READONLY));

  SystemStartupCleaner cleaner;
  EXPECT_EQ(cleaner.Clean(own_pest_.c_str()), 2);
  EXPECT_FALSE(FileExists(own_pest_));
  EXPECT_FALSE(FileExists(common_startup_ + "\\locked.lnk"));
  EXPECT_TRUE(FileExists(near_miss));
  EXPECT_TRUE(FileExists(user_startup_ + "\\tool.lnk"));
}

// The system starts what lies at the top of a Startup folder: a subfolder
// full past the cleaner's budget, listed first, does not keep it from a
// shortcut beside it.
TEST_F(StartupCleanerSystemTest, ATopLevelShortcutGoesBesideAFullSubfolder) {
  const std::string full = user_startup_ + "\\A full";
  ASSERT_TRUE(::CreateDirectoryA(full.c_str(), nullptr));
  for (size_t i = 0; i <= kMaxFolderEntries; ++i) {
    HANDLE handle = ::CreateFileA((full + "\\f" + std::to_string(i)).c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE) << i;
    ::CloseHandle(handle);
  }
  ASSERT_TRUE(WriteShortcut(user_startup_ + "\\zz.lnk", pest_));
  SystemStartupCleaner cleaner;
  EXPECT_EQ(cleaner.Clean(pest_.c_str()), 1);
  EXPECT_FALSE(FileExists(user_startup_ + "\\zz.lnk"));
}

// Names outside the ANSI code page: a Run value whose name holds CJK
// characters and a snowman and that starts a pest in a CJK folder is
// deleted, and so is a shortcut with a CJK name to it; a Run value of such a
// name that starts another program stays, and so does a file whose name
// differs from the pest's by one CJK character.
TEST_F(StartupCleanerSystemTest, NamesAndPathsOutsideTheAnsiCodePage) {
  const std::string cjk = "\xE6\x97\xA5\xE6\x9C\xAC";  // two CJK characters
  const std::string folder = scratch_.Child(cjk);
  ASSERT_TRUE(::CreateDirectoryW(port::Widen(folder).c_str(), nullptr));
  const std::string pest = folder + "\\" + cjk + " pest.exe";
  const std::string near_name = folder + "\\" + cjk + "\xE8\xAA\x9E pest.exe";
  for (const std::string& file : {pest, near_name}) {
    HANDLE handle = ::CreateFileW(port::Widen(file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE) << file;
    ::CloseHandle(handle);
  }
  const std::string value = "QxCleanerTest " + cjk + " \xE2\x98\x83";
  const std::string other_value = "QxCleanerTest " + cjk + " other";
  Set(kHKCU, kRun, value, "\"" + pest + "\" /x");
  Set(kHKCU, kRun, other_value, "\"" + near_name + "\"");
  const std::string shortcut = user_startup_ + "\\" + cjk + ".lnk";
  ASSERT_TRUE(WriteShortcut(shortcut, pest));
  ASSERT_TRUE(WriteShortcut(user_startup_ + "\\near.lnk", near_name));
  SystemStartupFiles files;
  std::string target;
  ASSERT_TRUE(files.ShortcutTarget(shortcut, &target));
  EXPECT_TRUE(SamePath(target, pest)) << target;

  SystemStartupCleaner cleaner;
  EXPECT_EQ(cleaner.Clean(pest), 2);
  EXPECT_FALSE(HasValue(kHKCU, kRun, value));
  EXPECT_TRUE(HasValue(kHKCU, kRun, other_value));
  EXPECT_FALSE(WideFileExists(shortcut));
  EXPECT_TRUE(WideFileExists(user_startup_ + "\\near.lnk"));
  EXPECT_TRUE(WideFileExists(pest));
  port::DeleteRegistryValue(kHKCU, kRun, value);
  port::DeleteRegistryValue(kHKCU, kRun, other_value);
}

TEST_F(StartupCleanerSystemTest, FolderListingAndEnvironment) {
  SystemStartupFiles files;
  std::vector<FolderEntry> entries;
  ::CreateDirectoryA((user_startup_ + "\\Sub").c_str(), nullptr);
  ASSERT_TRUE(files.ListFolder(user_startup_, &entries));
  ASSERT_EQ(entries.size(), 3u);  // notes.txt, startpest.exe, Sub
  int folders = 0;
  for (const FolderEntry& entry : entries) folders += entry.is_directory ? 1 : 0;
  EXPECT_EQ(folders, 1);
  EXPECT_FALSE(files.ListFolder(scratch_.Child("no such folder"), &entries));

  std::string expanded;
  ASSERT_TRUE(files.ExpandEnvironment("%QXCLEANERTEST%\\x", &expanded));
  EXPECT_EQ(expanded, scratch_.path() + "\\x");
  EXPECT_TRUE(files.Exists(files.SystemFolder()));
  EXPECT_TRUE(files.Exists(files.WindowsFolder()));
  EXPECT_NE(files.SystemFolder().back(), '\\');
  std::string target;
  EXPECT_FALSE(files.ShortcutTarget(user_startup_ + "\\notes.txt", &target));
}

}  // namespace
}  // namespace qx::memcheck
