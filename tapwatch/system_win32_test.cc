// tapwatch's system side under Windows (wine): module snapshots and the
// heuristic over real module files, mapped files, the library search, and
// deletion at the next boot.
#include "tapwatch/system_win32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "common/port/scratch_folder.h"
#include "common/port/wide_win32.h"
#include "common/port/long_path_testing_win32.h"
#include "common/process/test_child_process.h"
#include "desktop/testing/pending_renames_win32.h"

namespace qx::tapwatch {
namespace {

using desktop::testing::ReadPending;
using desktop::testing::RestorePending;

constexpr char kHookDll[] = "samplekeyhook.dll";

using qx::test_support::BesideSelf;

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// A library loaded between two snapshots that holds "CallNextHookEx" is
// found, named by its export name without the extension; everything loaded
// before is old. This is the heuristic on real files, with the search of
// BMStrStr.dll.
TEST(TapwatchSystemTest, LibraryLoadedBetweenSnapshotsIsAMonitor) {
  const std::vector<SnapshotEntry> before = TakeModuleSnapshot();
  ASSERT_FALSE(before.empty());
  EXPECT_TRUE(std::any_of(before.begin(), before.end(),
                          [](const SnapshotEntry& e) { return Lower(e.path) == Lower(test_support::SelfPath()); }));
  HMODULE hook = ::LoadLibraryA(BesideSelf(kHookDll).c_str());
  ASSERT_NE(hook, nullptr);
  const std::vector<SnapshotEntry> after = TakeModuleSnapshot();
  std::vector<std::string> asked;
  const MonitorResult result = FindKeyboardMonitors(before, after, SystemMonitorServices([&](const std::string& p) {
                                                      asked.push_back(p);
                                                      return false;
                                                    }));
  ASSERT_EQ(result.rows.size(), 1u);
  const DetectedModule& module = result.rows[0].module;
  EXPECT_EQ(Lower(module.file_name), kHookDll);
  EXPECT_EQ(Lower(module.display_name), "samplekeyhook");
  EXPECT_EQ(module.handle, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hook)));
  EXPECT_EQ(result.suspect_count, 1);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(Lower(asked[0]), Lower(BesideSelf(kHookDll)));

  // The same snapshot on both sides finds nothing new.
  EXPECT_TRUE(FindKeyboardMonitors(after, after, SystemMonitorServices(nullptr)).rows.empty());
  ::FreeLibrary(hook);
}

// Modules in a folder outside the ANSI code page and at a path past the
// classic 259 characters are listed by their true paths, open, and become
// rows with those folders.
TEST(TapwatchSystemTest, ModulesAtPathsOfAnyScriptAndLengthAreFoundByTheirTruePaths) {
  port::ScratchFolder scratch("tapwatch");
  const std::string cjk = scratch.Child("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E keys") + "\\hook_cjk.dll";
  const std::string long_path = scratch.Child(std::string(100, 'a')) + "\\" + std::string(100, 'b') + "\\" +
                                std::string(40, 'c') + "\\hook_long.dll";
  ASSERT_GT(long_path.size(), 259u);
  ASSERT_TRUE(port::testing::CopyTo(BesideSelf(kHookDll), cjk));
  ASSERT_TRUE(port::testing::CopyTo(BesideSelf(kHookDll), long_path));

  const std::vector<SnapshotEntry> before = TakeModuleSnapshot();
  HMODULE cjk_module = ::LoadLibraryW(port::WidePath(cjk).c_str());
  HMODULE long_module = ::LoadLibraryW(port::WidePath(long_path).c_str());
  ASSERT_NE(cjk_module, nullptr);
  ASSERT_NE(long_module, nullptr);
  const std::vector<SnapshotEntry> after = TakeModuleSnapshot();
  for (const std::string& path : {cjk, long_path}) {
    SCOPED_TRACE(path);
    EXPECT_TRUE(std::any_of(after.begin(), after.end(),
                            [&](const SnapshotEntry& e) { return Lower(e.path) == Lower(path); }));
    EXPECT_NE(MapModuleFile(path), nullptr);
  }
  const MonitorResult result = FindKeyboardMonitors(before, after, SystemMonitorServices(nullptr));
  std::vector<std::string> found;
  for (const MonitorRow& row : result.rows) found.push_back(Lower(row.module.folder + "\\" + row.module.file_name));
  std::sort(found.begin(), found.end());
  std::vector<std::string> expected = {Lower(cjk), Lower(long_path)};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(found, expected);
  ::FreeLibrary(cjk_module);
  ::FreeLibrary(long_module);
  EXPECT_TRUE(port::testing::RemoveTree(scratch.path()));
}

TEST(TapwatchSystemTest, MappedFilesAndTheLibrarySearch) {
  port::ScratchFolder scratch("tapwatch");
  EXPECT_EQ(MapModuleFile(scratch.WriteFile("empty.dll", "")), nullptr);
  EXPECT_EQ(MapModuleFile(scratch.Child("missing.dll")), nullptr);
  EXPECT_EQ(MapModuleFile(scratch.path()), nullptr) << "a folder";
  const std::string content = std::string(5000, 'x') + "CallNextHookEx";
  auto bytes = MapModuleFile(scratch.WriteFile("hook.dll", content));
  ASSERT_NE(bytes, nullptr);
  ASSERT_EQ(bytes->size(), content.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size()), content);

  const LibraryByteSearch search;
  const auto* data = bytes->data();
  const auto* pattern = reinterpret_cast<const uint8_t*>("CallNextHookEx");
  EXPECT_TRUE(search.Contains(data, content.size(), pattern, 14));
  EXPECT_FALSE(search.Contains(data, content.size() - 1, pattern, 14)) << "the range ends one byte short";
  EXPECT_FALSE(search.Contains(data, content.size(), reinterpret_cast<const uint8_t*>("Logitech"), 8));
  EXPECT_FALSE(search.Contains(data, content.size(), pattern, 0));
}

TEST(TapwatchSystemTest, SameFileContent) {
  port::ScratchFolder scratch("tapwatch");
  const std::string a = scratch.WriteFile("a", std::string(20000, 'a'));
  const std::string b = scratch.WriteFile("b", std::string(20000, 'a'));
  const std::string c = scratch.WriteFile("c", std::string(19999, 'a') + "b");
  const std::string d = scratch.WriteFile("d", std::string(20001, 'a'));
  EXPECT_TRUE(SameFileContent(a, b));
  EXPECT_FALSE(SameFileContent(a, c));
  EXPECT_FALSE(SameFileContent(a, d));
  EXPECT_FALSE(SameFileContent(a, scratch.Child("missing")));
}

// On the NT family each scheduled file is its own pending operation, named
// in the system's list by its full path.
TEST(TapwatchSystemTest, DeleteAtNextBootSchedulesEachFile) {
  const std::vector<uint8_t> saved = ReadPending();
  port::ScratchFolder scratch("tapwatch");
  const std::string first = scratch.WriteFile("first.dll", "1");
  const std::string second = scratch.WriteFile("second.dll", "2");
  EXPECT_EQ(desktop::DeleteAtNextBoot(first), desktop::kStagehandScheduled);
  EXPECT_EQ(desktop::DeleteAtNextBoot(second), desktop::kStagehandScheduled);
  EXPECT_EQ(desktop::DeleteAtNextBoot(scratch.Child("missing.dll")), desktop::kStagehandMissing);
  EXPECT_EQ(desktop::DeleteAtNextBoot(scratch.Child("*.dll")), desktop::kStagehandWildcard);
  const std::vector<uint8_t> pending = ReadPending();
  RestorePending(saved);
  // The list is UTF-16 text; compare its ASCII letters.
  std::string text;
  for (size_t i = 0; i + 1 < pending.size(); i += 2) text += static_cast<char>(pending[i]);
  EXPECT_NE(Lower(text).find(Lower(first.substr(first.find('\\')))), std::string::npos) << text;
  EXPECT_NE(Lower(text).find(Lower(second.substr(second.find('\\')))), std::string::npos) << text;
  EXPECT_EQ(Lower(text).find("missing.dll"), std::string::npos);
}

}  // namespace
}  // namespace qx::tapwatch
