// The cleaner over the port layer's text store (a scratch file) and an
// in-memory file system: what each location reads, what a cleaning removes,
// in which order, and what it counts.
#include "memcheck/startup_cleaner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/port/scratch_folder.h"
#include "common/port/system.h"
#include "memcheck/fake_startup_files.h"
#include "memcheck/startup_cleaner_test_registry.h"

namespace qx::memcheck {
namespace {

using namespace testing;  // the shared registry fixtures
const std::string kRunServices = "Software\\Microsoft\\Windows\\CurrentVersion\\RunServices";
const std::string kPest = "C:\\Apps\\pest.exe";

// Records every removal, in order, as "<root> <key> <value>" or
// "delete <file>".
class RecordingSettings : public PortStartupSettings {
 public:
  std::vector<std::string> log;
  bool DeleteValue(RegistryRoot root, const std::string& key, const std::string& value) override {
    log.push_back(std::string("delete ") + port::RegistryRootName(root) + "\\" + key + " " + value);
    return PortStartupSettings::DeleteValue(root, key, value);
  }
  bool WriteString(RegistryRoot root, const std::string& key, const std::string& value,
                   const std::string& data) override {
    log.push_back(std::string("reset ") + port::RegistryRootName(root) + "\\" + key);
    return PortStartupSettings::WriteString(root, key, value, data);
  }
};

// HKEY_CLASSES_ROOT as the system shows it: a view of
// HKEY_LOCAL_MACHINE\Software\CLASSES.
class MergedClassesSettings : public RecordingSettings {
 public:
  port::RegistryRead ReadString(RegistryRoot root, const std::string& key, const std::string& value,
                                std::string* out, RegistryType* type) override {
    return RecordingSettings::ReadString(Root(root), Key(root, key), value, out, type);
  }
  bool WriteString(RegistryRoot root, const std::string& key, const std::string& value,
                   const std::string& data) override {
    return RecordingSettings::WriteString(Root(root), Key(root, key), value, data);
  }

 private:
  static RegistryRoot Root(RegistryRoot root) { return root == kHKCR ? kHKLM : root; }
  static std::string Key(RegistryRoot root, const std::string& key) {
    return root == kHKCR ? "Software\\CLASSES\\" + key : key;
  }
};

template <typename Location>
size_t ReferenceCount(const std::vector<std::unique_ptr<Location>>& locations) {
  size_t count = 0;
  for (const auto& location : locations) {
    count += location->paths(ReferenceList::kExisting).size() + location->paths(ReferenceList::kMissing).size();
  }
  return count;
}

class StartupCleanerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = port::EnvironmentValue("QX_REGISTRY_FILE");
    ASSERT_TRUE(port::SetEnvironmentValue("QX_REGISTRY_FILE", folder_.Child("registry")));
    files_.AddFile(kPest);
    files_.AddFile("C:\\Apps\\other.exe");
    files_.AddFile("C:\\WINDOWS\\SYSTEM\\syspest.exe");
    files_.SetVariable("USERPROFILE", "C:\\Users\\me");
    files_.AddFolder(kUserStartup);
    files_.AddFolder(kCommonStartup);
    Set(kHKCU, kUserShellFoldersKey, "Startup", "%USERPROFILE%\\Start Menu\\Programs\\Startup",
        RegistryType::kExpandString);
    Set(kHKLM, kUserShellFoldersKey, "Common Startup", kCommonStartup);
  }
  void TearDown() override { port::SetEnvironmentValue("QX_REGISTRY_FILE", saved_); }

  static bool Has(RegistryRoot root, const std::string& key, const std::string& name) {
    return HasValue(root, key, name);
  }
  static std::string Read(RegistryRoot root, const std::string& key, const std::string& name) {
    return ReadValue(root, key, name);
  }

  const std::string kUserStartup = "C:\\Users\\me\\Start Menu\\Programs\\Startup";
  const std::string kCommonStartup = "C:\\All Users\\Startup";
  port::ScratchFolder folder_{"startup-cleaner"};
  std::string saved_;
  FakeStartupFiles files_;
};

TEST_F(StartupCleanerTest, RemovesExactlyTheReferencesToThePest) {
  Set(kHKLM, kRunLower, "quoted", "\"c:\\apps\\PEST.exe\" /silent -x");
  Set(kHKLM, kRunLower, "other", "\"C:\\Apps\\other.exe\" /silent");
  Set(kHKCU, kRun, "bare", "syspest.exe");
  Set(kHKCU, kRun, "gone", "C:\\Gone\\pest.exe");
  Set(kHKCU, kRunOnce, "prefix", "C:\\Apps\\pest.exe2");
  Set(kHKLM, "Software\\CLASSES\\comfile\\shell\\open\\command", "", kPest + "\"%1\" %*");
  Set(kHKCR, "batfile\\shell\\open\\command", "", kPest + " \"%1\" %*");
  Set(kHKCR, "exefile\\shell\\open\\command", "", StandardOpenCommand);
  Set(kHKCR, "piffile\\shell\\open\\command", "", kPest);  // no standard command: not touched
  files_.AddShortcut(kUserStartup + "\\pest.lnk", kPest);
  files_.AddShortcut(kUserStartup + "\\Upper.LNK", "C:\\APPS\\PEST.EXE");
  files_.AddShortcut(kUserStartup + "\\other.lnk", "C:\\Apps\\other.exe");
  files_.AddFile(kCommonStartup + "\\notes.txt");

  RecordingSettings settings;
  EXPECT_EQ(CleanStartupReferences("C:\\APPS\\Pest.Exe", settings, files_), 5);

  EXPECT_FALSE(Has(kHKLM, kRunLower, "quoted"));
  EXPECT_TRUE(Has(kHKLM, kRunLower, "other"));
  EXPECT_TRUE(Has(kHKCU, kRun, "bare"));
  EXPECT_TRUE(Has(kHKCU, kRun, "gone"));
  EXPECT_TRUE(Has(kHKCU, kRunOnce, "prefix"));
  EXPECT_EQ(Read(kHKLM, "Software\\CLASSES\\comfile\\shell\\open\\command", ""), StandardOpenCommand);
  EXPECT_EQ(Read(kHKCR, "batfile\\shell\\open\\command", ""), StandardOpenCommand);
  EXPECT_EQ(Read(kHKCR, "piffile\\shell\\open\\command", ""), kPest);
  EXPECT_FALSE(files_.HasFile(kUserStartup + "\\pest.lnk"));
  EXPECT_FALSE(files_.HasFile(kUserStartup + "\\Upper.LNK"));
  EXPECT_TRUE(files_.HasFile(kUserStartup + "\\other.lnk"));
  EXPECT_TRUE(files_.HasFile(kCommonStartup + "\\notes.txt"));

  // The bare name in the system folder, and the missing path, each when they
  // are the pest.
  EXPECT_EQ(CleanStartupReferences("c:\\windows\\system\\SYSPEST.EXE", settings, files_), 1);
  EXPECT_FALSE(Has(kHKCU, kRun, "bare"));
  EXPECT_EQ(CleanStartupReferences("C:\\Gone\\pest.exe", settings, files_), 1);
  EXPECT_FALSE(Has(kHKCU, kRun, "gone"));
  EXPECT_TRUE(Has(kHKCU, kRunOnce, "prefix"));
  EXPECT_EQ(CleanStartupReferences(kPest, settings, files_), 0);
}

// Registry views that share their keys (as the views of a 64-bit system
// share HKEY_CURRENT_USER's Run key): each reference is removed and counted
// once, and the Startup folders are cleaned with the first view only.
TEST_F(StartupCleanerTest, ViewsThatShareKeysCountEachReferenceOnce) {
  Set(kHKLM, kRunLower, "quoted", "\"" + kPest + "\" /x");
  Set(kHKCR, "batfile\\shell\\open\\command", "", kPest + " \"%1\" %*");
  files_.AddShortcut(kUserStartup + "\\pest.lnk", kPest);

  RecordingSettings first;
  RecordingSettings second;
  EXPECT_EQ(CleanStartupReferences(kPest, {&first, &second}, files_), 3);
  EXPECT_EQ(first.log.size(), 2u);  // the Run value and the open command
  EXPECT_TRUE(second.log.empty());  // nothing left to remove in the shared keys
  EXPECT_FALSE(files_.HasFile(kUserStartup + "\\pest.lnk"));
  EXPECT_EQ(CleanStartupReferences(kPest, {&first, &second}, files_), 0);
  EXPECT_EQ(CleanStartupReferences(kPest, std::vector<StartupSettings*>{}, files_), 0);
}

// The budget of entries is spent breadth first: a subfolder listed first
// and full to the brim cannot hide a shortcut at the top of the folder,
// which is what the system starts.
TEST_F(StartupCleanerTest, AFullSubfolderCannotHideATopLevelShortcut) {
  for (size_t i = 0; i <= kMaxFolderEntries; ++i) {
    files_.AddFile(kUserStartup + "\\A full\\f" + std::to_string(i) + ".txt");
  }
  files_.AddShortcut(kUserStartup + "\\zz.lnk", kPest);
  RecordingSettings settings;
  EXPECT_EQ(CleanStartupReferences(kPest, settings, files_), 1);
  EXPECT_FALSE(files_.HasFile(kUserStartup + "\\zz.lnk"));
}

TEST_F(StartupCleanerTest, CleansRunKeysThenOpenCommandsThenFoldersExistingBeforeMissing) {
  // The open command's program is spelt in lower case; this probe calls
  // exactly that spelling missing, so one open command lands in the missing
  // list ahead of an existing one in list order.
  class SpellingProbe : public FakeStartupFiles {
   public:
    bool Exists(const std::string& path) override {
      return path != "c:\\apps\\pest.exe" && FakeStartupFiles::Exists(path);
    }
  } files;
  files.AddFile(kPest);
  files.SetVariable("USERPROFILE", "C:\\Users\\me");
  files.AddFolder(kCommonStartup);
  files.AddShortcut(kUserStartup + "\\b.lnk", kPest);
  files.AddFile(kCommonStartup + "\\pest.exe");
  Set(kHKCU, kRunServices, "last", kPest);
  Set(kHKCU, kRun, "two", kPest);
  Set(kHKCU, kRun, "one", kPest);
  Set(kHKLM, kRunServices, "first", kPest);
  Set(kHKCR, "exefile\\shell\\open\\command", "", "c:\\apps\\pest.exe\"%1\" %*");
  Set(kHKLM, "Software\\CLASSES\\piffile\\shell\\open\\command", "", kPest + "\"%1\" %*");

  RecordingSettings settings;
  StartupLocationSet set;
  set.Build(settings, files);
  ASSERT_EQ(set.open_commands().size(), 10u);
  EXPECT_EQ(set.open_commands()[0]->paths(ReferenceList::kMissing).size(), 1u);   // HKCR exefile
  EXPECT_EQ(set.open_commands()[9]->paths(ReferenceList::kExisting).size(), 1u);  // HKLM piffile

  // The common Startup folder holds the pest itself; it must be named by the
  // path the cleaner is given for it to be removed.
  EXPECT_EQ(set.Clean(kPest, settings, files), 7);
  const std::vector<std::string> expected = {
      "delete HKEY_LOCAL_MACHINE\\" + kRunServices + " first",
      "delete HKEY_CURRENT_USER\\" + kRun + " two",
      "delete HKEY_CURRENT_USER\\" + kRun + " one",
      "delete HKEY_CURRENT_USER\\" + kRunServices + " last",
      "reset HKEY_LOCAL_MACHINE\\Software\\CLASSES\\piffile\\shell\\open\\command",
      "reset HKEY_CLASSES_ROOT\\exefile\\shell\\open\\command",
  };
  EXPECT_EQ(settings.log, expected);
  ASSERT_EQ(files.deleted.size(), 1u);
  EXPECT_TRUE(SamePath(files.deleted[0], kUserStartup + "\\b.lnk"));
  EXPECT_EQ(set.Clean(kCommonStartup + "\\PEST.EXE", settings, files), 1);
}

TEST_F(StartupCleanerTest, AnOpenCommandSeenUnderTwoNamesIsResetAndCountedOnce) {
  Set(kHKLM, "Software\\CLASSES\\exefile\\shell\\open\\command", "", "\"" + kPest + "\" \"%1\" %*");
  MergedClassesSettings settings;
  StartupLocationSet set;
  set.Build(settings, files_);
  EXPECT_EQ(ReferenceCount(set.open_commands()), 2u);
  EXPECT_EQ(set.Clean(kPest, settings, files_), 1);
  EXPECT_EQ(Read(kHKLM, "Software\\CLASSES\\exefile\\shell\\open\\command", ""), StandardOpenCommand);
}

TEST_F(StartupCleanerTest, HtaCommandIsResetToTheHtmlApplicationHost) {
  const std::string key = "Software\\CLASSES\\htafile\\Shell\\Open\\Command";
  Set(kHKLM, key, "", kPest + " \"%1\" %*");
  RecordingSettings settings;
  EXPECT_EQ(CleanStartupReferences(kPest, settings, files_), 1);
  EXPECT_EQ(Read(kHKLM, key, ""), StandardOpenCommand);  // no host in the system folder

  files_.AddFile("C:\\WINDOWS\\SYSTEM\\mshta.exe");
  Set(kHKLM, key, "", kPest + " \"%1\" %*");
  EXPECT_EQ(CleanStartupReferences(kPest, settings, files_), 1);
  EXPECT_EQ(Read(kHKLM, key, ""), "\"C:\\WINDOWS\\SYSTEM\\mshta.exe\" \"%1\" %*");
}

TEST_F(StartupCleanerTest, OpenCommandsThatNameNoProgramAreLeftAlone) {
  const std::string key = "Software\\CLASSES\\exefile\\shell\\open\\command";
  for (const std::string& command : {std::string(StandardOpenCommand), kPest, kPest + " \"%1\"", std::string()}) {
    Set(kHKLM, key, "", command);
    RecordingSettings settings;
    StartupLocationSet set;
    set.Build(settings, files_);
    EXPECT_EQ(ReferenceCount(set.open_commands()), 0u) << command;
    EXPECT_EQ(set.open_commands().size(), 9u) << command;  // absent keys: valid and empty
    EXPECT_EQ(set.Clean(kPest, settings, files_), 0) << command;
    EXPECT_EQ(Read(kHKLM, key, ""), command);
  }
}

TEST_F(StartupCleanerTest, RunValuesExpandedSkippedWhenTooLongOrNotText) {
  files_.SetVariable("APPS", "C:\\Apps");
  Set(kHKCU, kRun, "long", kPest + " " + std::string(kMaxStartupText, 'x'));
  Set(kHKCU, kRun, "expand", "%APPS%\\pest.exe -q", RegistryType::kExpandString);
  Set(kHKCU, kRun, "plain", "%APPS%\\pest.exe -q");
  ASSERT_TRUE(port::WriteMachineBinary(
      "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", "bytes",
      std::vector<uint8_t>(kPest.begin(), kPest.end())));  // HKLM RunOnce: binary data starts nothing
  RecordingSettings settings;
  EXPECT_EQ(CleanStartupReferences(kPest, settings, files_), 1);
  EXPECT_TRUE(Has(kHKCU, kRun, "long"));
  EXPECT_FALSE(Has(kHKCU, kRun, "expand"));
  EXPECT_TRUE(Has(kHKCU, kRun, "plain"));
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(port::ReadMachineBinary("Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", "bytes", &bytes));
}

TEST_F(StartupCleanerTest, FoldersResolveShortcutsDescendAndCountOnlyWhatWasDeleted) {
  files_.SetVariable("APPS", "C:\\Apps");
  files_.AddShortcut(kUserStartup + "\\env.lnk", "%APPS%\\pest.exe");
  files_.AddShortcut(kUserStartup + "\\Sub\\deep.lnk", kPest);
  files_.AddShortcut(kUserStartup + "\\Linked\\hidden.lnk", kPest);
  files_.MarkLink(kUserStartup + "\\Linked");
  files_.AddShortcut(kUserStartup + "\\stuck.lnk", kPest);
  files_.RefuseDeletion(kUserStartup + "\\stuck.lnk");
  files_.AddFile(kUserStartup + "\\broken.lnk");  // cannot be loaded: stands for itself
  files_.AddFile(kUserStartup + "\\pest.lnk.txt");  // not a shortcut
  RecordingSettings settings;
  StartupLocationSet set;
  set.Build(settings, files_);
  ASSERT_EQ(set.folders().size(), 1u);  // the common folder holds no existing reference
  const int loads_before = files_.shortcut_loads;
  EXPECT_EQ(loads_before, 4);
  EXPECT_EQ(set.Clean(kPest, settings, files_), 2);
  EXPECT_FALSE(files_.HasFile(kUserStartup + "\\env.lnk"));
  EXPECT_FALSE(files_.HasFile(kUserStartup + "\\Sub\\deep.lnk"));
  EXPECT_TRUE(files_.HasFile(kUserStartup + "\\Linked\\hidden.lnk"));
  EXPECT_TRUE(files_.HasFile(kUserStartup + "\\stuck.lnk"));
  EXPECT_EQ(CleanStartupReferences(kUserStartup + "\\BROKEN.LNK", settings, files_), 1);
}

// A pest lying in the Startup folder: only what names that very file goes.
// A file whose name merely starts with the pest's name and a shortcut to
// such a file are no references to it, though a Run value with the pest's
// path and an argument is.
TEST_F(StartupCleanerTest, FileNamesAndShortcutTargetsAreComparedWhole) {
  const std::string pest = kUserStartup + "\\upd.exe";
  files_.AddFile(pest);
  files_.AddFile(kUserStartup + "\\upd.exe old");
  files_.AddFile(kUserStartup + "\\upd.exe keep");
  files_.AddShortcut(kUserStartup + "\\tool.lnk", kUserStartup + "\\upd.exe keep");
  files_.AddShortcut(kCommonStartup + "\\flags.lnk", kUserStartup + "\\upd.exe /silent");
  files_.AddShortcut(kCommonStartup + "\\upd.lnk", kUserStartup + "\\UPD.EXE");
  Set(kHKCU, kRun, "with argument", kUserStartup + "\\upd.exe keep");
  Set(kHKCU, kRun, "the other file", "\"" + kUserStartup + "\\upd.exe old\"");

  RecordingSettings settings;
  // The pest's own file, the shortcut to it and the Run value.
  EXPECT_EQ(CleanStartupReferences(pest, settings, files_), 3);
  EXPECT_FALSE(files_.HasFile(pest));
  EXPECT_FALSE(files_.HasFile(kCommonStartup + "\\upd.lnk"));
  EXPECT_FALSE(Has(kHKCU, kRun, "with argument"));
  EXPECT_TRUE(files_.HasFile(kUserStartup + "\\upd.exe old"));
  EXPECT_TRUE(files_.HasFile(kUserStartup + "\\upd.exe keep"));
  EXPECT_TRUE(files_.HasFile(kUserStartup + "\\tool.lnk"));
  EXPECT_TRUE(files_.HasFile(kCommonStartup + "\\flags.lnk"));
  EXPECT_TRUE(Has(kHKCU, kRun, "the other file"));

  // Each near miss is a reference to its own file.
  EXPECT_EQ(CleanStartupReferences(kUserStartup + "\\upd.exe keep", settings, files_), 2);  // the file, tool.lnk
  EXPECT_FALSE(files_.HasFile(kUserStartup + "\\tool.lnk"));
  EXPECT_EQ(CleanStartupReferences(kUserStartup + "\\upd.exe old", settings, files_), 2);  // the file, the Run value
  EXPECT_TRUE(files_.HasFile(kCommonStartup + "\\flags.lnk"));
}

TEST_F(StartupCleanerTest, MissingStartupValuesAndKeysContributeNothing) {
  ASSERT_TRUE(port::DeleteRegistryValue(kHKCU, kUserShellFoldersKey, "Startup"));
  files_.AddShortcut(kUserStartup + "\\pest.lnk", kPest);
  RecordingSettings settings;
  StartupLocationSet set;
  set.Build(settings, files_);
  EXPECT_TRUE(set.folders().empty());
  EXPECT_EQ(set.registry().size(), 7u);  // absent Run keys: valid and empty
  EXPECT_EQ(set.Clean(kPest, settings, files_), 0);
  EXPECT_TRUE(files_.HasFile(kUserStartup + "\\pest.lnk"));
}

}  // namespace
}  // namespace qx::memcheck
