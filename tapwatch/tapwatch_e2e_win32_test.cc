// tapwatch end to end: the real detector with the scan host, the engine and
// the byte-search library in a folder of its own, the sample pest's database
// and the "QuellixCl.exe" stand-in; real sample keyboard monitors
// (samplekeymon.exe with its hook DLL) running from folders of their own,
// so that one keystroke loads their hook DLLs into the detector. The window
// is read and driven from here through the UI test driver.
//
// Each monitor folder gets its own copy of the hook DLL with a different tag
// byte in its PE header, so that the copies have different head checksums
// and the safe list and the exclusions can tell them apart.
//
// Every wait polls with a time-out that only guards against a hang. The
// detector needs about 4.5 s per run (its wait window, then the analysis).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "common/format/twexc_file.h"
#include "common/process/test_child_process.h"
#include "common/zq/zq_encoder.h"
#include "desktop/settings_fixture.h"
#include "desktop/testing/test_program_win32.h"
#include "desktop/testing/ui_driver_win32.h"
#include "standins/keyhook/sample_keyboard_monitor_win32.h"
#include "standins/samplepest_database.h"
#include "tapwatch/long_path_test_support_win32.h"
#include "tapwatch/safe_list.h"

namespace qx::tapwatch {
namespace {

namespace ui = qx::ui_driver;
using Program = ui::TestProgram;
using SampleMonitor = standins::SampleKeyboardMonitor;

constexpr char kCaption[] = "Tapwatch";
constexpr char kWaitWindowClass[] = "QXTWWAITWINDOWCLASS";
constexpr char kWaitWindowTitle[] = "Quellix is scanning for keyboard loggers ...";
constexpr int kListId = 1000;
constexpr int kMarkSafeId = 1005;
constexpr int kMarkUnsafeId = 1004;
constexpr int kQuarantineId = 1006;
constexpr int kDeleteId = 1002;
constexpr int kInvertId = 1003;
constexpr int kExitId = IDOK;
enum Column { kName = 0, kFile = 1, kPests = 2, kPath = 3 };
enum Image { kSafeImage = 0, kWarningImage = 1, kPestImage = 2 };
constexpr char kKnownSafe[] = "Known to be safe.";
constexpr char kScanning[] = "Scanning..";
constexpr char kNoPests[] = "No known pests.";
constexpr const char* kHookDll = standins::kSampleKeyHookFile;
constexpr const char* kHookDisplayName = standins::kSampleKeyHookName;
constexpr char kConfirmText[] =
    "Deleting these files may cause applications on your computer to no longer function correctly. Are you sure "
    "you want to remove these possible keyloggers?";
constexpr char kConditionalQuestion[] =
    "One or more applications were found to be monitoring your keyboard. Would you like to run Tapwatch to deal "
    "with these?";
constexpr char kPendingKey[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr char kPendingValue[] = "PendingFileRenameOperations";
constexpr DWORD kHangGuardMs = 30000;
// How long a box that must not come is waited for.
constexpr DWORD kQuietMs = 1500;
// Where the screenshots go: this variable's folder, else beside the test.
constexpr char kScreenshotFolderVariable[] = "QX_SCREENSHOT_DIR";

using ui_driver::BinFolder;
using ui_driver::ReadFile;
using ui_driver::WriteFile;

std::string ShortPath(const std::string& path) {
  char buffer[MAX_PATH] = {};
  const DWORD n = GetShortPathNameA(path.c_str(), buffer, MAX_PATH);
  return n > 0 && n < MAX_PATH ? std::string(buffer, n) : path;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Two spellings of one existing path (long or 8.3, any case).
bool SamePath(const std::string& a, const std::string& b) { return Lower(ShortPath(a)) == Lower(ShortPath(b)); }

bool WaitFor(const std::function<bool()>& condition, DWORD timeout_ms = kHangGuardMs) {
  const DWORD start = GetTickCount();
  while (!condition()) {
    if (GetTickCount() - start > timeout_ms) return false;
    Sleep(ui::kPollMs);
  }
  return true;
}

uint32_t HeadCrcOf(const std::string& path) {
  uint32_t crc = 0;
  EXPECT_TRUE(HeadCrc(path, &crc)) << path;
  return crc;
}

// A safe-list file as the detector writes it.
std::string SafeListFile(const std::vector<int32_t>& values) {
  std::string text = "1\r\n";
  for (int32_t value : values) text += std::to_string(value) + "\r\n";
  return text;
}

std::string TwexcFile(const std::vector<ExclusionEntry>& entries) {
  const std::vector<uint8_t> records = BuildTwexcRecords(entries);
  const std::vector<uint8_t> image =
      BuildTwexcImage(zq::Encode(records.data(), records.size()), static_cast<int32_t>(entries.size()));
  return std::string(image.begin(), image.end());
}

// A registry value as it was before the test, put back (or removed) after.
class SavedMachineValue {
 public:
  SavedMachineValue(const char* key, const char* name) : key_(key), name_(name) {
    HKEY handle = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS) return;
    DWORD size = 0;
    if (RegQueryValueExA(handle, name, nullptr, &type_, nullptr, &size) == ERROR_SUCCESS) {
      data_.resize(size);
      existed_ = RegQueryValueExA(handle, name, nullptr, &type_, data_.data(), &size) == ERROR_SUCCESS;
      data_.resize(size);
    }
    RegCloseKey(handle);
  }
  ~SavedMachineValue() {
    HKEY handle = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key_.c_str(), 0, KEY_SET_VALUE, &handle) != ERROR_SUCCESS) return;
    if (existed_) {
      RegSetValueExA(handle, name_.c_str(), 0, type_, data_.data(), static_cast<DWORD>(data_.size()));
    } else {
      RegDeleteValueA(handle, name_.c_str());
    }
    RegCloseKey(handle);
  }
  SavedMachineValue(const SavedMachineValue&) = delete;
  SavedMachineValue& operator=(const SavedMachineValue&) = delete;

 private:
  std::string key_;
  std::string name_;
  bool existed_ = false;
  DWORD type_ = REG_NONE;
  std::vector<BYTE> data_;
};

// The strings of a REG_MULTI_SZ value (wide, as the system keeps it),
// narrowed; empty when the value is missing.
std::vector<std::string> ReadMultiString(const char* key, const char* name) {
  std::vector<std::string> strings;
  HKEY handle = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS) return strings;
  DWORD size = 0;
  DWORD type = 0;
  if (RegQueryValueExW(handle, std::wstring(name, name + strlen(name)).c_str(), nullptr, &type, nullptr, &size) ==
      ERROR_SUCCESS) {
    std::vector<wchar_t> data(size / sizeof(wchar_t) + 2, L'\0');
    if (RegQueryValueExW(handle, std::wstring(name, name + strlen(name)).c_str(), nullptr, &type,
                         reinterpret_cast<BYTE*>(data.data()), &size) == ERROR_SUCCESS) {
      std::string current;
      for (size_t i = 0; i < size / sizeof(wchar_t); ++i) {
        if (data[i] == L'\0') {
          if (!current.empty()) strings.push_back(current);
          current.clear();
        } else {
          current.push_back(data[i] < 0x80 ? static_cast<char>(data[i]) : '?');
        }
      }
      if (!current.empty()) strings.push_back(current);
    }
  }
  RegCloseKey(handle);
  return strings;
}

// The installed detector in a scratch folder: tapwatch.exe, the host, the
// engine, BMStrStr.dll, the stand-in main program and the sample pest's
// database in app\. The settings point both folder values at app\.
class TapwatchEndToEnd : public desktop::SettingsFixture {
 protected:
  TapwatchEndToEnd()
      : SettingsFixture({"QXLocation", "QXCLLocation", "QXFSCLCommandLine", "QuellixClExitCode"}) {}

  void SetUp() override {
    SettingsFixture::SetUp();
    app_ = scratch_.MakeFolder("app");
    const std::string bin = BinFolder();
    for (const char* name : {"tapwatch.exe", "qxserver.dll", "qxengine.dll", "BMStrStr.dll", "QuellixCl.exe"}) {
      std::filesystem::copy_file(bin + "\\" + name, app_ + "\\" + name);
    }
    std::string error;
    ASSERT_TRUE(standins::WriteSamplePestDatabase(bin + "\\" + standins::kSamplePestFile, app_, &error)) << error;
    SetString("QXLocation", app_);
    SetString("QXCLLocation", app_);
  }

  // Starts a monitor in scratch\<name>.
  void StartMonitor(SampleMonitor* monitor, const std::string& name, uint8_t tag,
                    const std::string& export_name = "") {
    std::string error;
    ASSERT_TRUE(monitor->Start(BinFolder(), scratch_.Child(name), tag, &error, export_name)) << error;
  }
  // Puts the sample pest beside a monitor: the folder scan finds it there.
  static void AddSamplePest(const SampleMonitor& monitor) {
    std::filesystem::copy_file(BinFolder() + "\\" + standins::kSamplePestFile,
                               monitor.folder() + "\\" + standins::kSamplePestFile);
  }

  bool StartTapwatch(Program* tapwatch, const std::string& arguments) {
    return tapwatch->Start(app_ + "\\tapwatch.exe", arguments, app_);
  }
  // A quick check's exit code (-1 when it did not end in time).
  long QuickCheck(const std::string& switch_text = "/QUICKCHECK") {
    Program tapwatch;
    if (!StartTapwatch(&tapwatch, switch_text)) return -2;
    return tapwatch.WaitExit();
  }

  // The detector window of a normal run, and its list.
  HWND WaitForDetector(const Program& tapwatch) {
    ui::WindowQuery query;
    query.class_name = "#32770";
    query.caption = kCaption;
    query.process_id = tapwatch.id();
    return ui::WaitForTopWindow(query, kHangGuardMs);
  }

  // The row of the monitor in `folder` once its folder scan has finished
  // (column 2 no longer "Scanning.."), or -1.
  static int WaitForScannedRow(HWND list, const std::string& folder) {
    int found = -1;
    WaitFor([&] {
      found = -1;
      const int count = ui::ListRowCount(list);
      for (int row = 0; row < count; ++row) {
        const std::string path = ui::ListText(list, row, kPath);
        if (!path.empty() && SamePath(path, folder) && ui::ListText(list, row, kFile) == kHookDll) {
          if (ui::ListText(list, row, kPests) != kScanning) found = row;
          return found >= 0;
        }
      }
      return false;
    });
    return found;
  }
  // Waits until the row shows this text in column 2 and this image.
  static bool WaitForRowState(HWND list, int row, const std::string& text, int image) {
    return WaitFor([&] {
      int shown = -1;
      return ui::ListText(list, row, kPests) == text && ui::ReadListImage(list, row, &shown) && shown == image;
    });
  }
  static std::string RowDump(HWND list) {
    std::vector<ui::ListRow> rows;
    if (!ui::ReadListRows(list, &rows)) return "(rows not readable)";
    std::string dump;
    for (const ui::ListRow& row : rows) {
      dump += "[image " + std::to_string(row.image) + (row.has_data ? "" : ", no data") + "]";
      for (const std::string& text : row.texts) dump += " | " + text;
      dump += "\n";
    }
    return dump;
  }

  // Ends a normal run with "&Exit" and returns its exit code.
  static long ExitDetector(const Program& tapwatch, HWND detector) {
    EXPECT_TRUE(ui::PressButton(detector, kExitId));
    return tapwatch.WaitExit();
  }

  std::string SafeListPath() const { return app_ + "\\" + kSafeListFileName; }

  std::vector<std::string> MainProgramCalls() const {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(app_ + "\\QuellixCl.log"));
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) lines.push_back(line);
    }
    return lines;
  }

  static std::string ScreenshotPath(const std::string& name) {
    const char* folder = std::getenv(kScreenshotFolderVariable);
    const std::string base = folder && *folder ? std::string(folder) : BinFolder();
    return base + "\\" + name;
  }

  std::string app_;
};

// --- quick checks --------------------------------------------------------------

TEST_F(TapwatchEndToEnd, QuickCheckExitCodeCountsRunningMonitorsNotMarkedSafe) {
  // Without a monitor: nothing found. The wait window shows meanwhile.
  {
    Program tapwatch;
    ASSERT_TRUE(StartTapwatch(&tapwatch, "/QUICKCHECK"));
    ui::WindowQuery wait_query;
    wait_query.class_name = kWaitWindowClass;
    wait_query.process_id = tapwatch.id();
    HWND wait = ui::WaitForTopWindow(wait_query, kHangGuardMs);
    EXPECT_NE(wait, nullptr) << "no wait window";
    if (wait) {
      EXPECT_EQ(ui::DescribeWindow(wait).caption, kWaitWindowTitle);
    }
    EXPECT_EQ(tapwatch.WaitExit(), 0);
  }

  SampleMonitor monitor;
  StartMonitor(&monitor, "monitor", 1);
  const int32_t crc = static_cast<int32_t>(HeadCrcOf(monitor.DllPath()));
  struct Case {
    const char* what;
    const char* switch_text;
    std::string safe_list;  // "qxdkd.dat"; empty: none
    std::string exclusions;  // "twexc.dat"; empty: none
    long exit_code;
  };
  const std::vector<Case> cases = {
      {"the monitor counts", "/QUICKCHECK", "", "", 1},
      {"the switch in lower case", "/quickcheck", "", "", 1},
      {"an exclusion record does not count in the quick check", "/QUICKCHECK", "",
       TwexcFile({{static_cast<uint32_t>(crc), kHookDisplayName}}), 1},
      {"another file's checksum in the safe list", "/QUICKCHECK", SafeListFile({crc ^ 0x5A5A}), "", 1},
      {"its checksum in the safe list", "/QUICKCHECK", SafeListFile({crc}), "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(SafeListPath());
    std::filesystem::remove(app_ + "\\twexc.dat");
    if (!c.safe_list.empty()) WriteFile(SafeListPath(), c.safe_list);
    if (!c.exclusions.empty()) WriteFile(app_ + "\\twexc.dat", c.exclusions);
    EXPECT_EQ(QuickCheck(c.switch_text), c.exit_code);
    if (!c.safe_list.empty()) {
      EXPECT_EQ(ReadFile(SafeListPath()), c.safe_list) << "a quick check saves nothing";
    }
  }
}

// A monitor is found wherever its DLL lies: in a folder named outside the
// ANSI code page, and in a folder at a path past the classic 259
// characters (which a hooking program loads by its short form where the
// volume has one: the system keeps a hook module's name to MAX_PATH). The
// folder scan lists the CJK folder and finds a pest beside the DLL.
TEST_F(TapwatchEndToEnd, QuickCheckFindsMonitorsInACjkFolderAndAtALongPath) {
  struct Case {
    const char* what;
    std::string hook_folder;
    bool folder_scan;  // also run the window and its folder scan
  };
  const std::vector<Case> cases = {
      {"CJK folder", scratch_.Child("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xE3\x82\xAD\xE3\x83\xBC"), true},
      {"folder past 259 characters",
       scratch_.Child(std::string(100, 'a')) + "\\" + std::string(100, 'b') + "\\" + std::string(60, 'c'), false},
  };
  uint8_t tag = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      SampleMonitor monitor;
      std::string error;
      ASSERT_TRUE(monitor.Start(BinFolder(), scratch_.Child("monitor_" + std::to_string(tag)), tag, &error, "",
                                c.hook_folder))
          << error;
      if (c.hook_folder.size() > 259) {
        ASSERT_GT(monitor.DllPath().size(), 259u);
      }
      EXPECT_EQ(QuickCheck(), 1);

      if (c.folder_scan) {
        // The folder scan lists that folder too and hands its programs to the
        // engine: the sample pest beside the DLL is named.
        ASSERT_TRUE(testing::CopyTo(BinFolder() + "\\" + standins::kSamplePestFile,
                                    c.hook_folder + "\\" + standins::kSamplePestFile));
        Program tapwatch;
        ASSERT_TRUE(StartTapwatch(&tapwatch, ""));
        HWND detector = WaitForDetector(tapwatch);
        ASSERT_NE(detector, nullptr);
        HWND list = ui::WaitForControl(detector, kListId);
        EXPECT_TRUE(WaitFor([&] { return ui::ListText(list, 0, kFile) == kHookDll; })) << RowDump(list);
        EXPECT_EQ(ui::ListRowCount(list), 1) << RowDump(list);
        EXPECT_TRUE(WaitForRowState(list, 0, standins::kSamplePestName, kPestImage)) << RowDump(list);
        EXPECT_EQ(ExitDetector(tapwatch, detector), 1);
      }
    }
    ++tag;
    EXPECT_TRUE(testing::RemoveTree(c.hook_folder.substr(0, c.hook_folder.find('\\', scratch_.path().size() + 1))));
  }
}

TEST_F(TapwatchEndToEnd, ConditionalQuickCheckAsksAndEitherEndsOrOpensTheWindow) {
  EXPECT_EQ(QuickCheck("/CONDITIONALQUICKCHECK"), 0) << "no monitor: no question, the program ends";
  SampleMonitor monitor;
  StartMonitor(&monitor, "monitor", 9);
  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "Yes" : "No");
    Program tapwatch;
    ASSERT_TRUE(StartTapwatch(&tapwatch, yes ? "/conditionalquickcheck" : "/CONDITIONALQUICKCHECK"));
    ui::MessageBoxInfo box;
    ASSERT_TRUE(ui::WaitForMessageBox("Quellix", tapwatch.id(), &box, kHangGuardMs));
    EXPECT_EQ(box.text, kConditionalQuestion);
    EXPECT_EQ(box.buttons, (std::vector<int>{IDYES, IDNO}));
    ASSERT_TRUE(ui::AnswerMessageBox(box.hwnd, yes ? IDYES : IDNO));
    if (!yes) {
      EXPECT_EQ(tapwatch.WaitExit(), 1);
      continue;
    }
    // Yes: the window at full size, above the others, with its folder scan.
    HWND detector = WaitForDetector(tapwatch);
    ASSERT_NE(detector, nullptr);
    EXPECT_TRUE(WaitFor([&] {
      RECT rect{};
      return GetWindowRect(detector, &rect) && rect.right - rect.left > 200 && rect.bottom - rect.top > 100;
    }));
    EXPECT_NE(GetWindowLongA(detector, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
    HWND list = ui::WaitForControl(detector, kListId);
    const int row = WaitForScannedRow(list, monitor.folder());
    ASSERT_GE(row, 0) << RowDump(list);
    EXPECT_TRUE(WaitForRowState(list, row, kNoPests, kWarningImage)) << RowDump(list);

    // "E&xit" from the list's context menu (a right click) exits as the
    // button does: the (empty) safe list is saved.
    ASSERT_TRUE(PostMessageA(list, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(20, 20)));
    ui::WindowQuery menu_query;
    menu_query.class_name = "#32768";
    menu_query.process_id = tapwatch.id();
    HWND menu = ui::WaitForTopWindow(menu_query, kHangGuardMs);
    ASSERT_NE(menu, nullptr);
    PostMessageA(menu, WM_CHAR, 'x', 0);
    EXPECT_EQ(tapwatch.WaitExit(), 1);
    EXPECT_EQ(ReadFile(SafeListPath()), SafeListFile({}));
  }
}

// --- the detector window ---------------------------------------------------------

TEST_F(TapwatchEndToEnd, WithoutAMonitorThePlaceholderRowsShowAndNothingCounts) {
  Program tapwatch;
  ASSERT_TRUE(StartTapwatch(&tapwatch, ""));
  HWND detector = WaitForDetector(tapwatch);
  ASSERT_NE(detector, nullptr);
  HWND list = ui::WaitForControl(detector, kListId);
  ASSERT_NE(list, nullptr);
  // Until the analysis (2.25 s after the window opened): "Scanning..".
  ui::ListRow row;
  ASSERT_TRUE(ui::ReadListRow(list, 0, &row)) << RowDump(list);
  EXPECT_EQ(row.texts[kName], kScanning);
  EXPECT_EQ(row.image, kWarningImage);
  EXPECT_FALSE(row.has_data);
  // Then "None detected.", which no action treats as a module.
  EXPECT_TRUE(WaitFor([&] { return ui::ListText(list, 0, kName) == "None detected."; })) << RowDump(list);
  ASSERT_TRUE(ui::ReadListRow(list, 0, &row));
  EXPECT_EQ(row.image, kSafeImage);
  EXPECT_FALSE(row.has_data);
  EXPECT_EQ(ui::ListRowCount(list), 1);
  ASSERT_TRUE(ui::SetListCheck(list, 0, true));
  ASSERT_TRUE(ui::PressButton(detector, kQuarantineId));
  ui::MessageBoxInfo box;
  EXPECT_FALSE(ui::WaitForMessageBox(kCaption, tapwatch.id(), &box, kQuietMs)) << box.text;
  ASSERT_TRUE(ui::PressButton(detector, kMarkSafeId));
  EXPECT_TRUE(WaitFor([&] { return ReadFile(SafeListPath()) == SafeListFile({}); })) << ReadFile(SafeListPath());
  EXPECT_EQ(ui::ListText(list, 0, kName), "None detected.");
  EXPECT_EQ(ExitDetector(tapwatch, detector), 0);
}

TEST_F(TapwatchEndToEnd, ListsTheMonitorAndTheMarkActionsKeepTheSafeList) {
  SampleMonitor monitor;
  StartMonitor(&monitor, "monitor", 2);
  const int32_t crc = static_cast<int32_t>(HeadCrcOf(monitor.DllPath()));
  Program tapwatch;
  ASSERT_TRUE(StartTapwatch(&tapwatch, ""));
  HWND detector = WaitForDetector(tapwatch);
  ASSERT_NE(detector, nullptr);
  HWND list = ui::WaitForControl(detector, kListId);
  ASSERT_NE(list, nullptr);

  // A second instance ends at once with 0 and shows nothing.
  {
    Program second;
    ASSERT_TRUE(StartTapwatch(&second, "/QUICKCHECK"));
    EXPECT_EQ(second.WaitExit(), 0);
  }

  ASSERT_EQ(ui::ListColumnCount(list), 4);
  const std::vector<std::string> headings = {"Name", "File", "Pest(s) In Folder", "Path"};
  for (int column = 0; column < 4; ++column) {
    std::string heading;
    ASSERT_TRUE(ui::ReadListColumn(list, column, &heading));
    EXPECT_EQ(heading, headings[static_cast<size_t>(column)]);
  }
  const int row = WaitForScannedRow(list, monitor.folder());
  ASSERT_GE(row, 0) << RowDump(list);
  EXPECT_EQ(ui::ListRowCount(list), 1) << RowDump(list);
  ui::ListRow shown;
  ASSERT_TRUE(ui::ReadListRow(list, row, &shown));
  EXPECT_EQ(shown.texts[kName], kHookDisplayName);
  EXPECT_EQ(shown.texts[kFile], kHookDll);
  EXPECT_TRUE(shown.has_data);
  EXPECT_EQ(shown.checked, 0);
  EXPECT_TRUE(WaitForRowState(list, row, kNoPests, kWarningImage)) << RowDump(list);
  const std::string folder = ui::ListText(list, row, kPath);

  // Mark safe: the checksum is saved at once and the rescan shows it.
  ASSERT_TRUE(ui::SetListCheck(list, row, true));
  ASSERT_TRUE(ui::PressButton(detector, kMarkSafeId));
  EXPECT_TRUE(WaitFor([&] { return ReadFile(SafeListPath()) == SafeListFile({crc}); })) << ReadFile(SafeListPath());
  EXPECT_TRUE(WaitForRowState(list, row, kKnownSafe, kSafeImage)) << RowDump(list);
  EXPECT_EQ(ui::ListCheckState(list, row), 1) << "check boxes stay as they are";

  // Mark unsafe: the entry becomes -1, and the row is scanned again.
  ASSERT_TRUE(ui::PressButton(detector, kMarkUnsafeId));
  EXPECT_TRUE(WaitFor([&] { return ReadFile(SafeListPath()) == SafeListFile({-1}); })) << ReadFile(SafeListPath());
  EXPECT_TRUE(WaitForRowState(list, row, kNoPests, kWarningImage)) << RowDump(list);

  // Invert: the checked row becomes unchecked and back; mark safe with no
  // checked row changes nothing but the save.
  ASSERT_TRUE(ui::PressButton(detector, kInvertId));
  EXPECT_TRUE(WaitFor([&] { return ui::ListCheckState(list, row) == 0; }));
  ASSERT_TRUE(ui::PressButton(detector, kMarkSafeId));
  ASSERT_TRUE(ui::PressButton(detector, kInvertId));
  EXPECT_TRUE(WaitFor([&] { return ui::ListCheckState(list, row) == 1; }));
  EXPECT_EQ(ReadFile(SafeListPath()), SafeListFile({-1}));
  ASSERT_TRUE(ui::PressButton(detector, kMarkSafeId));
  EXPECT_TRUE(WaitFor([&] { return ReadFile(SafeListPath()) == SafeListFile({-1, crc}); }))
      << ReadFile(SafeListPath());
  EXPECT_TRUE(WaitForRowState(list, row, kKnownSafe, kSafeImage)) << RowDump(list);
  EXPECT_TRUE(SamePath(folder, monitor.folder())) << folder;

  // The exit code is the count the analysis made (the row was not safe
  // then); the next quick check finds it safe. The "-1" line is dropped at
  // the next load and save.
  EXPECT_EQ(ExitDetector(tapwatch, detector), 1);
  EXPECT_EQ(QuickCheck(), 0);
}

TEST_F(TapwatchEndToEnd, AnExclusionRecordShowsTheRowSafeButItStillCounts) {
  SampleMonitor monitor;
  StartMonitor(&monitor, "monitor", 3);
  const uint32_t crc = HeadCrcOf(monitor.DllPath());
  struct Case {
    const char* what;
    ExclusionEntry record;
    const char* text;
    int image;
  };
  const std::vector<Case> cases = {
      {"name and checksum", {crc, kHookDisplayName}, kKnownSafe, kSafeImage},
      {"name in another case, any checksum", {0, "SampleKeyHook"}, kKnownSafe, kSafeImage},
      {"another file's checksum", {crc ^ 0x00010000u, kHookDisplayName}, kNoPests, kWarningImage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(app_ + "\\twexc.dat", TwexcFile({c.record}));
    Program tapwatch;
    ASSERT_TRUE(StartTapwatch(&tapwatch, ""));
    HWND detector = WaitForDetector(tapwatch);
    ASSERT_NE(detector, nullptr);
    HWND list = ui::WaitForControl(detector, kListId);
    const int row = WaitForScannedRow(list, monitor.folder());
    ASSERT_GE(row, 0) << RowDump(list);
    EXPECT_TRUE(WaitForRowState(list, row, c.text, c.image)) << RowDump(list);
    EXPECT_EQ(ExitDetector(tapwatch, detector), 1);
  }
}

TEST_F(TapwatchEndToEnd, APestInTheMonitorsFolderIsNamedWithTheRedImage) {
  SampleMonitor monitor;
  StartMonitor(&monitor, "monitor", 4);
  AddSamplePest(monitor);
  Program tapwatch;
  ASSERT_TRUE(StartTapwatch(&tapwatch, ""));
  HWND detector = WaitForDetector(tapwatch);
  ASSERT_NE(detector, nullptr);
  HWND list = ui::WaitForControl(detector, kListId);
  const int row = WaitForScannedRow(list, monitor.folder());
  ASSERT_GE(row, 0) << RowDump(list);
  EXPECT_TRUE(WaitForRowState(list, row, standins::kSamplePestName, kPestImage)) << RowDump(list);
  // Escape ends the window too, with the same count.
  ASSERT_TRUE(ui::PressButton(detector, IDCANCEL));
  EXPECT_EQ(tapwatch.WaitExit(), 1);
}

// --- quarantine and delete ----------------------------------------------------------

// How many pending boot-time operations name `path`. Entries are NT paths
// ("\??\C:\..."); a deletion's target is an empty string, skipped here.
size_t PendingOperationsOn(const std::string& path) {
  const std::vector<std::string> pending = ReadMultiString(kPendingKey, kPendingValue);
  return static_cast<size_t>(std::count_if(pending.begin(), pending.end(), [&](const std::string& entry) {
    const std::string plain = entry.rfind("\\??\\", 0) == 0 ? entry.substr(4) : entry;
    return SamePath(plain, path);
  }));
}

TEST_F(TapwatchEndToEnd, QuarantineAndDeleteScheduleTheFileAndHandItToTheMainProgram) {
  SavedMachineValue saved_pending(kPendingKey, kPendingValue);
  SampleMonitor monitor;
  StartMonitor(&monitor, "monitor", 5);
  const std::string dll_bytes = ReadFile(monitor.DllPath());
  const std::string quarantine = app_ + "\\Quarantine";
  enum class Before { kNothing, kOtherFileOfThatName, kQuarantineIsAFile, kReadOnlySource, kReadOnlySameCopy };
  struct Case {
    const char* what;
    int button;
    const char* option;
    Before before;
    const char* copy_name;  // the quarantined copy; null: none
    const char* done_word;  // in the reboot question; null: no copy made, so no question
  };
  const Case cases[] = {
      {"quarantine", kQuarantineId, " /Quarantine", Before::kNothing, kHookDll, "quarantined"},
      {"quarantine beside another file of that name", kQuarantineId, " /Quarantine", Before::kOtherFileOfThatName,
       "samplekeyhook (2).dll", "quarantined"},
      {"quarantine whose copy fails", kQuarantineId, " /Quarantine", Before::kQuarantineIsAFile, nullptr, nullptr},
      {"quarantine of a read-only module", kQuarantineId, " /Quarantine", Before::kReadOnlySource, kHookDll,
       "quarantined"},
      {"quarantine again over a read-only copy of the same bytes", kQuarantineId, " /Quarantine",
       Before::kReadOnlySameCopy, kHookDll, "quarantined"},
      {"delete", kDeleteId, " /Delete", Before::kNothing, nullptr, "deleted"},
  };
  bool first = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ignored;
    std::filesystem::remove(app_ + "\\QuellixCl.log", ignored);
    std::filesystem::remove_all(quarantine, ignored);
    const std::string other_bytes = "another quarantined file";
    if (c.before == Before::kOtherFileOfThatName) {
      std::filesystem::create_directories(quarantine);
      WriteFile(quarantine + "\\" + kHookDll, other_bytes);
    } else if (c.before == Before::kQuarantineIsAFile) {
      WriteFile(quarantine, "a file where the folder should be");
    } else if (c.before == Before::kReadOnlySameCopy) {
      std::filesystem::create_directories(quarantine);
      WriteFile(quarantine + "\\" + kHookDll, dll_bytes);
      SetFileAttributesA((quarantine + "\\" + kHookDll).c_str(), FILE_ATTRIBUTE_READONLY);
    }
    const bool read_only_source = c.before == Before::kReadOnlySource || c.before == Before::kReadOnlySameCopy;
    SetFileAttributesA(monitor.DllPath().c_str(), read_only_source ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL);
    const size_t pending_before = PendingOperationsOn(monitor.DllPath());
    Program tapwatch;
    ASSERT_TRUE(StartTapwatch(&tapwatch, ""));
    HWND detector = WaitForDetector(tapwatch);
    ASSERT_NE(detector, nullptr);
    HWND list = ui::WaitForControl(detector, kListId);
    const int row = WaitForScannedRow(list, monitor.folder());
    ASSERT_GE(row, 0) << RowDump(list);
    const std::string source = ui::ListText(list, row, kPath) + "\\" + ui::ListText(list, row, kFile);
    ui::MessageBoxInfo box;

    if (first) {
      first = false;
      // Nothing checked: nothing asked.
      ASSERT_TRUE(ui::PressButton(detector, c.button));
      EXPECT_FALSE(ui::WaitForMessageBox(kCaption, tapwatch.id(), &box, kQuietMs)) << box.text;

      // Checked, and No to the question: nothing happens.
      ASSERT_TRUE(ui::SetListCheck(list, row, true));
      ASSERT_TRUE(ui::PressButton(detector, c.button));
      ASSERT_TRUE(ui::WaitForMessageBox(kCaption, tapwatch.id(), &box, kHangGuardMs));
      EXPECT_EQ(box.text, kConfirmText);
      EXPECT_EQ(box.buttons, (std::vector<int>{IDYES, IDNO}));
      ASSERT_TRUE(ui::AnswerMessageBox(box.hwnd, IDNO));
      EXPECT_FALSE(ui::WaitForMessageBox(kCaption, tapwatch.id(), &box, kQuietMs)) << box.text;
      EXPECT_TRUE(MainProgramCalls().empty());
      EXPECT_FALSE(std::filesystem::exists(quarantine + "\\" + kHookDll));
      EXPECT_EQ(PendingOperationsOn(monitor.DllPath()), pending_before);
    } else {
      ASSERT_TRUE(ui::SetListCheck(list, row, true));
    }

    // Yes: copied (quarantine only), scheduled for deletion at the next
    // boot, handed to the main program; then No to the reboot.
    ASSERT_TRUE(ui::PressButton(detector, c.button));
    ASSERT_TRUE(ui::WaitForMessageBox(kCaption, tapwatch.id(), &box, kHangGuardMs));
    EXPECT_EQ(box.text, kConfirmText);
    ASSERT_TRUE(ui::AnswerMessageBox(box.hwnd, IDYES));
    if (c.before == Before::kQuarantineIsAFile) {
      // The failure names the target; the file still goes to the main program.
      ASSERT_TRUE(ui::WaitForMessageBox(kCaption, tapwatch.id(), &box, kHangGuardMs));
      const std::string prefix = "Quarantine failed! This file could not be copied to ";
      ASSERT_EQ(box.text.rfind(prefix, 0), 0u) << box.text;
      const std::string target = Lower(box.text.substr(prefix.size()));
      EXPECT_TRUE(target == Lower(quarantine + "\\" + kHookDll) ||
                  target == Lower(ShortPath(app_) + "\\Quarantine\\" + kHookDll))
          << target;
      EXPECT_EQ(box.buttons, (std::vector<int>{IDOK}));
      ASSERT_TRUE(ui::AnswerMessageBox(box.hwnd, IDOK));
    }
    if (c.done_word) {
      ASSERT_TRUE(ui::WaitForMessageBox(kCaption, tapwatch.id(), &box, kHangGuardMs));
      EXPECT_EQ(box.text, std::string("The selected keyloggers will be ") + c.done_word +
                              " when you next reboot your computer. Press Yes to reboot now.");
      EXPECT_EQ(box.buttons, (std::vector<int>{IDYES, IDNO}));
      ASSERT_TRUE(ui::AnswerMessageBox(box.hwnd, IDNO));  // never Yes: that restarts the machine
    }
    // The main program's run ends the action (the launcher waits for it).
    EXPECT_TRUE(WaitFor([&] { return !MainProgramCalls().empty(); }));
    EXPECT_FALSE(ui::WaitForMessageBox(kCaption, tapwatch.id(), &box, kQuietMs)) << box.text;

    SetFileAttributesA(monitor.DllPath().c_str(), FILE_ATTRIBUTE_NORMAL);
    if (c.copy_name) {
      const std::string copy = quarantine + "\\" + c.copy_name;
      EXPECT_EQ(ReadFile(copy), dll_bytes) << c.copy_name;
      const DWORD attributes = GetFileAttributesA(copy.c_str());
      // A copy made now is never read-only; one that was there is kept as it was.
      EXPECT_EQ((attributes & FILE_ATTRIBUTE_READONLY) != 0, c.before == Before::kReadOnlySameCopy) << attributes;
      SetFileAttributesA(copy.c_str(), FILE_ATTRIBUTE_NORMAL);
    } else if (c.before == Before::kNothing) {
      EXPECT_FALSE(std::filesystem::exists(quarantine));
    }
    if (c.before == Before::kOtherFileOfThatName) {
      EXPECT_EQ(ReadFile(quarantine + "\\" + kHookDll), other_bytes) << "a different file is never replaced";
    }
    EXPECT_EQ(ReadFile(monitor.DllPath()), dll_bytes) << "the original stays until the reboot";
    EXPECT_EQ(PendingOperationsOn(monitor.DllPath()), pending_before + (c.done_word ? 1 : 0));
    const std::vector<std::string> calls = MainProgramCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], ShortPath(app_) + "\\QuellixCl.exe \"" + source + "\" /NoSound /NoLogAfter /NoPause" +
                            c.option + " /Pest=\"Generic_KeyLogger\"");
    EXPECT_TRUE(IsWindow(detector)) << "the rows stay; the window goes on";
    EXPECT_EQ(ui::ListRowCount(list), 1);
    EXPECT_EQ(ExitDetector(tapwatch, detector), 1);
  }
}

// --- three monitors: images, sorting, screenshots -------------------------------------

TEST_F(TapwatchEndToEnd, SafeWarnedAndPestRowsSortByNameAndPathAndAreShown) {
  // Three monitors whose export names sort in another order than their
  // folders.
  SampleMonitor safe, plain, pest;
  StartMonitor(&safe, "monitor_a_safe", 6, "CozyKeyHelper.dll");
  StartMonitor(&plain, "monitor_b_plain", 7, "AcmeTypeWatch.dll");
  StartMonitor(&pest, "monitor_c_pest", 8, "BetaKeyLogger.dll");
  AddSamplePest(pest);
  WriteFile(SafeListPath(), SafeListFile({static_cast<int32_t>(HeadCrcOf(safe.DllPath()))}));

  Program tapwatch;
  ASSERT_TRUE(StartTapwatch(&tapwatch, ""));
  ui::WindowQuery wait_query;
  wait_query.class_name = kWaitWindowClass;
  wait_query.process_id = tapwatch.id();
  HWND wait = ui::WaitForTopWindow(wait_query, kHangGuardMs);
  std::string error;
  if (wait) {
    EXPECT_TRUE(ui::SaveWindowPng(wait, ScreenshotPath("tapwatch_wait.png"), &error)) << error;
  }
  HWND detector = WaitForDetector(tapwatch);
  ASSERT_NE(detector, nullptr);
  HWND list = ui::WaitForControl(detector, kListId);
  struct Expected {
    const SampleMonitor* monitor;
    const char* name;
    const char* text;
    int image;
  };
  const Expected expected[] = {{&safe, "CozyKeyHelper", kKnownSafe, kSafeImage},
                               {&plain, "AcmeTypeWatch", kNoPests, kWarningImage},
                               {&pest, "BetaKeyLogger", standins::kSamplePestName, kPestImage}};
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.monitor->folder());
    const int row = WaitForScannedRow(list, e.monitor->folder());
    ASSERT_GE(row, 0) << RowDump(list);
    EXPECT_TRUE(WaitForRowState(list, row, e.text, e.image)) << RowDump(list);
    EXPECT_EQ(ui::ListText(list, row, kName), e.name);
    EXPECT_EQ(ui::ListText(list, row, kFile), kHookDll);
  }
  EXPECT_EQ(ui::ListRowCount(list), 3) << RowDump(list);

  // The list starts as sorted descending by "Name": a first click on it
  // sorts ascending; a first click on another column sorts descending; a
  // second click on the same column turns the order round.
  auto order = [&](int column) {
    std::vector<std::string> texts;
    for (int row = 0; row < ui::ListRowCount(list); ++row) {
      const std::string text = ui::ListText(list, row, column);
      texts.push_back(text.substr(text.find_last_of('\\') + 1));  // a folder's last part
    }
    return texts;
  };
  const std::vector<std::string> names = {"AcmeTypeWatch", "BetaKeyLogger", "CozyKeyHelper"};
  const std::vector<std::string> folders = {"monitor_a_safe", "monitor_b_plain", "monitor_c_pest"};
  const auto reversed = [](std::vector<std::string> v) {
    std::reverse(v.begin(), v.end());
    return v;
  };
  struct Click {
    int column;
    std::vector<std::string> order;
  };
  const Click clicks[] = {
      {kName, names}, {kName, reversed(names)}, {kPath, reversed(folders)}, {kPath, folders}};
  for (const Click& click : clicks) {
    ASSERT_TRUE(ui::ClickListColumn(list, click.column));
    EXPECT_TRUE(WaitFor([&] { return order(click.column) == click.order; }))
        << "column " << click.column << "\n" << RowDump(list);
  }

  const std::string shot = ScreenshotPath("tapwatch_window.png");
  EXPECT_TRUE(ui::SaveWindowPng(detector, shot, &error)) << error;
  std::cout << "screenshot: " << shot << "\n";
  EXPECT_EQ(ExitDetector(tapwatch, detector), 2) << "the safe-listed monitor does not count";
}

}  // namespace
}  // namespace qx::tapwatch
