/*
 * Exercises FindKeyboardMonitors and its helpers without touching disk. A fixture hands the
 * heuristic an in-memory map of module files and a set of safe paths through the MonitorServices
 * callbacks. Module bytes come from BuildPeImage with an export name and free text placed in the
 * image, so each case controls whether hook text, vendor text or an export directory is present.
 * The cases pin down which new modules become rows and what their display names are, how old
 * snapshot paths hide new ones, how the safe list sets suspect_count, and how CompareRows and
 * SortState order the table.
 */
#include "tapwatch/keyboard_monitors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tapwatch/pe_test_image.h"

namespace qx::tapwatch {
namespace {

using testing::BuildPeImage;
using testing::PeSpec;

// Owns its bytes and lends them through ModuleBytes; each open in the fixture builds a fresh one
// from a copy of the stored vector.
class VectorBytes : public ModuleBytes {
 public:
  explicit VectorBytes(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  const uint8_t* data() const override { return bytes_.data(); }
  size_t size() const override { return bytes_.size(); }

 private:
  std::vector<uint8_t> bytes_;
};

// Widens ASCII to UTF-16LE by following each byte with a zero byte, e.g. "Yahoo" becomes the 10
// bytes Y,0,a,0,h,0,o,0,o,0; bytes above 0x7F are not converted.
std::string Wide(const std::string& s) {
  std::string out;
  for (char c : s) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

std::vector<uint8_t> Module(const std::string& export_name, const std::string& text) {
  PeSpec spec;
  spec.name = export_name;
  // An export_address of 0 leaves the image with no export directory, so the display name falls
  // back to the file name; a non-empty name keeps PeSpec's default address.
  spec.export_address = export_name.empty() ? 0 : spec.export_address;
  spec.extra = text;
  return BuildPeImage(spec);
}

// Module files by path, a safe list by path, and the heuristic over them.
class MonitorsTest : public ::testing::Test {
 protected:
  // Runs the heuristic on two snapshots with services backed by files_ and safe_; a path absent
  // from files_ opens as nullptr, and the heuristic must skip it rather than report it.
  MonitorResult Run(const std::vector<SnapshotEntry>& before, const std::vector<SnapshotEntry>& after) {
    MonitorServices services;
    services.open = [this](const std::string& path) -> std::unique_ptr<ModuleBytes> {
      auto it = files_.find(path);
      if (it == files_.end()) return nullptr;
      return std::make_unique<VectorBytes>(it->second);
    };
    // Exact, case-sensitive lookup of the whole path.
    services.known_safe = [this](const std::string& path) { return safe_.count(path) != 0; };
    return FindKeyboardMonitors(before, after, services);
  }
  std::map<std::string, std::vector<uint8_t>> files_;
  std::set<std::string> safe_;
};

std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// Each case puts one module under C:\mods and expects a row only when the module carries
// CallNextHookEx, has no listed vendor name in UTF-16LE and no ignored file name. The display name
// is the export name cut at its last dot, or the file name when there is no export name or the cut
// leaves nothing.
TEST_F(MonitorsTest, CandidateRules) {
  struct Case {
    const char* what;
    std::string file_name;
    std::vector<uint8_t> bytes;
    bool row;
    std::string display;
  };
  const std::vector<Case> cases = {
      {"hook text among strings", "hook.dll", Module("hookdll.dll", "..CallNextHookEx.."), true, "hookdll"},
      {"no hook text", "plain.dll", Module("plain.dll", "CallNextHook"), false, ""},
      {"vendor in UTF-16LE", "lt.dll", Module("lt.dll", "CallNextHookEx" + Wide("Logitech")), false, ""},
      {"vendor only in ASCII", "lt2.dll", Module("lt2.dll", "CallNextHookExLogitech"), true, "lt2"},
      {"each vendor counts", "ms.dll", Module("ms.dll", "CallNextHookEx" + Wide("Microsoft Corporation")), false,
       ""},
      {"third vendor", "y.dll", Module("y.dll", "CallNextHookEx" + Wide("Yahoo")), false, ""},
      {"ignored module name, any case", "OLE32.DLL", Module("x.dll", "CallNextHookEx"), false, ""},
      {"ignored msshk", "MsShk.dll", Module("x.dll", "CallNextHookEx"), false, ""},
      {"no export directory: file name", "noexp.dll", Module("", "CallNextHookEx"), true, "noexp.dll"},
      {"export name cut at its last dot", "multi.dll", Module("my.hook.dll", "CallNextHookEx"), true, "my.hook"},
      {"export name without a dot", "nodot.dll", Module("NoDot", "CallNextHookEx"), true, "NoDot"},
      {"export name empty once cut: file name", "dot.dll", Module(".dll", "CallNextHookEx"), true, "dot.dll"},
      {"a UTF-8 file name shown as it is", "\xE6\x97\xA5\xE6\x9C\xAC.dll", Module("", "CallNextHookEx"), true,
       "\xE6\x97\xA5\xE6\x9C\xAC.dll"},
      // 259 bytes would end inside the 87th three-byte character.
      {"a long UTF-8 file name cut before a split character", Repeat("\xE6\x97\xA5", 100) + ".dll",
       Module("", "CallNextHookEx"), true, Repeat("\xE6\x97\xA5", 86)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared per case, so only this case's module can be opened.
    files_.clear();
    const std::string path = "C:\\mods\\" + c.file_name;
    files_[path] = c.bytes;
    // The executable has handle 1 in both snapshots and so is not new; only the module at 0x40000
    // is examined.
    const MonitorResult r = Run({{1, "C:\\app\\tw.exe"}}, {{1, "C:\\app\\tw.exe"}, {0x40000, path}});
    ASSERT_EQ(r.rows.size(), c.row ? 1u : 0u);
    if (!c.row) continue;
    EXPECT_EQ(r.rows[0].module.handle, 0x40000u);
    // folder is the path up to its last backslash, without the backslash, and file_name is the
    // rest.
    EXPECT_EQ(r.rows[0].module.file_name, c.file_name);
    EXPECT_EQ(r.rows[0].module.folder, "C:\\mods");
    EXPECT_EQ(r.rows[0].module.display_name, c.display);
  }
}

// Paths come whole, at any length and in any script: the file is opened,
// split and looked up in the safe list by exactly that path.
TEST_F(MonitorsTest, PathsOfAnyLengthAndScript) {
  // A folder of more than 300 characters with multi-byte UTF-8 and a space, so the full path goes
  // well past 259 characters.
  const std::string folder = "C:\\" + std::string(200, 'd') + "\\\xE6\x97\xA5\xE6\x9C\xAC " + std::string(100, 'e');
  const std::string path = folder + "\\\xE9\x8D\xB5hook.dll";
  files_[path] = Module("", "CallNextHookEx");
  safe_.insert(path);
  const MonitorResult r = Run({{1, "C:\\app\\tw.exe"}}, {{1, "C:\\app\\tw.exe"}, {2, path}});
  ASSERT_EQ(r.rows.size(), 1u);
  EXPECT_EQ(r.rows[0].module.folder, folder);
  EXPECT_EQ(r.rows[0].module.file_name, "\xE9\x8D\xB5hook.dll");
  // A safe row is still listed but not counted, so one row leaves suspect_count at 0.
  EXPECT_TRUE(r.rows[0].known_safe);
  EXPECT_EQ(r.suspect_count, 0);
}

TEST_F(MonitorsTest, HookTextOutsideTheImageSizeIsNotFound) {
  PeSpec spec;
  spec.extra = "CallNextHookEx";
  spec.size_of_image = 0x600;  // ends where the text starts
  files_["C:\\m\\a.dll"] = BuildPeImage(spec);
  // With an empty before snapshot the module is new, so an empty result can only come from the
  // search stopping at SizeOfImage, short of the hook text.
  EXPECT_TRUE(Run({}, {{1, "C:\\m\\a.dll"}}).rows.empty());
}

// A new path is hidden by an old one when they are equal ignoring case, or when either contains
// the other byte for byte; an empty old path is contained in every string but hides nothing.
TEST_F(MonitorsTest, OldModules) {
  const std::vector<uint8_t> hook = Module("h.dll", "CallNextHookEx");
  struct Case {
    const char* what;
    std::string before;
    std::string after;
    bool row;
  };
  const std::vector<Case> cases = {
      {"same path in another case", "C:\\WINDOWS\\HOOK.DLL", "c:\\windows\\hook.dll", false},
      {"contained in an old path", "C:\\w\\hook.dll.bak", "C:\\w\\hook.dll", false},
      {"containing an old path", "hook.dll", "C:\\w\\hook.dll", false},
      {"containment is case-sensitive", "HOOK.DLL", "C:\\w\\hook.dll", true},
      {"new path", "C:\\w\\other.dll", "C:\\w\\hook.dll", true},
      {"an empty old path hides nothing", "", "C:\\w\\hook.dll", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    files_.clear();
    files_[c.after] = hook;
    // The handles differ between the snapshots, so only the paths decide whether the module is
    // old.
    EXPECT_EQ(Run({{1, c.before}}, {{2, c.after}}).rows.size(), c.row ? 1u : 0u);
  }
}

TEST_F(MonitorsTest, SafeListDecidesSuspectsAndUnopenableFilesAreSkipped) {
  const std::vector<uint8_t> hook = Module("h.dll", "CallNextHookEx");
  files_["C:\\a\\one.dll"] = hook;
  files_["C:\\b\\two.dll"] = hook;
  files_["C:\\c\\three.dll"] = hook;
  files_["nofolder.dll"] = hook;
  safe_.insert("C:\\b\\two.dll");
  // Five new entries: three unsafe hook modules, one safe one, and C:\gone\x.dll, which has no
  // file and yields no row.
  const MonitorResult r = Run({}, {{1, "C:\\a\\one.dll"}, {2, "C:\\b\\two.dll"}, {3, "C:\\gone\\x.dll"},
                                   {4, "C:\\c\\three.dll"}, {5, "nofolder.dll"}});
  ASSERT_EQ(r.rows.size(), 4u);
  // Rows not in the safe list: 4 rows minus two.dll gives 3.
  EXPECT_EQ(r.suspect_count, 3);
  EXPECT_FALSE(r.rows[0].known_safe);
  EXPECT_TRUE(r.rows[1].known_safe);
  EXPECT_EQ(r.rows[2].module.handle, 4u);  // snapshot order
  // A path with no backslash gives folder and file_name both equal to the whole path.
  EXPECT_EQ(r.rows[3].module.folder, "nofolder.dll");
  EXPECT_EQ(r.rows[3].module.file_name, "nofolder.dll");
}

// Splits at the last backslash and drops it; a trailing backslash leaves an empty file name.
TEST(SplitModulePath, AtTheLastBackslash) {
  std::string folder, file;
  SplitModulePath("C:\\a\\b\\c.dll", &folder, &file);
  EXPECT_EQ(folder, "C:\\a\\b");
  EXPECT_EQ(file, "c.dll");
  SplitModulePath("C:\\a\\", &folder, &file);
  EXPECT_EQ(folder, "C:\\a");
  EXPECT_EQ(file, "");
}

// Column 0 compares display names, 1 compares file names and 3 compares folders, all as unsigned
// bytes; column 2 always compares equal. A null first row sorts after any row in either direction,
// while a null second row compares equal.
TEST(CompareRows, ColumnsOrderAndRowsWithoutRecords) {
  DetectedModule a{1, "b.dll", "C:\\z", "Alpha"};
  DetectedModule b{2, "a.dll", "C:\\y", "alpha"};
  DetectedModule c{3, "a.dll", "C:\\y", "Alph"};
  struct Case {
    const char* what;
    const DetectedModule* x;
    const DetectedModule* y;
    int column;
    bool descending;
    int sign;
  };
  const std::vector<Case> cases = {
      {"names as unsigned bytes: 'A' before 'a'", &a, &b, 0, false, -1},
      {"descending reverses", &a, &b, 0, true, 1},
      {"a prefix comes first", &c, &a, 0, false, -1},
      {"file names", &a, &b, 1, false, 1},
      {"folders", &b, &a, 3, false, -1},
      {"equal", &b, &c, 1, false, 0},
      {"column 2: all equal", &a, &b, 2, false, 0},
      {"no record as first operand: greater", nullptr, &a, 0, false, 1},
      {"... whatever the order", nullptr, &a, 0, true, 1},
      {"no record as second operand: equal", &a, nullptr, 0, false, 0},
      {"... whatever the order", &a, nullptr, 3, true, 0},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    const int r = CompareRows(t.x, t.y, t.column, t.descending);
    // Only the sign of the result is specified, so it is reduced to -1, 0 or 1.
    EXPECT_EQ((r > 0) - (r < 0), t.sign);
  }
  DetectedModule high{4, "\xE9.dll", "", "\xE9"};
  // 0xE9 compared as unsigned exceeds 'A' (0x41), so "Alpha" comes first.
  EXPECT_LT(CompareRows(&a, &high, 0, false), 0);  // bytes above 0x7F sort last
}

// The first click on column 0 sorts ascending and on any other column descending; clicking the
// same column again flips the direction, and moving to another column starts it descending again.
TEST(SortState, FirstClickOnNameAscendsOtherColumnsDescend) {
  SortState s;
  s.Click(0);
  EXPECT_FALSE(s.descending);
  s.Click(0);
  EXPECT_TRUE(s.descending);
  SortState t;
  t.Click(3);
  EXPECT_EQ(t.column, 3);
  EXPECT_TRUE(t.descending);
  t.Click(3);
  EXPECT_FALSE(t.descending);
  t.Click(1);
  EXPECT_TRUE(t.descending);
}

}  // namespace
}  // namespace qx::tapwatch
