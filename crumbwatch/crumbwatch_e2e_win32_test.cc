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
#include <cwchar>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "common/port/long_path_testing_win32.h"
#include "common/port/scratch_folder.h"
#include "common/port/system.h"
#include "common/port/wide_win32.h"
#include "common/process/test_child_process.h"
#include "common/zip/zip_writer.h"
#include "crumbwatch/cookie_list.h"
#include "crumbwatch/crumbwatch_app_win32.h"
#include "crumbwatch/log_format.h"
#include "crumbwatch/testing/cookie_store_fixture.h"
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

// Paths here are UTF-8, of any script and length: files are made, tested
// and removed through the wide calls.
bool Exists(const std::string& path) {
  return GetFileAttributesW(port::WidePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Creates a file with content and keeps it open with the given sharing, so
// that it is held from the moment it appears.
HANDLE CreateHeld(const std::string& path, const std::string& content, DWORD share) {
  HANDLE file = CreateFileW(port::WidePath(path).c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr,
                            CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return file;
  DWORD written = 0;
  ::WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
  return file;
}

// A file of any name and length with exactly these bytes.
void WriteAnyFile(const std::string& path, const std::string& content) {
  HANDLE file = CreateHeld(path, content, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
  CloseHandle(file);
}

using port::testing::MakeFolders;
using port::testing::RemoveTree;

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
// test's length and put back after. Values are UTF-8 here, UTF-16 in the
// registry.
class ScopedValue {
 public:
  ScopedValue(HKEY root, const char* key, const char* name)
      : root_(root), view_(root == HKEY_LOCAL_MACHINE ? KEY_WOW64_32KEY : 0), key_(port::Widen(key)),
        name_(port::Widen(name)) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(root_, key_.c_str(), 0, KEY_READ | view_, &handle) == ERROR_SUCCESS) {
      wchar_t buffer[4096] = {};
      DWORD size = sizeof buffer - sizeof(wchar_t);
      DWORD type = 0;
      had_ = RegQueryValueExW(handle, name_.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) ==
             ERROR_SUCCESS;
      if (had_) old_.assign(buffer, wcsnlen(buffer, size / sizeof(wchar_t)));
      RegCloseKey(handle);
    }
  }
  ~ScopedValue() {
    if (had_) {
      SetWide(old_);
    } else {
      Delete();
    }
  }
  void Set(const std::string& value) { SetWide(port::Widen(value)); }
  void Delete() {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(root_, key_.c_str(), 0, KEY_ALL_ACCESS | view_, &handle) != ERROR_SUCCESS) return;
    RegDeleteValueW(handle, name_.c_str());
    RegCloseKey(handle);
  }

 private:
  void SetWide(const std::wstring& value) {
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root_, key_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view_, nullptr, &handle, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(handle, name_.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(handle);
  }

  HKEY root_;
  REGSAM view_;
  std::wstring key_, name_, old_;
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

  void TearDown() override { RemoveTree(scratch_.path()); }

  std::string Cookie(const std::string& name) const { return cookies_ + "\\" + name; }

  // The log's lines naming this cookie (as the log writes its name).
  size_t LogLinesAbout(const std::string& logged_name) const {
    const std::string log = ReadFile(log_path_);
    const std::string text = "found spyware cookie " + logged_name + "\r\n";
    size_t lines = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++lines;
    return lines;
  }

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

// Cookies of any name and length: a listed one with a CJK name, one with an
// ANSI letter and one at a path past 259 characters are removed, and the
// log names each in ANSI (a character without an ANSI form as <U+XXXX>);
// unlisted ones of the same kinds stay. A listed cookie that cannot be
// deleted yet (open without delete sharing) costs one try per scan: another
// cookie written meanwhile goes within the scan pause (1 s) plus a second.
TEST_F(CrumbwatchTest, RemovesCookiesOfAnyNameAndLengthAndNeverWaitsOnAStuckOne) {
  const std::string cjk_user = "\xE7\x94\xA8\xE6\x88\xB7";  // U+7528 U+6237
  const std::string long_user(220, 'u');  // a name of at most 255 characters, a path past 259
  struct Case {
    std::string name;
    bool listed;
    std::string logged;  // the name as the log must write it
  };
  const std::vector<Case> cookies = {
      {cjk_user + "@adtrack[1].txt", true, "<U+7528><U+6237>@adtrack[1].txt"},
      {"caf\xC3\xA9@adtrack[2].txt", true, "caf\xE9@adtrack[2].txt"},
      {long_user + "@spyhost.example[1].txt", true, long_user + "@spyhost.example[1].txt"},
      {cjk_user + "@harmless.example[1].txt", false, ""},
      {long_user + "@harmless.example[2].txt", false, ""},
  };
  ASSERT_GT(Cookie(cookies[2].name).size(), 259u);
  Program program;
  StartRunning(&program);
  const std::string stuck = Cookie(cjk_user + "@spyhost.example[9].txt");
  HANDLE reader = CreateHeld(stuck, "x\n", FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  for (const Case& c : cookies) WriteAnyFile(Cookie(c.name), "id\n1\n");
  for (const Case& c : cookies) {
    if (c.listed) {
      EXPECT_TRUE(WaitFor([&] { return !Exists(Cookie(c.name)); })) << c.logged;
    }
  }
  Sleep(kSettleMs);
  for (const Case& c : cookies) {
    if (!c.listed) {
      EXPECT_TRUE(Exists(Cookie(c.name))) << c.name;
    }
  }
  EXPECT_TRUE(Exists(stuck));

  const DWORD written = GetTickCount();
  WriteAnyFile(Cookie(cjk_user + "@adtrack[3].txt"), "x\n");
  ASSERT_TRUE(WaitFor([&] { return !Exists(Cookie(cjk_user + "@adtrack[3].txt")); }));
  EXPECT_LT(GetTickCount() - written, 2500u);

  CloseHandle(reader);
  ASSERT_TRUE(WaitFor([&] { return !Exists(stuck); }));
  Sleep(500);  // its log line follows the deletion
  for (const Case& c : cookies) {
    if (c.listed) {
      EXPECT_EQ(LogLinesAbout(c.logged), 1u) << c.logged << " in\n" << ReadFile(log_path_);
    }
  }
  EXPECT_EQ(LogLinesAbout("<U+7528><U+6237>@adtrack[3].txt"), 1u);
  EXPECT_EQ(LogLinesAbout("<U+7528><U+6237>@spyhost.example[9].txt"), 2u) << "its one failure, then its removal";
  EXPECT_EQ(ReadFile(log_path_).find("harmless"), std::string::npos);
  StopWithEvent(program);
}

// A cookie folder named outside the ANSI code page, at a path past 259
// characters, is read from the settings, watched and cleaned.
TEST_F(CrumbwatchTest, WatchesACookieFolderOfAnyScriptAndLength) {
  const std::string folder = scratch_.Child("\xE3\x82\xAF\xE3\x83\x83\xE3\x82\xAD\xE3\x83\xBC") + "\\" +
                             std::string(100, 'a') + "\\" + std::string(120, 'b');
  ASSERT_GT(folder.size(), 259u);
  ASSERT_TRUE(MakeFolders(folder));
  cookies_value_.Set(folder);
  Program program;
  WriteAnyFile(folder + "\\user@adtrack[1].txt", "x\n");  // there at start: the first scan
  StartRunning(&program);
  EXPECT_TRUE(WaitFor([&] { return !Exists(folder + "\\user@adtrack[1].txt"); }));
  WriteAnyFile(folder + "\\user@spyhost.example[2].txt", "x\n");  // a change: notified
  WriteAnyFile(folder + "\\user@harmless.example[3].txt", "x\n");
  EXPECT_TRUE(WaitFor([&] { return !Exists(folder + "\\user@spyhost.example[2].txt"); }));
  Sleep(kSettleMs);
  EXPECT_TRUE(Exists(folder + "\\user@harmless.example[3].txt"));
  EXPECT_EQ(LogLinesAbout("user@adtrack[1].txt"), 1u) << ReadFile(log_path_);
  EXPECT_EQ(LogLinesAbout("user@spyhost.example[2].txt"), 1u) << ReadFile(log_path_);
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

// An environment variable of this process (and so of the programs it
// starts) set for the test's length and put back after.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::string name, const std::string& value)
      : name_(std::move(name)), old_(port::EnvironmentValue(name_)) {
    port::SetEnvironmentValue(name_, value);
  }
  ~ScopedEnvironment() { port::SetEnvironmentValue(name_, old_); }

 private:
  std::string name_, old_;
};

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The browsers' stores in their places under APPDATA and LOCALAPPDATA (both
// in the scratch folder): Firefox's profile from profiles.ini, Chrome's from
// Local State, Edge's of a layout no browser makes. Listed rows go, each
// logged once; the running Chrome (its lock file held) keeps its store
// untouched until it closes; the foreign store is logged once, never touched.
TEST_F(CrumbwatchTest, CleansTheBrowsersStoresInTheirPlacesAndLogsEachRow) {
  using testing::MakeStore;
  using testing::StoredCookies;
  const std::string roaming = scratch_.Child("roaming");
  const std::string local = scratch_.Child("local");
  ScopedEnvironment app_data("APPDATA", roaming);
  ScopedEnvironment local_app_data("LOCALAPPDATA", local);
  const std::string firefox_root = roaming + "\\Mozilla\\Firefox";
  const std::string firefox_profile = firefox_root + "\\Profiles\\t1.default-release";
  const std::string chrome_root = local + "\\Google\\Chrome\\User Data";
  const std::string edge_profile = local + "\\Microsoft\\Edge\\User Data\\Default";
  for (const std::string& folder : {firefox_profile, chrome_root + "\\Default\\Network", edge_profile + "\\Network"}) {
    ASSERT_TRUE(MakeFolders(folder));
  }
  WriteFile(firefox_root + "\\profiles.ini", "[Profile0]\r\nName=default-release\r\nIsRelative=1\r\n"
                                             "Path=Profiles/t1.default-release\r\nDefault=1\r\n");
  WriteFile(chrome_root + "\\Local State", R"({"profile":{"info_cache":{"Default":{"name":"Person 1"}}}})");
  const std::vector<testing::Row> rows = {
      {".adtrack.example", "uid", "1"},
      {"www.spyhost.example", "id", "2"},
      {"harmless.example", "uid", "3"},
      {".adtrack.example", "pref-keepme-marker", "4"},
  };
  const std::string firefox_store = firefox_profile + "\\cookies.sqlite";
  const std::string chrome_store = chrome_root + "\\Default\\Network\\Cookies";
  const std::string edge_store = edge_profile + "\\Network\\Cookies";
  ASSERT_TRUE(MakeStore(StoreKind::kFirefox, firefox_store, rows));
  ASSERT_TRUE(MakeStore(StoreKind::kChromium, chrome_store, rows));
  sqlite3* edge = nullptr;
  ASSERT_EQ(sqlite3_open(edge_store.c_str(), &edge), SQLITE_OK);
  ASSERT_TRUE(testing::Exec(edge, "CREATE TABLE cookies (domain TEXT, name TEXT, value TEXT);"
                                  "INSERT INTO cookies VALUES ('.adtrack.example', 'uid', '1');"));
  sqlite3_close(edge);
  const std::string edge_before = ReadFile(edge_store);
  // Chrome runs: it holds its lock file without sharing.
  HANDLE chrome_lock = CreateHeld(chrome_root + "\\lockfile", "", 0);
  ASSERT_NE(chrome_lock, INVALID_HANDLE_VALUE);

  const std::vector<std::string> remaining = {".adtrack.example|pref-keepme-marker", "harmless.example|uid"};
  Program program;
  StartRunning(&program);
  EXPECT_TRUE(WaitFor([&] { return StoredCookies(StoreKind::kFirefox, firefox_store) == remaining; }));
  WriteFile(Cookie("user@harmless.example[1].txt"), "x\n");  // a change: another pass
  Sleep(kSettleMs);
  EXPECT_EQ(StoredCookies(StoreKind::kChromium, chrome_store).size(), rows.size()) << "Chrome still runs";

  CloseHandle(chrome_lock);
  EXPECT_TRUE(WaitFor([&] { return StoredCookies(StoreKind::kChromium, chrome_store) == remaining; }));
  Sleep(500);  // the log lines follow the deletion
  EXPECT_EQ(testing::IntegrityCheck(firefox_store), "ok");
  EXPECT_EQ(testing::IntegrityCheck(chrome_store), "ok");
  EXPECT_TRUE(ReadFile(edge_store) == edge_before) << "the foreign store changed";

  const std::string log = ReadFile(log_path_);
  for (const char* line : {"[action:deleted ] found spyware cookie firefox:t1.default-release@.adtrack.example/uid\r\n",
                           "[action:deleted ] found spyware cookie firefox:t1.default-release@www.spyhost.example/id\r\n",
                           "[action:deleted ] found spyware cookie chrome:default@.adtrack.example/uid\r\n",
                           "[action:deleted ] found spyware cookie chrome:default@www.spyhost.example/id\r\n",
                           "[action:not cleaned ] cookie store chrome:Default in use\r\n",
                           "[action:not cleaned ] cookie store edge:Default unknown layout\r\n"}) {
    EXPECT_EQ(Occurrences(log, line), 1u) << line << "in\n" << log;
  }
  EXPECT_EQ(log.find("harmless"), std::string::npos) << log;
  EXPECT_EQ(log.find("keepme"), std::string::npos) << log;
  StopWithEvent(program);
}

}  // namespace
}  // namespace qx::crumbwatch
