#include "memcheck/startup_cleaner_rules.h"

#include <gtest/gtest.h>

#include <string>

#include "memcheck/fake_startup_files.h"

namespace qx::memcheck {
namespace {

TEST(StartupCleanerRules, LooksLikeFilePathTable) {
  const struct {
    const char* text;
    bool expected;
  } cases[] = {
      {"C:\\GONE\\PEST.EXE", true},      // 5 + 1 (".EXE" is four long)
      {"C:\\GONE\\PEST.DLL", true},      // 5 - 1 (no EXE) + 1
      {"C:\\GONE\\PEST.TXT.BAK", true},  // 5 - 1: D is the first full stop after the backslash
      {"GONE\\PEST.EXE", true},          // 5 - 2 (no drive) + 1 = 4
      {"GONE\\PEST.DLL", true},          // 5 - 1 - 2 + 1 = 3
      {"GONE\\PEST.DLLX", false},        // 5 - 1 - 2 = 2
      {"PEST.EXE", true},                // 5 - 1 (no backslash) - 2 + 1 = 3
      {"PEST.DLL", false},               // 5 - 1 - 1 - 2 + 1 = 2
      {"PEST.EXEC", false},              // 5 - 1 - 2 = 2
      {"C:\\GONE\\PEST", true},          // no full stop: drive and backslash
      {"C:PEST", false},                 // no full stop, no ":\"
      {"GONE\\PEST", false},             // no full stop, no drive
      {"", false},
      {"RUNDLL32.EXE SHELL32.DLL,X", false},  // 5 - 1 - 2 = 2
      {"A.B\\C:\\D.EXE", true},          // Q and D searched from the drive on
  };
  for (const auto& c : cases) EXPECT_EQ(LooksLikeFilePath(c.text), c.expected) << c.text;
}

class ClassifyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    files_.AddFile("C:\\Apps\\pest.exe");
    files_.AddFile("C:\\Program Files\\My Pest\\pest v2");
    files_.AddFile("C:\\WINDOWS\\winpest.exe");
    files_.AddFile("C:\\WINDOWS\\SYSTEM\\syspest.exe");
    files_.AddFile("C:\\WINDOWS\\both.exe");
    files_.AddFile("C:\\WINDOWS\\SYSTEM\\both.exe");
    files_.AddFile("C:\\WINDOWS\\SYSTEM\\noext");
  }
  FakeStartupFiles files_;
};

TEST_F(ClassifyTest, ReferenceTable) {
  constexpr StartupText kCommand = StartupText::kCommand;
  constexpr StartupText kFile = StartupText::kFileName;
  const struct {
    const char* text;
    StartupText kind;
    ReferenceKind reference;
    const char* path;
  } cases[] = {
      // quoted path with arguments: the quoted part, upper-cased
      {"\"C:\\Apps\\pest.exe\" /silent -x", kCommand, ReferenceKind::kExisting, "C:\\APPS\\PEST.EXE"},
      // arguments holding a full stop do not hide a quoted path
      {"\"C:\\Apps\\pest.exe\" /config c:\\a.ini", kCommand, ReferenceKind::kExisting, "C:\\APPS\\PEST.EXE"},
      // a quoted path with a blank after its last full stop
      {"\"C:\\Program Files\\My Pest\\pest v2\" -a", kCommand, ReferenceKind::kExisting,
       "C:\\Program Files\\My Pest\\pest v2"},
      // unquoted: cut at the first blank after the last full stop
      {"C:\\Apps\\pest.exe /silent", kCommand, ReferenceKind::kExisting, "C:\\APPS\\PEST.EXE"},
      {"C:\\Ap\"ps\\pest.exe", kCommand, ReferenceKind::kExisting, "C:\\APPS\\PEST.EXE"},
      // bare names: the Windows folder, then the system folder
      {"winpest.exe", kCommand, ReferenceKind::kExisting, "C:\\WINDOWS\\WINPEST.EXE"},
      {"syspest.exe -q", kCommand, ReferenceKind::kExisting, "C:\\WINDOWS\\SYSTEM\\SYSPEST.EXE"},
      {"both.exe", kCommand, ReferenceKind::kExisting, "C:\\WINDOWS\\BOTH.EXE"},
      {"noext", kCommand, ReferenceKind::kExisting, "C:\\WINDOWS\\SYSTEM\\noext"},  // no full stop: case kept
      // missing but path-like
      {"C:\\Gone\\pest.exe /x", kCommand, ReferenceKind::kMissing, "C:\\GONE\\PEST.EXE"},
      {"\"C:\\Gone\\pest.exe\"", kCommand, ReferenceKind::kMissing, "C:\\GONE\\PEST.EXE"},
      {"nowhere.exe", kCommand, ReferenceKind::kMissing, "NOWHERE.EXE"},
      // neither
      {"nowhere.dll", kCommand, ReferenceKind::kNone, ""},
      {"just some words", kCommand, ReferenceKind::kNone, ""},
      {"", kCommand, ReferenceKind::kNone, ""},
      {"\"\"", kCommand, ReferenceKind::kNone, ""},
      // File names carry no arguments: a blank after the last full stop is
      // part of the name, so these never name C:\APPS\PEST.EXE.
      {"C:\\Apps\\pest.exe old", kFile, ReferenceKind::kMissing, "C:\\APPS\\PEST.EXE OLD"},
      {"C:\\Apps\\pest.exe keep", kFile, ReferenceKind::kMissing, "C:\\APPS\\PEST.EXE KEEP"},
      {"C:\\Apps\\pest.exe /silent", kFile, ReferenceKind::kMissing, "C:\\APPS\\PEST.EXE /SILENT"},
      {"C:\\Program Files\\My Pest\\pest v2", kFile, ReferenceKind::kExisting, "C:\\Program Files\\My Pest\\pest v2"},
      // ... and their true matches
      {"C:\\Apps\\pest.exe", kFile, ReferenceKind::kExisting, "C:\\APPS\\PEST.EXE"},
      {"c:\\apps\\PEST.exe", kFile, ReferenceKind::kExisting, "C:\\APPS\\PEST.EXE"},
      {"C:\\Gone\\pest.exe", kFile, ReferenceKind::kMissing, "C:\\GONE\\PEST.EXE"},
      {"winpest.exe", kFile, ReferenceKind::kExisting, "C:\\WINDOWS\\WINPEST.EXE"},
  };
  for (const auto& c : cases) {
    const Reference reference = ClassifyReference(c.text, c.kind, files_);
    EXPECT_EQ(reference.kind, c.reference) << c.text;
    EXPECT_EQ(reference.path, c.path) << c.text;
  }
}

TEST(StartupCleanerRules, OpenCommandTable) {
  const struct {
    const char* command;
    OpenCommandKind kind;
    const char* program;
  } cases[] = {
      {"\"%1\" %*", OpenCommandKind::kStandard, ""},
      {"C:\\pest.exe\"%1\" %*", OpenCommandKind::kReference, "C:\\pest.exe"},
      // a blank between the program and the standard command, and quotes
      // around the program, are the usual way to write it
      {"C:\\pest.exe \"%1\" %*", OpenCommandKind::kReference, "C:\\pest.exe"},
      {"\"C:\\Program Files\\pest.exe\" \"%1\" %*", OpenCommandKind::kReference, "C:\\Program Files\\pest.exe"},
      {"C:\\pest.exe \"%1\" %* \"%1\" %*", OpenCommandKind::kReference, "C:\\pest.exe"},
      {"  \"%1\" %*", OpenCommandKind::kOther, ""},
      {"\"%1\" %* x", OpenCommandKind::kOther, ""},  // nothing before it
      {"C:\\pest.exe \"%1\"", OpenCommandKind::kOther, ""},
      {"\"%1\"  %*", OpenCommandKind::kOther, ""},
      {"", OpenCommandKind::kOther, ""},
  };
  for (const auto& c : cases) {
    std::string program;
    EXPECT_EQ(ReadOpenCommand(c.command, &program), c.kind) << c.command;
    EXPECT_EQ(program, c.program) << c.command;
  }
}

}  // namespace
}  // namespace qx::memcheck
