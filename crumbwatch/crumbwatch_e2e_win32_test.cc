// crumbwatch end to end: the real program with unzip32.dll in a folder of
// its own, a spyware.dat written here, the cookie folder named in the
// user's settings; cookies dropped into it are removed or kept, the log
// read back, the ways to end it and the start-up failures checked, the
// message boxes read and dismissed through the UI test driver. Every wait
// polls with a time-out that only guards against a hang.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "common/port/scratch_folder.h"
#include "common/process/test_child_process.h"
#include "common/zip/zip_writer.h"
#include "crumbwatch/cookie_list.h"
#include "crumbwatch/crumbwatch_app_win32.h"
#include "crumbwatch/log_format.h"
#include "desktop/testing/test_program_win32.h"
#include "desktop/testing/ui_driver_win32.h"

namespace qx::crumbwatch {
namespace {

namespace ui = qx::ui_driver;

constexpr DWORD kHangGuardMs = 20000;
// How long a cookie that must stay is given to (wrongly) vanish: a few
// notified scans.
constexpr DWORD kSettleMs = 2500;
constexpr char kCookieList[] =
    "adtrack,an advertising network\n"
    "spyhost.example,a tracker\n";
constexpr char kKeepList[] = "site,why,keepme-marker\n";

using ui_driver::BinFolder;
using ui_driver::ReadFile;
using ui_driver::WriteFile;

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Creates a file with content and keeps it open with the given sharing, so
// that it is held from the moment it appears.
HANDLE CreateHeld(const std::string& path, const std::string& content, DWORD share) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return file;
  DWORD written = 0;
  ::WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
  return file;
}

bool WaitFor(const std::function<bool()>& condition, DWORD timeout_ms = kHangGuardMs) {
  const DWORD start = GetTickCount();
  while (!condition()) {
    if (GetTickCount() - start > timeout_ms) return false;
    Sleep(ui::kPollMs);
  }
  return true;
}

// A string value of HKEY_CURRENT_USER\key (or of the suite's settings key
// under HKEY_LOCAL_MACHINE, in the 32-bit view where it lives) set for the
// test's length and put back after.
class ScopedValue {
 public:
  ScopedValue(HKEY root, const char* key, const char* name)
      : root_(root), view_(root == HKEY_LOCAL_MACHINE ? KEY_WOW64_32KEY : 0), key_(key), name_(name) {
    HKEY handle = nullptr;
    if (RegOpenKeyExA(root_, key_.c_str(), 0, KEY_READ | view_, &handle) == ERROR_SUCCESS) {
      char buffer[4096] = {};
      DWORD size = sizeof buffer - 1;
      DWORD type = 0;
      had_ = RegQueryValueExA(handle, name_.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) ==
             ERROR_SUCCESS;
      if (had_) old_.assign(buffer, strnlen(buffer, sizeof buffer));
      RegCloseKey(handle);
    }
  }
  ~ScopedValue() {
    if (had_) {
      Set(old_);
    } else {
      Delete();
    }
  }
  void Set(const std::string& value) {
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExA(root_, key_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view_, nullptr, &handle, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(handle, name_.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
    RegCloseKey(handle);
  }
  void Delete() {
    HKEY handle = nullptr;
    if (RegOpenKeyExA(root_, key_.c_str(), 0, KEY_ALL_ACCESS | view_, &handle) != ERROR_SUCCESS) return;
    RegDeleteValueA(handle, name_.c_str());
    RegCloseKey(handle);
  }

 private:
  HKEY root_;
  REGSAM view_;
  std::string key_, name_, old_;
  bool had_ = false;
};

using Program = ui_driver::TestProgram;

// The program installed in "app" with unzip32.dll, the sound, a "logs"
// folder and (unless a test says otherwise) a spyware.dat written with the
// default password; the cookie folder "cookies" named in the user's
// settings; the archive password value removed for the test's length.
class CrumbwatchTest : public ::testing::Test {
 protected:
  CrumbwatchTest()
      : cookies_value_(HKEY_CURRENT_USER, kShellFoldersKey, kCookiesValue),
        password_value_(HKEY_LOCAL_MACHINE, "SOFTWARE\\Hollenby\\Quellix", kArchivePasswordValue) {}

  void SetUp() override {
    app_ = scratch_.Child("app");
    cookies_ = scratch_.Child("cookies");
    std::filesystem::create_directories(app_ + "\\logs");
    std::filesystem::create_directories(cookies_ + "\\sub");
    const std::string bin = BinFolder();
    for (const char* name : {"crumbwatch.exe", "unzip32.dll", "cookiecrunch.wav"}) {
      std::filesystem::copy_file(bin + "\\" + name, app_ + "\\" + name);
    }
    WriteArchive(kDefaultArchivePassword);
    cookies_value_.Set(cookies_);
    password_value_.Delete();
    char user[256] = {};
    DWORD length = sizeof user;
    log_path_ = LogFilePath(app_, GetUserNameA(user, &length) ? user : "", '\\');
  }

  void WriteArchive(const std::string& password) {
    ASSERT_TRUE(WriteZip(app_ + "\\spyware.dat",
                         {{"c", kCookieList, ZipWriteEntry::Method::kDeflated, password},
                          {"co", kKeepList, ZipWriteEntry::Method::kDeflated, password}}));
  }

  // Starts the program and waits until its start-up is complete (the hidden
  // window exists and the watch thread has made "CWEX13").
  void StartRunning(Program* program, const std::string& arguments = "") {
    ASSERT_TRUE(program->Start(app_ + "\\crumbwatch.exe", arguments, app_));
    ui::WindowQuery query;
    query.class_name = kWindowClass;
    query.process_id = program->id();
    query.visible_only = false;
    ASSERT_NE(ui::WaitForTopWindow(query, kHangGuardMs), nullptr);
    ASSERT_TRUE(WaitFor([] {
      HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, kStopEventName);
      if (event != nullptr) CloseHandle(event);
      return event != nullptr;
    }));
  }

  // Signals "CWEX13", which must end the program with 0.
  static void StopWithEvent(const Program& program) {
    HANDLE stop = OpenEventA(EVENT_MODIFY_STATE, FALSE, kStopEventName);
    ASSERT_NE(stop, nullptr);
    SetEvent(stop);
    CloseHandle(stop);
    long code = 1;
    ASSERT_TRUE(program.WaitExit(&code));
    EXPECT_EQ(code, 0);
  }

  // Starts the program expecting a start-up failure: the box with `text`
  // appears, is dismissed, and the program ends with -1.
  void ExpectStartFailure(const std::string& text) {
    Program program;
    ASSERT_TRUE(program.Start(app_ + "\\crumbwatch.exe", "", app_));
    ui::MessageBoxInfo box;
    ASSERT_TRUE(ui::WaitForMessageBox("Crumbwatch", program.id(), &box, kHangGuardMs));
    EXPECT_EQ(box.text, text);
    EXPECT_TRUE(ui::AnswerMessageBox(box.hwnd, IDOK));
    long code = 0;
    ASSERT_TRUE(program.WaitExit(&code));
    EXPECT_EQ(code, -1);
  }

  std::string Cookie(const std::string& name) const { return cookies_ + "\\" + name; }

  port::ScratchFolder scratch_{"crumbwatch"};
  ScopedValue cookies_value_;
  ScopedValue password_value_;
  std::string app_, cookies_, log_path_;
};

TEST_F(CrumbwatchTest, RemovesListedCookiesKeepsMarkedOnesAndLogsEachRemoval) {
  Program program;
  // A cookie already there at start goes in the first scan.
  WriteFile(Cookie("user@adtrack[1].txt"), "id\n123\n");
  StartRunning(&program);
  ASSERT_TRUE(WaitFor([&] { return !Exists(Cookie("user@adtrack[1].txt")); }));

  WriteFile(Cookie("user@WWW.SPYHOST.EXAMPLE[2].txt"), "x\n");   // host in upper case
  WriteFile(Cookie("spyhost.example-noat.txt"), "x\n");          // no "@": the name is searched
  WriteFile(Cookie("user@adtrack[3].txt"), "pref\nKEEPME-MARKER\n");  // kept by its marker
  WriteFile(Cookie("user@harmless.example[1].txt"), "x\n");
  WriteFile(Cookie("index.dat"), "x\n");
  WriteFile(Cookie("sub\\user@adtrack[1].txt"), "x\n");        // subfolders are not scanned

  EXPECT_TRUE(WaitFor([&] {
    return !Exists(Cookie("user@WWW.SPYHOST.EXAMPLE[2].txt")) && !Exists(Cookie("spyhost.example-noat.txt"));
  }));
  Sleep(kSettleMs);
  EXPECT_TRUE(Exists(Cookie("user@adtrack[3].txt")));
  EXPECT_TRUE(Exists(Cookie("user@harmless.example[1].txt")));
  EXPECT_TRUE(Exists(Cookie("index.dat")));
  EXPECT_TRUE(Exists(Cookie("sub\\user@adtrack[1].txt")));

  const std::string log = ReadFile(log_path_);
  for (const char* name : {"user@adtrack[1].txt", "user@www.spyhost.example[2].txt", "spyhost.example-noat.txt"}) {
    EXPECT_NE(log.find("~ [action:deleted ] found spyware cookie " + std::string(name) + "\r\n"), std::string::npos)
        << name << " in\n" << log;
  }
  EXPECT_EQ(log.find("[3]"), std::string::npos) << log;
  EXPECT_EQ(log.find("harmless"), std::string::npos) << log;
  EXPECT_FALSE(Exists(app_ + "\\qxcwexc.mx"));
  EXPECT_TRUE(Exists(app_ + "\\cookiecrunch.wav"));  // never renamed

  // A second instance ends at once with 1 and shows nothing.
  Program second;
  ASSERT_TRUE(second.Start(app_ + "\\crumbwatch.exe", "", app_));
  long code = 0;
  ASSERT_TRUE(second.WaitExit(&code));
  EXPECT_EQ(code, 1);  // a message box would have held it past the time-out

  // "CWEX13" ends it with 0.
  StopWithEvent(program);
}

// A cookie is never deleted unread: one held open by its writer with no
// sharing is left (and goes once released), one created empty and written a
// moment later keeps its marker. A cookie that cannot be deleted does not
// hold up another one's removal, and its failure is logged once.
TEST_F(CrumbwatchTest, NeverDeletesAKeepMarkedCookieAndNeverWaitsOnOne) {
  Program program;
  StartRunning(&program);

  // Held open from its creation, no sharing: cannot be read (nor deleted)
  // while held.
  const std::string held = Cookie("user@adtrack[5].txt");
  HANDLE holder = CreateHeld(held, "pref\nkeepme-marker\n", 0);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  // Written in two steps, as a browser does: empty first, the marker later.
  const std::string two_steps = Cookie("user@adtrack[6].txt");
  WriteFile(two_steps, "");
  Sleep(60);
  WriteFile(two_steps, "keepme-marker\n");
  // Open with read and write sharing but no delete sharing: it can be read
  // but cannot go yet.
  const std::string stuck = Cookie("user@spyhost.example[7].txt");
  HANDLE reader = CreateHeld(stuck, "x\n", FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  Sleep(kSettleMs);
  EXPECT_TRUE(Exists(held));
  EXPECT_TRUE(Exists(two_steps));
  EXPECT_TRUE(Exists(stuck));

  // Another listed cookie goes within a second or so of its writing,
  // although the stuck one is still there at every scan.
  const DWORD written = GetTickCount();
  WriteFile(Cookie("user@adtrack[8].txt"), "x\n");
  ASSERT_TRUE(WaitFor([&] { return !Exists(Cookie("user@adtrack[8].txt")); }));
  EXPECT_LT(GetTickCount() - written, 2500u);
  Sleep(kSettleMs);

  CloseHandle(holder);
  CloseHandle(reader);
  ASSERT_TRUE(WaitFor([&] { return !Exists(stuck); }));
  Sleep(kSettleMs);
  EXPECT_TRUE(Exists(held));  // readable now, and its marker keeps it
  EXPECT_TRUE(Exists(two_steps));

  const std::string log = ReadFile(log_path_);
  const std::string failed = "found spyware cookie user@spyhost.example[7].txt";
  size_t lines = 0;
  for (size_t at = log.find(failed); at != std::string::npos; at = log.find(failed, at + 1)) ++lines;
  EXPECT_EQ(lines, 2u) << log;  // its one failure, then its removal
  EXPECT_EQ(log.find("[5]"), std::string::npos) << log;
  EXPECT_EQ(log.find("[6]"), std::string::npos) << log;
  StopWithEvent(program);
}

TEST_F(CrumbwatchTest, NoLogSwitchWritesNothingAndExitSignalEndsIt) {
  Program program;
  StartRunning(&program, "/nolog");
  WriteFile(Cookie("user@adtrack[1].txt"), "x\n");
  ASSERT_TRUE(WaitFor([&] { return !Exists(Cookie("user@adtrack[1].txt")); }));
  Sleep(500);
  EXPECT_FALSE(Exists(log_path_));

  WriteFile(app_ + "\\qxsa.dat", "");
  long code = 1;
  ASSERT_TRUE(program.WaitExit(&code));
  EXPECT_EQ(code, 0);
}

TEST_F(CrumbwatchTest, ArchivePasswordComesFromTheSettings) {
  WriteArchive("Other.Pass1");
  ExpectStartFailure("Error loading spyware.dat");  // the default no longer opens it

  password_value_.Set("Other.Pass1");
  Program program;
  StartRunning(&program);
  WriteFile(Cookie("user@adtrack[1].txt"), "x\n");
  EXPECT_TRUE(WaitFor([&] { return !Exists(Cookie("user@adtrack[1].txt")); }));
}

TEST_F(CrumbwatchTest, StartUpFailuresShowTheirMessageAndEndWithMinusOne) {
  WriteFile(app_ + "\\spyware.dat", "PK\x03\x04 damaged");
  ExpectStartFailure("Error loading spyware.dat");

  std::filesystem::remove(app_ + "\\spyware.dat");
  ExpectStartFailure("Error loading spyware.dat");

  WriteArchive(kDefaultArchivePassword);
  std::filesystem::remove(app_ + "\\unzip32.dll");
  ExpectStartFailure("Error loading unzip32.dll");
}

TEST_F(CrumbwatchTest, WithoutACookieFolderNothingIsScannedAndItStillStops) {
  cookies_value_.Delete();
  Program program;
  StartRunning(&program);
  // The working folder (the program's) holds a matching name: untouched.
  WriteFile(app_ + "\\user@adtrack[1].txt", "x\n");
  Sleep(kSettleMs);
  EXPECT_TRUE(Exists(app_ + "\\user@adtrack[1].txt"));
  StopWithEvent(program);
}

}  // namespace
}  // namespace qx::crumbwatch
