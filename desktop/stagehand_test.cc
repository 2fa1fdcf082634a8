/*
 * Tests Stagehand's rules against FakeSystem, which plays the system's part: it records each
 * DeleteAtReboot path in scheduled and keeps "wininit.ini" as a string, so each test can check
 * both the result code and what was scheduled or written. The NT cases expect the expanded full
 * path in scheduled and no write to "wininit.ini". The 9x cases expect the reverse.
 * AddWininitDeletion is also tested alone, for where the new line lands in the text.
 */
#include "desktop/stagehand.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace qx::desktop {
namespace {

// A system with a current folder, short names and a recorded schedule.
class FakeSystem : public StagehandSystem {
 public:
  // nt chooses the family IsNtFamily reports. refuse makes DeleteAtReboot fail. wininit_readable
  // is what ReadWininit returns, while wininit still holds the text.
  bool nt = true;
  bool refuse = false;
  bool wininit_readable = true;
  // files are the paths Exists knows. short_names maps a full path to its short form, and Exists
  // also accepts that short form when its long form is in files.
  std::set<std::string> files;
  std::map<std::string, std::string> short_names;
  std::vector<std::string> scheduled;
  std::string wininit;
  // Counts WriteWininit calls, so a test can check the file was never touched.
  int wininit_writes = 0;

  bool IsNtFamily() override { return nt; }
  bool FullPath(const std::string& path, size_t max_length, std::string* out) override {
    // A path without ':' counts as relative and gets "C:\cur\" in front, so "hook.dll" becomes
    // "C:\cur\hook.dll". The max_length check then lets tests see over-long results refused.
    std::string full = path.find(':') == std::string::npos ? "C:\\cur\\" + path : path;
    if (full.size() > max_length) return false;
    *out = full;
    return true;
  }
  // max_length is ignored here. Only paths listed in short_names have a short form.
  bool ShortPath(const std::string& path, size_t, std::string* out) override {
    auto it = short_names.find(path);
    if (it == short_names.end()) return false;
    *out = it->second;
    return true;
  }
  bool Exists(const std::string& path) override {
    if (files.count(path) != 0) return true;
    // This lets a check on the short form of a known file succeed too.
    for (const auto& s : short_names) {
      if (s.second == path && files.count(s.first) != 0) return true;
    }
    return false;
  }
  bool DeleteAtReboot(const std::string& path) override {
    if (refuse) return false;
    scheduled.push_back(path);
    return true;
  }
  // wininit is copied out even when it is marked unreadable; only the return value reports the
  // failure.
  bool ReadWininit(std::string* text) override {
    *text = wininit;
    return wininit_readable;
  }
  bool WriteWininit(const std::string& text) override {
    wininit = text;
    ++wininit_writes;
    return true;
  }
};

// Runs Stagehand with a three-entry argument list. The default switch is lower-case "/d", which is
// compared in upper case, so it still counts as a deletion.
int32_t Delete(FakeSystem* system, const char* source, const char* option = "/d") {
  const char* argv[] = {"blah", source, option};
  return Stagehand(3, argv, system);
}

TEST(Stagehand, NtResults) {
  struct Case {
    const char* what;
    const char* source;
    bool refuse;
    int32_t result;
    const char* scheduled;
  };
  // Each case starts from a fresh system in which both "C:\m\hook.dll" and "C:\cur\hook.dll"
  // exist. A null scheduled means nothing may reach DeleteAtReboot. The wildcard sources name no
  // existing file, so they also show that kStagehandWildcard is returned rather than
  // kStagehandMissing.
  const std::vector<Case> cases = {
      {"full path scheduled", "C:\\m\\hook.dll", false, kStagehandScheduled, "C:\\m\\hook.dll"},
      {"relative path expanded first", "hook.dll", false, kStagehandScheduled, "C:\\cur\\hook.dll"},
      {"missing file", "C:\\m\\gone.dll", false, kStagehandMissing, nullptr},
      {"star", "C:\\m\\*.dll", false, kStagehandWildcard, nullptr},
      {"question mark", "C:\\m\\hook.dl?", false, kStagehandWildcard, nullptr},
      {"refused by the system", "C:\\m\\hook.dll", true, kStagehandRefused, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeSystem system;
    system.files = {"C:\\m\\hook.dll", "C:\\cur\\hook.dll"};
    system.refuse = c.refuse;
    EXPECT_EQ(Delete(&system, c.source), c.result);
    if (c.scheduled != nullptr) {
      EXPECT_EQ(system.scheduled, std::vector<std::string>{c.scheduled});
    } else {
      EXPECT_TRUE(system.scheduled.empty());
    }
    // Whatever the result, the NT family never writes "wininit.ini".
    EXPECT_EQ(system.wininit_writes, 0);
  }
}

TEST(Stagehand, NtSchedulesEveryFile) {
  FakeSystem system;
  system.files = {"C:\\a.dll", "C:\\b.dll"};
  EXPECT_EQ(Delete(&system, "C:\\a.dll"), 0);
  EXPECT_EQ(Delete(&system, "C:\\b.dll"), 0);
  // Two different files are scheduled in call order, and the second does not replace the first.
  EXPECT_EQ(system.scheduled, (std::vector<std::string>{"C:\\a.dll", "C:\\b.dll"}));
}

// A full path of any length the wide calls take is scheduled as expanded;
// the 9x family, whose "wininit.ini" holds paths of at most 260 bytes,
// refuses such a path rather than writing a cut one.
TEST(Stagehand, LongPathsAreExpandedOnNtAndRefusedOn9x) {
  // relative is 150 + 1 + 150 + 4 = 305 characters, and full adds 7 for "C:\cur\", giving 312.
  // That is over kStagehandMaxPath (260) but well inside kStagehandMaxWidePath.
  const std::string relative = std::string(150, 'd') + "\\" + std::string(150, 'f') + ".dll";
  const std::string full = "C:\\cur\\" + relative;
  for (const bool nt : {true, false}) {
    SCOPED_TRACE(nt ? "NT" : "9x");
    FakeSystem system;
    system.nt = nt;
    system.files = {full};
    // NT expands the relative form; 9x is given the full one, which still does not fit.
    EXPECT_EQ(Delete(&system, nt ? relative.c_str() : full.c_str()), nt ? kStagehandScheduled : kStagehandRefused);
    EXPECT_EQ(system.scheduled, nt ? std::vector<std::string>{full} : std::vector<std::string>{});
    EXPECT_EQ(system.wininit_writes, 0);
  }
}

TEST(Stagehand, RequestsOtherThanDeletionAreRefused) {
  FakeSystem system;
  system.files = {"C:\\a.dll"};
  // "/M" holds no "/D", so the request is refused before anything is scheduled. With argc 2 there
  // is no switch at all, which is also kStagehandUnsupported.
  EXPECT_EQ(Delete(&system, "C:\\a.dll", "/M"), kStagehandUnsupported);
  const char* short_list[] = {"blah", "C:\\a.dll"};
  EXPECT_EQ(Stagehand(2, short_list, &system), kStagehandUnsupported);
  EXPECT_TRUE(system.scheduled.empty());
}

TEST(Stagehand, NineXWritesTheShortPathAndKeepsEveryFile) {
  FakeSystem system;
  system.nt = false;
  system.files = {"C:\\Program Files\\Hooker\\keyhook.dll", "C:\\cur\\b.dll"};
  system.short_names["C:\\Program Files\\Hooker\\keyhook.dll"] = "C:\\PROGRA~1\\HOOKER\\KEYHOOK.DLL";
  system.wininit = "[Other]\r\nx=1\r\n";
  EXPECT_EQ(Delete(&system, "C:\\Program Files\\Hooker\\keyhook.dll"), 0);
  EXPECT_EQ(Delete(&system, "b.dll"), 0);  // no short form: the full path
  EXPECT_EQ(Delete(&system, "b.dll"), 0);  // the same file again: one line
  EXPECT_TRUE(system.scheduled.empty());
  // The [rename] section is appended after the existing [Other] section, which keeps its lines. On
  // 9x, DeleteAtReboot is never used.
  EXPECT_EQ(system.wininit,
            "[Other]\r\nx=1\r\n[rename]\r\nNUL=C:\\PROGRA~1\\HOOKER\\KEYHOOK.DLL\r\nNUL=C:\\cur\\b.dll\r\n");
  // A missing source is reported on 9x just as on NT.
  EXPECT_EQ(Delete(&system, "C:\\gone.dll"), kStagehandMissing);
}

TEST(Stagehand, NineXLeavesAnUnreadableWininitAlone) {
  FakeSystem system;
  system.nt = false;
  system.files = {"C:\\a.dll"};
  system.wininit_readable = false;
  // An unreadable "wininit.ini" still yields kStagehandScheduled (0), yet WriteWininit is never
  // called, so the existing text is not replaced.
  EXPECT_EQ(Delete(&system, "C:\\a.dll"), 0);
  EXPECT_EQ(system.wininit_writes, 0);
}

TEST(AddWininitDeletion, SectionPlacement) {
  struct Case {
    const char* what;
    std::string before;
    std::string after;
  };
  // The section name matches in any case ("[Rename]"). The new line goes after the section's last
  // entry and before the blank line that ends it. A duplicate is found ignoring case. LF-only
  // input comes back with CR LF throughout.
  const std::vector<Case> cases = {
      {"no file", "", "[rename]\r\nNUL=C:\\A.DLL\r\n"},
      {"existing section, other sections after it", "[Rename]\r\nNUL=C:\\B.DLL\r\n\r\n[x]\r\ny=2\r\n",
       "[Rename]\r\nNUL=C:\\B.DLL\r\nNUL=C:\\A.DLL\r\n\r\n[x]\r\ny=2\r\n"},
      {"empty section", "[rename]\r\n[x]\r\n", "[rename]\r\nNUL=C:\\A.DLL\r\n[x]\r\n"},
      {"same line already there", "[rename]\r\nnul=c:\\a.dll\r\n", "[rename]\r\nnul=c:\\a.dll\r\n"},
      {"LF-only file", "[x]\ny=1\n", "[x]\r\ny=1\r\n[rename]\r\nNUL=C:\\A.DLL\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(AddWininitDeletion(c.before, "C:\\A.DLL"), c.after);
  }
}

}  // namespace
}  // namespace qx::desktop
