// qxmemcheck end to end: the real program, engine and host in a folder of
// their own with the sample pest's database, the real keylogger detector
// "tapwatch.exe" and the "QuellixCl.exe" and "linkwatch.exe" stand-ins, a
// real samplepest.exe running (and the sample keyboard monitor for the
// keylogger check), the alert dialogs and the quick checks' questions
// driven from here through the UI test driver, detections read back with
// qxmemctl. Under wine the programs start in well under a second (the
// detector's quick check takes about 4.5 s); every wait polls with a
// time-out that only guards against a hang.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/base/file_identity.h"
#include "common/port/registry.h"
#include "common/port/text.h"
#include "common/port/wide_win32.h"
#include "common/port/scratch_folder.h"
#include "common/process/test_child_process.h"
#include "desktop/mem_scanner_options.h"
#include "desktop/testing/test_program_win32.h"
#include "desktop/testing/ui_driver_win32.h"
#include "memcheck/alert_dialog_res.h"
#include "memcheck/pest_info_dialog_res.h"
#include "memcheck/quick_checks.h"
#include "memcheck/startup_cleaner.h"
#include "memcheck/startup_cleaner_win32.h"
#include "memcheck/tray_protocol.h"
#include "standins/keyhook/sample_keyboard_monitor_win32.h"
#include "standins/samplepest_database.h"
#include "tools/qxdat/data_writer.h"
#include "tools/qxmemctl/qxmemctl_runner_win32.h"

namespace qx::memcheck {
namespace {

namespace ui = qx::ui_driver;

constexpr char kSettingsKey[] = "SOFTWARE\\Hollenby\\Quellix";
// The suite's key lives in the 32-bit view, for 64-bit programs too.
constexpr REGSAM kSettingsAccess = KEY_ALL_ACCESS | KEY_WOW64_32KEY;
constexpr char kAlertCaption[] = "A pest has been found in memory!";
constexpr char kInfoCaption[] = "Pest Information";
constexpr char kScannerCaption[] = "Quellix Memory Scanner";
constexpr char kMainProgramLog[] = "QuellixCl.log";
constexpr char kLinkwatchLog[] = "linkwatch.log";
// The keylogger detector's wait window, shown for about 2 s by every run.
constexpr char kDetectorWaitClass[] = "QXTWWAITWINDOWCLASS";
constexpr char kDetectorCaption[] = "Tapwatch";
constexpr char kLinkwatchExitCode[] = "LinkwatchStandInExitCode";
constexpr DWORD kHangGuardMs = 30000;
// How long a pest that must not be asked about is watched: a few passes.
constexpr DWORD kQuietPassesMs = 3000;

using ui_driver::BinFolder;
using ui_driver::ReadFile;

std::string ShortPath(const std::string& path) {
  char buffer[MAX_PATH] = {};
  const DWORD n = GetShortPathNameA(path.c_str(), buffer, MAX_PATH);
  return n > 0 && n < MAX_PATH ? std::string(buffer, n) : path;
}

// Files by their UTF-8 paths, at any length, through the wide calls.
bool Exists(const std::string& path) {
  return GetFileAttributesW(port::WidePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}
bool CopyTo(const std::string& from, const std::string& to) {
  return CopyFileW(port::WidePath(from).c_str(), port::WidePath(to).c_str(), FALSE) != 0;
}
bool WriteBytes(const std::string& path, const std::string& bytes) {
  HANDLE file = CreateFileW(port::WidePath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = bytes.empty() || WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == bytes.size();
}
// The folder and any missing folders above it.
bool MakeFolders(const std::string& folder) {
  for (size_t at = folder.find('\\', 3); ; at = folder.find('\\', at + 1)) {
    const std::string part = folder.substr(0, at);
    if (!CreateDirectoryW(port::WidePath(part).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      return false;
    }
    if (at == std::string::npos) return true;
  }
}
// The path's short (8.3) form and its long form, as UTF-8; empty on failure.
std::string ShortForm(const std::string& path) {
  std::vector<wchar_t> buffer(32768);
  const DWORD n = GetShortPathNameW(port::WidePath(path).c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
  return n > 0 && n < buffer.size() ? port::NarrowPath(std::wstring_view(buffer.data(), n)) : std::string();
}
std::string LongForm(const std::string& path) {
  std::vector<wchar_t> buffer(32768);
  const DWORD n = GetLongPathNameW(port::WidePath(path).c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
  return n > 0 && n < buffer.size() ? port::NarrowPath(std::wstring_view(buffer.data(), n)) : std::string();
}
// Windows compares names without regard to case.
bool SamePath(const std::string& a, const std::string& b) {
  return lstrcmpiW(port::Widen(a).c_str(), port::Widen(b).c_str()) == 0;
}
std::string AnsiOf(const std::string& utf8) {
  std::string ansi;
  EXPECT_TRUE(port::Utf8ToAnsi(utf8, &ansi)) << utf8;
  return ansi;
}

bool WaitFor(const std::function<bool()>& condition, DWORD timeout_ms = kHangGuardMs) {
  const DWORD start = GetTickCount();
  while (!condition()) {
    if (GetTickCount() - start > timeout_ms) return false;
    Sleep(ui::kPollMs);
  }
  return true;
}

void SetString(const char* name, const std::string& value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0, kSettingsAccess, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>(value.size() + 1));
  RegCloseKey(key);
}

void SetDword(const char* name, DWORD value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0, kSettingsAccess, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(key);
}

void DeleteValue(const char* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, kSettingsAccess, &key) != ERROR_SUCCESS) return;
  RegDeleteValueA(key, name);
  RegCloseKey(key);
}

using Program = ui_driver::TestProgram;

// The installed suite in a scratch folder: qxmemcheck.exe, the host and the
// engine, the stand-in main program and the sample pest's database in app\;
// copies of the sample pest in pests\. The settings point both folder
// values at app\.
class MemCheckEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = scratch_.Child("app");
    pests_ = scratch_.Child("pests");
    std::filesystem::create_directories(app_);
    std::filesystem::create_directories(pests_);
    const std::string bin = BinFolder();
    for (const char* name :
         {"qxmemcheck.exe", "qxserver.dll", "qxengine.dll", "QuellixCl.exe", "tapwatch.exe", "BMStrStr.dll",
          "linkwatch.exe"}) {
      std::filesystem::copy_file(bin + "\\" + name, app_ + "\\" + name);
    }
    pest_path_ = pests_ + "\\" + standins::kSamplePestFile;
    std::filesystem::copy_file(bin + "\\" + standins::kSamplePestFile, pest_path_);
    std::string error;
    ASSERT_TRUE(standins::WriteSamplePestDatabase(pest_path_, app_, &error)) << error;
    SetString("QXLocation", app_);
    SetString("QXCLLocation", app_);
    for (const char* name : {"QXFSCLCommandLine", "QuellixClExitCode", kLinkwatchExitCode,
                             desktop::kMemScannerOptionsValue}) {
      DeleteValue(name);
    }
  }

  void TearDown() override {
    for (const char* name : {"QXLocation", "QXCLLocation", kLinkwatchExitCode,
                             desktop::kMemScannerOptionsValue}) {
      DeleteValue(name);
    }
  }

  bool StartScanner(Program* scanner, const std::string& arguments) {
    return scanner->Start(app_ + "\\qxmemcheck.exe", arguments, app_);
  }
  bool StartPest(Program* pest) { return pest->Start(pest_path_, "", pests_); }

  HWND WaitForTrayWindow() {
    HWND window = nullptr;
    WaitFor([&] { return (window = FindWindowA(kTrayWindowClass, nullptr)) != nullptr; });
    return window;
  }
  // Sends a message and waits until the window has handled it.
  static void Send(HWND window, UINT message, WPARAM wparam) {
    DWORD_PTR ignored = 0;
    EXPECT_NE(SendMessageTimeoutA(window, message, wparam, 0, SMTO_NORMAL, kHangGuardMs, &ignored), 0) << message;
  }

  // A companion stand-in's command line as the scanner starts it from the
  // "QXLocation" folder.
  std::string CompanionCall(const char* program, bool quick) const {
    return "\"" + ShortPath(app_) + "\\" + program + "\" " + (quick ? "/QUICKCHECK" : "");
  }
  // Waits for the scanner's quick-check question and checks its text.
  HWND WaitForQuestion(const Program& scanner, const char* text) {
    ui::MessageBoxInfo box;
    if (!ui::WaitForMessageBox(kScannerCaption, scanner.id(), &box, kHangGuardMs)) return nullptr;
    EXPECT_EQ(box.text, text);
    EXPECT_EQ(box.buttons, (std::vector<int>{IDYES, IDNO}));
    return box.hwnd;
  }

  // Creates the exit signal and expects the scanner to end with code 0. The
  // signal is removed again: a scanner started later would notice one that
  // is already there only at the next change of a name in its folder.
  void EndWithExitSignal(const Program& scanner) {
    const std::string signal = app_ + "\\" + kExitSignalFile;
    std::ofstream(signal).put('x');
    EXPECT_EQ(scanner.WaitExit(), 0);
    std::filesystem::remove(signal);
  }

  std::vector<std::string> MainProgramCalls() const { return LogLines(kMainProgramLog); }
  // The command lines a recording stand-in in app\ logged, one per run.
  std::vector<std::string> LogLines(const char* log) const {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(app_ + "\\" + log));
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) lines.push_back(line);
    }
    return lines;
  }
  bool WaitForMainProgramCalls(size_t count) {
    return WaitFor([&] { return MainProgramCalls().size() >= count; });
  }

  // The command line the scanner must hand to the main program.
  std::string ExpectedCall(const std::string& actions) const { return ExpectedCallFor(pest_path_, actions); }
  std::string ExpectedCallFor(const std::string& pest, const std::string& actions) const {
    return ShortPath(app_) + "\\QuellixCl.exe \"" + pest + "\" /NoSound /NoLogAfter /NoPause" + actions +
           " /Pest=\"" + standins::kSamplePestName + "\"";
  }
  // The pest path of a logged call (between its first pair of quotes after
  // the program).
  static std::string PestPathOf(const std::string& call) {
    const size_t open = call.find('"');
    const size_t close = open == std::string::npos ? open : call.find('"', open + 1);
    return close == std::string::npos ? std::string() : call.substr(open + 1, close - open - 1);
  }

  HWND WaitForAlert(const Program& scanner) {
    ui::WindowQuery query;
    query.class_name = "#32770";
    query.caption = kAlertCaption;
    query.process_id = scanner.id();
    return ui::WaitForTopWindow(query, kHangGuardMs);
  }

  // Opens the icon's menu as a right click does and types key into it (a
  // mnemonic, or Escape); returns when the menu has closed.
  void ChooseFromTrayMenu(const Program& scanner, HWND window, WPARAM key) {
    ASSERT_TRUE(PostMessageA(window, kIconCallbackMessage, 1, WM_RBUTTONUP));
    ui::WindowQuery menu_query;
    menu_query.class_name = "#32768";
    menu_query.process_id = scanner.id();
    HWND menu = ui::WaitForTopWindow(menu_query, kHangGuardMs);
    ASSERT_NE(menu, nullptr);
    if (key == VK_ESCAPE) {
      PostMessageA(menu, WM_KEYDOWN, VK_ESCAPE, 0);
    } else {
      PostMessageA(menu, WM_CHAR, key, 0);
    }
    EXPECT_TRUE(ui::WaitUntilGone(menu));
  }

  std::string ScreenshotPath(const std::string& name) const { return BinFolder() + "\\" + name; }

  port::ScratchFolder scratch_{"memcheck-e2e"};
  std::string app_;
  std::string pests_;
  std::string pest_path_;
};

std::string JsonEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

TEST_F(MemCheckEndToEnd, AutomaticDeleteEndsThePestDeletesItsFileAndHandsItToTheMainProgram) {
  Program pest;
  ASSERT_TRUE(StartPest(&pest));
  Program scanner;
  ASSERT_TRUE(StartScanner(&scanner, "/Auto /Delete"));

  EXPECT_GE(pest.WaitExit(), 0) << "the pest's process was not ended";
  EXPECT_TRUE(WaitFor([&] { return !std::filesystem::exists(pest_path_); })) << "the pest's file was not deleted";
  ASSERT_TRUE(WaitForMainProgramCalls(1));
  EXPECT_EQ(MainProgramCalls()[0], ExpectedCall(" /Delete"));

  EndWithExitSignal(scanner);
}

// "/Auto /Delete" acts on the pest's true path whatever its name and
// length: the process ends, exactly its file goes, and the main program is
// handed that path. Bystanders with near names (copies of the pest, not
// running) stay, and so does a decoy at the path cut to 255 characters.
TEST_F(MemCheckEndToEnd, AutomaticDeleteActsOnTheTruePathWhateverItsNameOrLength) {
  const std::string cjk = "\xE6\x97\xA5\xE6\x9C\xAC";  // two CJK characters
  const std::string cafe = pests_ + "\\caf\xC3\xA9";
  // A folder that makes "<folder>\samplepest.exe" 258 characters long.
  const std::string near_max = pests_ + "\\" + std::string(258 - pests_.size() - 1 - 15, 'm');
  std::string deep = pests_;
  while (deep.size() < 290) deep += "\\" + std::string(40, 'd');
  struct Case {
    const char* what;
    std::string pest;                     // where the running pest lies
    std::vector<std::string> bystanders;  // copies of the pest that do not run
    bool by_short_form;                   // started (and so listed) by its short form
    std::string decoy;                    // bytes of a file at the pest's path cut to 255 characters
  };
  const Case kCases[] = {
      {"CJK name", pests_ + "\\" + cjk + "\\" + cjk + " pest.exe",
       {pests_ + "\\" + cjk + "\\__ pest.exe", pests_ + "\\" + cjk + "\\" + cjk + " pest.ex_"}, false, ""},
      {"accent and euro sign", cafe + "\\pest\xE2\x82\xAC.exe",
       {cafe + "\\pestE.exe", cafe + "\\pest_.exe", cafe + "\\pest.exe"}, false, ""},
      {"258 characters, empty file at the cut path", near_max + "\\samplepest.exe", {}, false, std::string()},
      {"258 characters, other bytes at the cut path", near_max + "\\samplepest.exe", {}, false, "decoy bytes"},
      {"about 300 characters", deep + "\\samplepest.exe", {deep + "\\samplepest.ex_"}, true, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(app_ + "\\" + kMainProgramLog);
    ASSERT_TRUE(MakeFolders(c.pest.substr(0, c.pest.rfind('\\'))));
    ASSERT_TRUE(CopyTo(pest_path_, c.pest));
    for (const std::string& bystander : c.bystanders) ASSERT_TRUE(CopyTo(pest_path_, bystander)) << bystander;
    const bool has_decoy = c.pest.size() > 255;
    const std::string cut = c.pest.substr(0, 255);
    if (has_decoy) {
      ASSERT_TRUE(WriteBytes(cut, c.decoy));
    }
    // Not every system starts a program by a path beyond MAX_PATH; wine
    // does by the short form in its "\\?\" spelling.
    const std::string started = c.by_short_form ? "\\\\?\\" + ShortForm(c.pest) : c.pest;
    // The notification's 8-bit path: the ANSI form when it fits 255
    // characters, else the short form (both shown by qxmemctl as UTF-8).
    std::string ansi;
    std::string notified = port::Utf8ToAnsi(c.pest, &ansi) && ansi.size() <= 255 ? c.pest : ShortForm(c.pest);

    Program pest;
    ASSERT_TRUE(pest.Start(started, "", pests_)) << started;
    Program scanner;
    ASSERT_TRUE(StartScanner(&scanner, "/Auto /Delete"));
    EXPECT_GE(pest.WaitExit(), 0) << "the pest's process was not ended";
    EXPECT_TRUE(WaitFor([&] { return !Exists(c.pest); })) << "the pest's file was not deleted";
    ASSERT_TRUE(WaitForMainProgramCalls(1));
    const std::string call = MainProgramCalls()[0];
    if (c.by_short_form) {
      // Listed by the form it was started by: the main program gets a path
      // that named the pest's file (gone now, so its folder is compared).
      const std::string handed = PestPathOf(call);
      EXPECT_TRUE(SamePath(LongForm(handed.substr(0, handed.rfind('\\'))), deep)) << call;
      EXPECT_EQ(call, ExpectedCallFor(handed, " /Delete"));
    } else {
      EXPECT_EQ(call, ExpectedCallFor(c.pest, " /Delete"));
    }
    if (c.by_short_form) notified = PestPathOf(call);
    const memctl::ProgramRun detection =
        memctl::RunQxmemctl(BinFolder() + "\\qxmemctl.exe", "next-detection --json");
    EXPECT_NE(detection.output.find("\"path\":\"" + JsonEscaped(notified) + "\""), std::string::npos)
        << notified << "\n" << detection.output;
    for (const std::string& bystander : c.bystanders) EXPECT_TRUE(Exists(bystander)) << bystander;
    if (has_decoy) {
      EXPECT_TRUE(Exists(cut)) << "the decoy at the cut path was deleted";
    }
    EndWithExitSignal(scanner);
  }
}

// An exclusion written by any ANSI writer (excluded.dat is ANSI text) is
// honoured for a path with an accent: that pest runs on and is not handed
// on, while a copy at a path that is not excluded is acted on (so the
// scanner was watching all along).
TEST_F(MemCheckEndToEnd, AnAnsiExclusionIsHonoured) {
  const std::string folder = pests_ + "\\caf\xC3\xA9";
  const std::string excluded_pest = folder + "\\caf\xC3\xA9.exe";
  const std::string other_pest = folder + "\\cafe.exe";
  ASSERT_TRUE(MakeFolders(folder));
  ASSERT_TRUE(CopyTo(pest_path_, excluded_pest));
  ASSERT_TRUE(CopyTo(pest_path_, other_pest));
  ASSERT_TRUE(WriteBytes(app_ + "\\excluded.dat", AnsiOf(excluded_pest) + "\r\n"));
  Program excluded;
  ASSERT_TRUE(excluded.Start(excluded_pest, "", pests_));
  Program scanner;
  ASSERT_TRUE(StartScanner(&scanner, "/Auto /Delete"));
  Program other;
  ASSERT_TRUE(other.Start(other_pest, "", pests_));
  EXPECT_GE(other.WaitExit(), 0);
  ASSERT_TRUE(WaitForMainProgramCalls(1));
  EXPECT_EQ(MainProgramCalls()[0], ExpectedCallFor(other_pest, " /Delete"));
  Sleep(kQuietPassesMs);
  EXPECT_TRUE(excluded.Running());
  EXPECT_TRUE(Exists(excluded_pest));
  EXPECT_EQ(MainProgramCalls().size(), 1u);
  EndWithExitSignal(scanner);
}

// "&Ignore Forever" stores a form of the path that the list can hold and
// that names the pest's file: the ANSI form (or the short form the engine
// keeps entries in) for an accented path, the short form for a CJK one. A
// second copy from the same file is not asked about.
TEST_F(MemCheckEndToEnd, IgnoreForeverStoresAnAnsiFormOfAnyPath) {
  const std::string cjk = "\xE6\x97\xA5\xE6\x9C\xAC";
  struct Case {
    const char* what;
    std::string pest;
  };
  const Case kCases[] = {
      {"CJK path", pests_ + "\\" + cjk + "\\" + cjk + ".exe"},
      {"accented path", pests_ + "\\caf\xC3\xA9\\caf\xC3\xA9.exe"},
  };
  Program scanner;
  ASSERT_TRUE(StartScanner(&scanner, ""));
  size_t calls = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(MakeFolders(c.pest.substr(0, c.pest.rfind('\\'))));
    ASSERT_TRUE(CopyTo(pest_path_, c.pest));
    Program first;
    ASSERT_TRUE(first.Start(c.pest, "", pests_));
    HWND alert = WaitForAlert(scanner);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(ui::ControlText(alert, IDC_QX_ALERT_FILE), c.pest) << "the path as shown";
    ASSERT_TRUE(ui::PressButton(alert, IDC_QX_ALERT_IGNORE_FOREVER));
    ASSERT_TRUE(WaitForMainProgramCalls(++calls));
    EXPECT_EQ(MainProgramCalls()[calls - 1], ExpectedCallFor(c.pest, " /Ignore"));

    // The stored entry is 8-bit and names this file: the path's ANSI form
    // or its short form, never a text with substitutes.
    const std::string excluded = ReadFile(app_ + "\\excluded.dat");
    std::string ansi;
    const bool has_ansi = port::Utf8ToAnsi(c.pest, &ansi);
    const std::string short_form = ShortForm(c.pest);
    EXPECT_TRUE((has_ansi && excluded.find(ansi) != std::string::npos) ||
                excluded.find(short_form) != std::string::npos)
        << excluded;
    EXPECT_EQ(excluded.find('?'), std::string::npos) << excluded;

    Program second;
    ASSERT_TRUE(second.Start(c.pest, "", pests_));
    ui::WindowQuery again;
    again.caption = kAlertCaption;
    again.process_id = scanner.id();
    EXPECT_EQ(ui::WaitForTopWindow(again, kQuietPassesMs), nullptr);
    EXPECT_EQ(MainProgramCalls().size(), calls);
    EXPECT_TRUE(first.Running() && second.Running());
  }
  EndWithExitSignal(scanner);
}

TEST_F(MemCheckEndToEnd, TheAlertDialogAsksAndEachAnswerActs) {
  Program scanner;
  ASSERT_TRUE(StartScanner(&scanner, ""));
  Program first;
  ASSERT_TRUE(StartPest(&first));
  HWND alert = WaitForAlert(scanner);
  ASSERT_NE(alert, nullptr);

  // The five fields: process, file, PVT (signed), pest, and the box clear.
  FileChecksums checksums;
  ASSERT_TRUE(ComputeFileChecksums(pest_path_, &checksums));
  EXPECT_EQ(ui::ControlText(alert, IDC_QX_ALERT_PROCESS), standins::kSamplePestFile);
  EXPECT_EQ(ui::ControlText(alert, IDC_QX_ALERT_FILE), pest_path_);
  EXPECT_EQ(ui::ControlText(alert, IDC_QX_ALERT_PVT), std::to_string(static_cast<int32_t>(checksums.identity)));
  EXPECT_EQ(ui::ControlText(alert, IDC_QX_ALERT_PEST), standins::kSamplePestName);
  HWND delete_box = ui::FindControl(alert, IDC_QX_ALERT_DELETE_FILE);
  EXPECT_EQ(ui::CheckState(delete_box), BST_UNCHECKED);

  // "&Show Pest Info": the formatted description, in a dialog owned by the alert.
  ASSERT_TRUE(ui::PressButton(alert, IDC_QX_ALERT_SHOW_INFO));
  ui::WindowQuery info_query;
  info_query.caption = kInfoCaption;
  info_query.process_id = scanner.id();
  HWND info = ui::WaitForTopWindow(info_query, kHangGuardMs);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(GetWindow(info, GW_OWNER), alert);
  HWND rich = ui::WaitForControl(info, IDC_QX_PEST_INFO_TEXT);
  std::string text;
  ASSERT_TRUE(ui::ReadRichText(rich, &text));
  EXPECT_EQ(text.rfind("Pest Found: Trojan.SamplePest\nCategory: Trojan\nDescription: Waits in memory", 0), 0u)
      << text;
  EXPECT_NE(text.find("\nAuthor: Quellix tests\nRelease Date: 2026-12-13"), std::string::npos) << text;

  // The format of the first occurrence of part, expected the same over it.
  auto format_of = [&](const std::string& part, ui::CharFormat* format, bool uniform = true) {
    const size_t at = text.find(part);
    ASSERT_NE(at, std::string::npos) << part;
    ASSERT_TRUE(ui::ReadCharFormat(rich, static_cast<int32_t>(at), static_cast<int32_t>(at + part.size()), format));
    if (!uniform) return;
    EXPECT_TRUE(format->uniform_face && format->uniform_color && format->uniform_bold && format->uniform_italic)
        << part;
    EXPECT_EQ(format->face_name, "Verdana") << part;
  };
  for (const char* label : {"Pest Found:", "Category:", "Description:", "Path:", "More Info:", "Author:",
                            "Release Date:"}) {
    ui::CharFormat format;
    format_of(label, &format);
    EXPECT_EQ(format.color, RGB(128, 0, 0)) << label;
    EXPECT_TRUE(format.italic) << label;
    EXPECT_FALSE(format.bold) << label;
  }
  // From after "Pest Found:" up to "Path:": bold red.
  ui::CharFormat highlight;
  for (const char* part : {" Trojan.SamplePest", " Waits in memory and does nothing else. "}) {
    format_of(part, &highlight);
    EXPECT_EQ(highlight.color, RGB(255, 0, 0)) << part;
    EXPECT_TRUE(highlight.bold) << part;
    EXPECT_FALSE(highlight.italic) << part;
  }
  ui::CharFormat plain;
  format_of("Quellix tests", &plain);
  EXPECT_EQ(plain.color, RGB(0, 0, 128));
  EXPECT_FALSE(plain.bold || plain.italic);

  std::string error;
  EXPECT_TRUE(ui::SaveWindowPng(info, ScreenshotPath("pest_info_dialog.png"), &error)) << error;
  ASSERT_TRUE(ui::PressButton(info, IDOK));
  ASSERT_TRUE(ui::WaitUntilGone(info));
  EXPECT_TRUE(IsWindow(alert)) << "the alert stays open after the information";
  EXPECT_TRUE(ui::SaveWindowPng(alert, ScreenshotPath("alert_dialog.png"), &error)) << error;

  // "&No" while the box is checked is refused, and so is Escape; the dialog
  // stays.
  ASSERT_TRUE(ui::SetCheck(delete_box, true));
  for (bool escape : {false, true}) {
    ASSERT_TRUE(escape ? ui::PressKey(alert, VK_ESCAPE) : ui::PressButton(alert, IDCANCEL));
    ui::MessageBoxInfo box;
    ASSERT_TRUE(ui::WaitForMessageBox(kScannerCaption, scanner.id(), &box, kHangGuardMs)) << escape;
    EXPECT_EQ(box.text, "You can't delete the process's file without terminating the process.");
    EXPECT_EQ(GetWindow(box.hwnd, GW_OWNER), alert);
    ASSERT_TRUE(ui::AnswerMessageBox(box.hwnd, IDOK));
    EXPECT_TRUE(IsWindow(alert));
  }
  ASSERT_TRUE(ui::SetCheck(delete_box, false));

  // "&Yes": the pest ends, its file stays, the main program is told.
  ASSERT_TRUE(ui::PressButton(alert, IDOK));
  EXPECT_GE(first.WaitExit(), 0);
  ASSERT_TRUE(WaitForMainProgramCalls(1));
  EXPECT_EQ(MainProgramCalls()[0], ExpectedCall(""));
  EXPECT_TRUE(std::filesystem::exists(pest_path_));

  // "&No": the pest runs on; the main program is told to ignore it.
  Program second;
  ASSERT_TRUE(StartPest(&second));
  alert = WaitForAlert(scanner);
  ASSERT_NE(alert, nullptr);
  ASSERT_TRUE(ui::PressButton(alert, IDCANCEL));
  ASSERT_TRUE(WaitForMainProgramCalls(2));
  EXPECT_EQ(MainProgramCalls()[1], ExpectedCall(" /Ignore"));
  EXPECT_TRUE(second.Running());

  // "&Ignore Forever": the file goes on the exclusion list, and neither
  // this pest nor a new copy from the same file is asked about again.
  Program third;
  ASSERT_TRUE(StartPest(&third));
  alert = WaitForAlert(scanner);
  ASSERT_NE(alert, nullptr);
  ASSERT_TRUE(ui::PressButton(alert, IDC_QX_ALERT_IGNORE_FOREVER));
  ASSERT_TRUE(WaitForMainProgramCalls(3));
  EXPECT_EQ(MainProgramCalls()[2], ExpectedCall(" /Ignore"));
  const std::string excluded = ReadFile(app_ + "\\excluded.dat");
  EXPECT_NE(excluded.find(ShortPath(pest_path_)), std::string::npos) << excluded;

  Program fourth;
  ASSERT_TRUE(StartPest(&fourth));
  ui::WindowQuery again;
  again.caption = kAlertCaption;
  again.process_id = scanner.id();
  EXPECT_EQ(ui::WaitForTopWindow(again, kQuietPassesMs), nullptr);
  EXPECT_EQ(MainProgramCalls().size(), 3u);
  EXPECT_TRUE(second.Running() && third.Running() && fourth.Running());

  // "E&xit" from the icon's menu ends the program.
  ChooseFromTrayMenu(scanner, FindWindowA(kTrayWindowClass, nullptr), 'x');
  EXPECT_EQ(scanner.WaitExit(), 0);
}

TEST_F(MemCheckEndToEnd, ControlMessagesSecondInstanceAndTerminate) {
  Program scanner;
  ASSERT_TRUE(StartScanner(&scanner, ""));
  HWND window = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (window = FindWindowA(kTrayWindowClass, nullptr)) != nullptr; }));
  auto query = [&] {
    DWORD_PTR result = 99;
    SendMessageTimeoutA(window, kQueryActiveMessage, 0, 0, SMTO_NORMAL, ui::kSendTimeoutMs, &result);
    return result;
  };
  EXPECT_EQ(query(), 1u);
  DWORD_PTR ignored = 0;
  SendMessageTimeoutA(window, kStopMessage, 0, 0, SMTO_NORMAL, ui::kSendTimeoutMs, &ignored);
  EXPECT_EQ(query(), 0u);
  SendMessageTimeoutA(window, kStartMessage, 0, 0, SMTO_NORMAL, ui::kSendTimeoutMs, &ignored);
  EXPECT_EQ(query(), 1u);
  // The icon's menu (right button): choosing an item sets the flag. (Which
  // item is greyed cannot be read from here under wine: its menus live in
  // the owning process, so GetMenuState fails across processes.)
  struct MenuCase {
    WPARAM key;  // typed into the open menu: a mnemonic, or Escape
    DWORD_PTR active_after;
  } menu_cases[] = {{VK_ESCAPE, 1}, {'t', 0}, {'s', 1}};
  for (const MenuCase& c : menu_cases) {
    ChooseFromTrayMenu(scanner, window, c.key);
    EXPECT_TRUE(WaitFor([&] { return query() == c.active_after; })) << static_cast<char>(c.key);
  }

  DWORD_PTR agrees = 0;
  SendMessageTimeoutA(window, WM_QUERYENDSESSION, 0, 0, SMTO_NORMAL, ui::kSendTimeoutMs, &agrees);
  EXPECT_EQ(agrees, 1u);

  // A second start writes its options for the running instance and leaves.
  Program second;
  ASSERT_TRUE(StartScanner(&second, "/auto /Quarantine --extra"));
  EXPECT_EQ(second.WaitExit(), 0);
  desktop::MemScannerOptions options;
  ASSERT_TRUE(desktop::ReadMemScannerOptions(&options));
  EXPECT_EQ(options.interactive, 0);
  EXPECT_EQ(options.automatic, 1);
  EXPECT_EQ(options.quarantine, 1);
  EXPECT_EQ(options.remove, 0);
  EXPECT_STREQ(options.extra_arguments, "--extra ");
  EXPECT_TRUE(scanner.Running());

  // Mutually exclusive options are warned about, then "/Terminate" ends the
  // running instance without writing the settings.
  Program terminator;
  ASSERT_TRUE(StartScanner(&terminator, "/Delete /Ignore /Terminate"));
  ui::MessageBoxInfo box;
  ASSERT_TRUE(ui::WaitForMessageBox("QXMemCheck", terminator.id(), &box, kHangGuardMs));
  EXPECT_EQ(box.text, "Mutually exclusive command line options present.");
  ASSERT_TRUE(ui::AnswerMessageBox(box.hwnd, IDOK));
  EXPECT_EQ(terminator.WaitExit(), 0);
  EXPECT_EQ(scanner.WaitExit(), 0);
  ASSERT_TRUE(desktop::ReadMemScannerOptions(&options));
  EXPECT_EQ(options.automatic, 1);
  EXPECT_EQ(options.remove, 0);
  EXPECT_EQ(options.ignore, 0);
}

TEST_F(MemCheckEndToEnd, ALongPestNameIsCutInTheAlertAndWholeForTheMainProgram) {
  // A signature for the sample pest whose name is longer than the alert's
  // 63 characters. The cut name is not the pest's name, so the information
  // dialog has nothing to show.
  const std::string name = std::string("Trojan.SamplePest.") + std::string(60, 'L');
  FileChecksums checksums;
  ASSERT_TRUE(ComputeFileChecksums(pest_path_, &checksums));
  SignatureRecord signature;
  signature.pest_id = 7;
  signature.pvt = checksums.identity;
  signature.name = name;
  const std::vector<uint8_t> file = dat::BuildSignatureFile({signature});
  std::ofstream(app_ + "\\QXFILE.DAT", std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));

  Program scanner;
  ASSERT_TRUE(StartScanner(&scanner, ""));
  Program pest;
  ASSERT_TRUE(StartPest(&pest));
  HWND alert = WaitForAlert(scanner);
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(ui::ControlText(alert, IDC_QX_ALERT_PEST), name.substr(0, 63));

  ASSERT_TRUE(ui::PressButton(alert, IDC_QX_ALERT_SHOW_INFO));
  ui::MessageBoxInfo box;
  ASSERT_TRUE(ui::WaitForMessageBox("Quellix", scanner.id(), &box, kHangGuardMs));
  EXPECT_EQ(box.text, "Error retrieving pest information.");
  ASSERT_TRUE(ui::AnswerMessageBox(box.hwnd, IDOK));
  ui::WindowQuery info_query;
  info_query.caption = kInfoCaption;
  info_query.process_id = scanner.id();
  info_query.visible_only = false;
  EXPECT_TRUE(WaitFor([&] { return ui::FindTopWindow(info_query) == nullptr; }));
  EXPECT_TRUE(IsWindow(alert));

  ASSERT_TRUE(ui::PressButton(alert, IDOK));
  ASSERT_TRUE(WaitForMainProgramCalls(1));
  EXPECT_NE(MainProgramCalls()[0].find(" /Pest=\"" + name + "\""), std::string::npos) << MainProgramCalls()[0];
  EXPECT_GE(pest.WaitExit(), 0);
  EndWithExitSignal(scanner);
}

TEST_F(MemCheckEndToEnd, WithoutTheSignatureFileItSaysSoAndRunsUntilTheSessionEnds) {
  std::filesystem::remove(app_ + "\\QXFILE.DAT");
  Program scanner;
  ASSERT_TRUE(StartScanner(&scanner, ""));
  ui::MessageBoxInfo box;
  ASSERT_TRUE(ui::WaitForMessageBox(kScannerCaption, scanner.id(), &box, kHangGuardMs));
  EXPECT_EQ(box.text, "Error: qxfile.dat cannot be found.");
  ASSERT_TRUE(ui::AnswerMessageBox(box.hwnd, IDOK));
  HWND window = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (window = FindWindowA(kTrayWindowClass, nullptr)) != nullptr; }));
  EXPECT_TRUE(scanner.Running());

  // The end of the session ends it at once.
  PostMessageA(window, WM_ENDSESSION, FALSE, 0);
  EXPECT_EQ(scanner.WaitExit(), 0);
}

// --- quick checks ------------------------------------------------------------

// Counts the runs of the keylogger detector while it lives: every run shows
// the detector's wait window for about 2 s, which a thread looking every
// 25 ms cannot miss. (The real detector keeps no record of its starts.)
class DetectorRuns {
 public:
  DetectorRuns() : thread_([this] { Watch(); }) {}
  ~DetectorRuns() {
    stop_ = true;
    thread_.join();
  }
  DetectorRuns(const DetectorRuns&) = delete;
  DetectorRuns& operator=(const DetectorRuns&) = delete;
  size_t count() const { return count_; }

 private:
  void Watch() {
    HWND last = nullptr;
    while (!stop_) {
      HWND now = FindWindowA(kDetectorWaitClass, nullptr);
      if (now != nullptr && now != last) ++count_;
      last = now;
      Sleep(ui::kPollMs);
    }
  }
  std::atomic<bool> stop_{false};
  std::atomic<size_t> count_{0};
  std::thread thread_;  // last: starts once the counters exist
};

// Leaves no detector window open behind a failed test (a detector that
// still runs would answer the next one's start with 0 at once).
struct CloseDetectorWindows {
  ~CloseDetectorWindows() {
    ui::WindowQuery query;
    query.class_name = "#32770";
    query.caption = kDetectorCaption;
    query.visible_only = false;
    for (HWND window; (window = ui::FindTopWindow(query)) != nullptr;) {
      ui::PressButton(window, IDCANCEL);
      if (!ui::WaitUntilGone(window)) break;
    }
  }
};

TEST_F(MemCheckEndToEnd, WithTWTheKeyloggerCheckRunsAtStartAndNoSuppressesItUntilRestart) {
  // A running keyboard monitor: the detector's quick check ends with 1.
  standins::SampleKeyboardMonitor monitor;
  std::string error;
  ASSERT_TRUE(monitor.Start(BinFolder(), scratch_.Child("monitor"), 1, &error)) << error;
  CloseDetectorWindows close_detector;
  DetectorRuns runs;
  {
    Program scanner;
    ASSERT_TRUE(StartScanner(&scanner, "/TW"));
    HWND question = WaitForQuestion(scanner, kKeyloggerQuestion);
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(runs.count(), 1u);
    ASSERT_TRUE(ui::AnswerMessageBox(question, IDNO));

    // A new program and the 30-minute timer: suppressed, no check.
    HWND window = WaitForTrayWindow();
    ASSERT_NE(window, nullptr);
    Send(window, kStopMessage, 0);  // the new program is the sample pest: not to be caught here
    Program pest;
    ASSERT_TRUE(StartPest(&pest));
    Send(window, WM_TIMER, kQuickCheckTimerId);
    EXPECT_EQ(runs.count(), 1u);
    EndWithExitSignal(scanner);
  }

  // A restart asks again; Yes opens the detector in its full window (not
  // the quick mode, which ends by itself).
  Program scanner;
  ASSERT_TRUE(StartScanner(&scanner, "/TW"));
  HWND question = WaitForQuestion(scanner, kKeyloggerQuestion);
  ASSERT_NE(question, nullptr);
  EXPECT_EQ(runs.count(), 2u);
  ASSERT_TRUE(ui::AnswerMessageBox(question, IDYES));
  ui::WindowQuery detector_query;
  detector_query.class_name = "#32770";
  detector_query.caption = kDetectorCaption;
  HWND detector = ui::WaitForTopWindow(detector_query, kHangGuardMs);
  ASSERT_NE(detector, nullptr);
  RECT rect{};
  ASSERT_TRUE(GetWindowRect(detector, &rect));
  EXPECT_GT(rect.right - rect.left, 100) << "the full window";
  EXPECT_EQ(runs.count(), 3u);
  ASSERT_TRUE(ui::PressButton(detector, IDOK));
  EXPECT_TRUE(ui::WaitUntilGone(detector));
  EndWithExitSignal(scanner);
}

TEST_F(MemCheckEndToEnd, TimerFromOutsideRunsTheLinkWatchPromptOnceWhenNothingNewStarted) {
  SetDword(kLinkwatchExitCode, 1);
  CloseDetectorWindows close_detector;
  DetectorRuns runs;
  Program scanner;
  ASSERT_TRUE(StartScanner(&scanner, ""));
  HWND window = WaitForTrayWindow();
  ASSERT_NE(window, nullptr);
  Send(window, kStopMessage, 0);

  // Programs that other tests start meanwhile count as new and put the
  // prompt off to a later 37009; each try posts one more (once the prompt
  // has run, later ones do nothing).
  HWND question = nullptr;
  for (int tries = 0; question == nullptr && tries < 5; ++tries) {
    ASSERT_TRUE(PostMessageA(window, WM_TIMER, kLinkWatchTimerId, 0));
    ui::MessageBoxInfo box;
    if (ui::WaitForMessageBox(kScannerCaption, scanner.id(), &box, kQuietPassesMs)) question = box.hwnd;
  }
  ASSERT_NE(question, nullptr);
  ui::MessageBoxInfo box;
  ASSERT_TRUE(ui::ReadMessageBox(question, &box));
  EXPECT_EQ(box.text, kLinkWatchQuestion);
  ASSERT_TRUE(ui::AnswerMessageBox(question, IDYES));
  const std::vector<std::string> both = {CompanionCall("linkwatch.exe", true), CompanionCall("linkwatch.exe", false)};
  EXPECT_TRUE(WaitFor([&] { return LogLines(kLinkwatchLog).size() >= 2; }));
  EXPECT_EQ(LogLines(kLinkwatchLog), both);

  // Tried once per run; and without "/TW" a new program starts no keylogger
  // check.
  Send(window, WM_TIMER, kLinkWatchTimerId);
  Program pest;
  ASSERT_TRUE(StartPest(&pest));
  Send(window, WM_TIMER, kQuickCheckTimerId);
  EXPECT_EQ(LogLines(kLinkwatchLog), both);
  EXPECT_EQ(runs.count(), 0u);
  EndWithExitSignal(scanner);
}

// --- the notification pipe and the startup references ---------------------------

// A value of the real registry as it was before the test, put back after.
class SavedRegistryValue {
 public:
  SavedRegistryValue(port::RegistryRoot root, std::string key, std::string name)
      : root_(root), key_(std::move(key)), name_(std::move(name)) {
    existed_ = port::ReadRegistryString(root_, key_, name_, 65536, &data_, &type_) == port::RegistryRead::kOk;
  }
  ~SavedRegistryValue() {
    if (existed_) {
      port::WriteRegistryString(root_, key_, name_, data_, type_, true);
    } else {
      port::DeleteRegistryValue(root_, key_, name_);
    }
  }
  SavedRegistryValue(const SavedRegistryValue&) = delete;
  SavedRegistryValue& operator=(const SavedRegistryValue&) = delete;

 private:
  port::RegistryRoot root_;
  std::string key_;
  std::string name_;
  bool existed_ = false;
  std::string data_;
  port::RegistryType type_ = port::RegistryType::kString;
};

TEST_F(MemCheckEndToEnd, AutomaticDetectionReachesThePipeAndItsStartupReferencesAreGone) {
  const port::RegistryRoot user = port::RegistryRoot::kCurrentUser;
  const std::string run_key = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  const char run_value[] = "QxMemCheckE2E pest";
  SavedRegistryValue saved_run(user, run_key, run_value);
  SavedRegistryValue saved_startup(user, kUserShellFoldersKey, "Startup");
  const std::string startup = scratch_.Child("Startup");
  std::filesystem::create_directories(startup);
  ASSERT_TRUE(port::WriteRegistryString(user, kUserShellFoldersKey, "Startup", startup, port::RegistryType::kString,
                                        true));
  ASSERT_TRUE(port::WriteRegistryString(user, run_key, run_value, "\"" + pest_path_ + "\" /hidden",
                                        port::RegistryType::kString, true));
  ASSERT_TRUE(WriteShortcut(startup + "\\pest.lnk", pest_path_));
  ASSERT_TRUE(WriteShortcut(startup + "\\other.lnk", app_ + "\\QuellixCl.exe"));

  Program pest;
  ASSERT_TRUE(StartPest(&pest));
  Program scanner;
  ASSERT_TRUE(StartScanner(&scanner, "/Auto"));
  // The notification is queued and the references cleaned before the
  // process is ended.
  EXPECT_GE(pest.WaitExit(), 0) << "the pest's process was not ended";

  const std::string qxmemctl = BinFolder() + "\\qxmemctl.exe";
  const memctl::ProgramRun first = memctl::RunQxmemctl(qxmemctl, "next-detection --json");
  EXPECT_EQ(first.exit_code, 0) << first.output;
  for (const std::string& part :
       {std::string("{\"pending\":true,"), "\"pest\":\"" + std::string(standins::kSamplePestName) + "\"",
        "\"path\":\"" + JsonEscaped(pest_path_) + "\"", std::string("\"acted\":true,\"delete\":false,")}) {
    EXPECT_NE(first.output.find(part), std::string::npos) << part << "\n" << first.output;
  }
  const memctl::ProgramRun second = memctl::RunQxmemctl(qxmemctl, "next-detection --json");
  EXPECT_NE(second.output.find("{\"pending\":false}"), std::string::npos) << second.output;

  std::string ignored;
  EXPECT_EQ(port::ReadRegistryString(user, run_key, run_value, 65536, &ignored), port::RegistryRead::kNoValue);
  EXPECT_FALSE(std::filesystem::exists(startup + "\\pest.lnk"));
  EXPECT_TRUE(std::filesystem::exists(startup + "\\other.lnk"));
  EXPECT_TRUE(std::filesystem::exists(pest_path_)) << "no /Delete: the file stays";
  EndWithExitSignal(scanner);
}

}  // namespace
}  // namespace qx::memcheck
