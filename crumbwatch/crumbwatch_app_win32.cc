#include "crumbwatch/crumbwatch_app_win32.h"

#include <mmsystem.h>

#include <algorithm>
#include <cctype>
#include <cwchar>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/base/data_folders.h"
#include "common/port/directory_search.h"
#include "common/port/registry.h"
#include "common/port/text.h"
#include "common/port/wide_win32.h"
#include "crumbwatch/cookie_data.h"
#include "crumbwatch/cookie_list.h"
#include "crumbwatch/cookie_log.h"
#include "crumbwatch/cookie_match.h"
#include "crumbwatch/cookie_store.h"
#include "crumbwatch/cookie_tracker.h"
#include "crumbwatch/log_format.h"
#include "crumbwatch/store_discovery.h"
#include "desktop/exit_signal_watcher.h"
#include "desktop/message_box.h"
#include "desktop/single_instance.h"
#include "crumbwatch/unzip32_binding.h"

namespace qx::crumbwatch {
namespace {

constexpr char kQuellixCaption[] = "Quellix";
constexpr char kCrumbwatchCaption[] = "Crumbwatch";
constexpr char kMutexFailedText[] = "Error creating MuteEx. Please notify Quellix support.";
constexpr char kUnzipFailedText[] = "Error loading unzip32.dll";
constexpr char kListsFailedText[] = "Error loading spyware.dat";

// Buffer of the "Cookies" value, terminating zero included.
constexpr size_t kCookieFolderCapacity = 4095;
// Longest settings password read (the core refuses longer ones).
constexpr size_t kPasswordCapacity = kMaxArchivePasswordLength + 1;
// Most of a cookie file's content searched for keep markers: cookies are a
// few KiB; a larger file is judged by its beginning.
constexpr DWORD kMaxCookieContent = 256 * 1024;
// Pause after a notified scan: at most one scan a second during a burst.
constexpr DWORD kNotifiedScanPauseMs = 1000;
// Scan period when change notifications are unavailable.
constexpr DWORD kPollingPeriodMs = 5000;
constexpr DWORD kUserNameCapacity = 256;
// Buffer of the "CookieStoreFolders" value, terminating zero included.
constexpr size_t kStoreFoldersCapacity = 4095;

// Everything the threads share; made during start-up and read-only after
// it, except the log (thread-safe itself).
struct App {
  bool logging = true;
  bool sound = true;
  std::string sound_path;
  std::string cookie_folder;  // empty: nothing is scanned
  std::vector<std::string> store_folders;  // more folders with cookie stores
  CookieList cookies;
  KeepList keep;
  std::unique_ptr<CookieMatcher> matcher;
  std::unique_ptr<CookieLog> log;
};

std::string UpperCommandLine() {
  std::string text = port::Narrow(::GetCommandLineW());
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The program folder's log: "logs" under it, named after the logon user.
std::unique_ptr<CookieLog> MakeLog() {
  std::string folder;
  if (!ExecutableFolder(&folder)) return nullptr;
  wchar_t user[kUserNameCapacity] = {};
  DWORD length = kUserNameCapacity;
  std::string user_name;
  if (::GetUserNameW(user, &length) && length > 0) {
    user_name = port::Narrow(std::wstring_view(user, wcsnlen(user, kUserNameCapacity)));
  }
  return std::make_unique<CookieLog>(LogFilePath(folder, user_name, '\\'), folder + "\\" + kLogLockFileName);
}

void ReadArchivePassword() {
  std::string password;
  if (port::ReadMachineString(port::kSettingsKey, kArchivePasswordValue, kPasswordCapacity, false, &password)) {
    SetArchivePassword(password);  // an empty or over-long value leaves the default
  }
}

// The "Cookies" folder without a trailing separator; empty when the value is
// missing or empty. Without it nothing is scanned: the alternative, the
// current drive's root, would delete files far from any cookie.
std::string ReadCookieFolder() {
  std::string folder;
  if (port::ReadRegistryString(port::RegistryRoot::kCurrentUser, kShellFoldersKey, kCookiesValue,
                               kCookieFolderCapacity, &folder) != port::RegistryRead::kOk) {
    return {};
  }
  while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  return folder;
}

// What a listed cookie holds: its beginning (lower-cased) searched for keep
// markers. It is opened with full sharing, so a browser that has it open
// does not stop the reading, and a cookie that cannot be read is never
// judged by a guess.
CookieContent ReadCookieContent(const App& app, const std::string& path) {
  if (app.keep.empty()) return CookieContent::kPlain;  // nothing could keep it
  HANDLE file = port::CreateFileUtf8(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  if (file == INVALID_HANDLE_VALUE) return CookieContent::kUnreadable;
  CookieContent result = CookieContent::kUnreadable;
  LARGE_INTEGER size = {};
  if (::GetFileSizeEx(file, &size)) {
    std::string content(static_cast<size_t>(std::min<LONGLONG>(size.QuadPart, kMaxCookieContent)), '\0');
    DWORD read = 0;
    if (content.empty()) {
      result = CookieContent::kEmpty;
    } else if (::ReadFile(file, content.data(), static_cast<DWORD>(content.size()), &read, nullptr)) {
      content.resize(read);
      LowerAscii(&content);
      if (content.empty()) {
        result = CookieContent::kEmpty;
      } else {
        result = HasKeepMarker(app.keep, content) ? CookieContent::kKept : CookieContent::kPlain;
      }
    }
  }
  ::CloseHandle(file);
  return result;
}

// Milliseconds of a clock that never goes back and does not wrap (the
// system's tick count wraps after 49 days). Called by the watch thread only.
uint64_t MonotonicMs() {
  static DWORD last = ::GetTickCount();
  static uint64_t total = 0;
  const DWORD now = ::GetTickCount();
  total += static_cast<DWORD>(now - last);
  last = now;
  return total;
}

// One try: a cookie that cannot be deleted now is tried again at the next
// scan, so it never holds up the cookies after it. `path` is the file's own
// name as listed; `name` its lower-cased form, by which it was judged.
void ActOn(const App& app, CookieTracker* tracker, const std::string& path, const std::string& name) {
  if (tracker->Decide(name, ReadCookieContent(app, path)) != CookieAction::kDelete) return;
  const bool deleted = port::DeleteFileUtf8(path);
  if (tracker->ShouldLog(name, deleted) && app.logging && app.log != nullptr) {
    app.log->Write(EventText(deleted, LogName(name, port::Utf8ToAnsi)));
  }
  if (deleted && app.sound && !app.sound_path.empty()) {
    ::PlaySoundW(port::WidePath(app.sound_path).c_str(), nullptr, SND_FILENAME | SND_NODEFAULT | SND_ASYNC);
  }
}

// One pass over the cookie folder's files (not its subfolders), listed by
// their names at any length. A rule is searched in the lower-cased file
// name from its "@" on, or in the whole name: never in the folder's path,
// whose own words would otherwise match short patterns for every file
// without an "@". A name that UTF-8 cannot carry back to the system (an
// unpaired surrogate) is passed over: no other name may stand for it.
void ScanFolder(const App& app, CookieTracker* tracker) {
  if (app.cookie_folder.empty()) return;
  port::DirectorySearch search;
  if (!search.OpenSingle(app.cookie_folder + "\\*.*")) return;
  tracker->BeginScan(MonotonicMs());
  port::DirectoryEntry entry;
  while (search.Next(&entry)) {
    // is_special: a name the listing could not carry back to the system.
    if (entry.is_directory || entry.is_folder_link || entry.is_special) continue;
    std::string name = entry.name;
    LowerAscii(&name);
    if (app.matcher->FirstMatch(MatchSubject(name)) == kNoRule) continue;
    ActOn(app, tracker, app.cookie_folder + "\\" + entry.name, name);
  }
  search.Close();
  tracker->EndScan();
}

// The folders the settings add to the known places of cookie stores.
std::vector<std::string> ReadStoreFolders() {
  std::string value;
  std::vector<std::string> folders;
  if (!port::ReadMachineString(port::kSettingsKey, kStoreFoldersValue, kStoreFoldersCapacity, false, &value)) {
    return folders;
  }
  size_t start = 0;
  while (start <= value.size()) {
    const size_t end = std::min(value.find(';', start), value.size());
    std::string folder = value.substr(start, end - start);
    while (!folder.empty() && folder.back() == ' ') folder.pop_back();
    while (!folder.empty() && folder.front() == ' ') folder.erase(0, 1);
    if (!folder.empty()) folders.push_back(folder);
    start = end + 1;
  }
  return folders;
}

// The stores of the known places and of the folders the settings name,
// found again at every pass: a profile made meanwhile is cleaned too.
std::vector<CookieStore> CurrentStores(const App& app) {
  std::vector<CookieStore> stores = FindKnownStores(EnvironmentRoots(), '\\');
  for (const std::string& folder : app.store_folders) {
    for (CookieStore& store : FindStoresIn(folder, '\\')) {
      const bool known = std::any_of(stores.begin(), stores.end(),
                                     [&](const CookieStore& other) { return other.path == store.path; });
      if (!known) stores.push_back(std::move(store));
    }
  }
  return stores;
}

// One clean of every store: each removed row is one log line; a store left
// untouched (its browser runs, it is busy, damaged or not the browser's) is
// logged once when that happens, not at every pass, and tried again at the
// next pass. `reported`: per store, what was last logged about it.
void CleanStores(const App& app, std::map<std::string, std::string>* reported) {
  for (const CookieStore& store : CurrentStores(app)) {
    const StoreReport report = CleanStore(store, *app.matcher, app.keep);
    const std::string label = StoreLabel(store);
    std::string reason;
    if (report.status == StoreStatus::kOk) {
      if (app.logging && app.log != nullptr) {
        for (const StoreCookie& cookie : report.listed) {
          app.log->Write(EventText(true, LogName(StoreCookieLogName(label, cookie.host, cookie.name), port::Utf8ToAnsi)));
        }
      }
      if (!report.listed.empty() && app.sound && !app.sound_path.empty()) {
        ::PlaySoundW(port::WidePath(app.sound_path).c_str(), nullptr, SND_FILENAME | SND_NODEFAULT | SND_ASYNC);
      }
      if (report.unexamined > 0) reason = std::to_string(report.unexamined) + " rows not examined";
    } else if (report.status != StoreStatus::kMissing) {
      reason = StoreStatusText(report.status);
    }
    std::string& last = (*reported)[store.path];
    if (reason != last && !reason.empty() && app.logging && app.log != nullptr) {
      app.log->Write(StoreEventText(LogName(label, port::Utf8ToAnsi), reason));
    }
    last = reason;
  }
}

// One pass: the cookie folder, then the browsers' stores.
void ScanAll(const App& app, CookieTracker* tracker, std::map<std::string, std::string>* reported) {
  try {
    ScanFolder(app, tracker);
  } catch (...) {
    // Out of memory: this scan is lost; the next change tries again.
  }
  try {
    CleanStores(app, reported);
  } catch (...) {
  }
}

DWORD WINAPI WatchThreadMain(void* parameter) {
  const App& app = *static_cast<const App*>(parameter);
  HANDLE change = INVALID_HANDLE_VALUE;
  if (!app.cookie_folder.empty()) {
    // Content changes too: a browser creates a cookie empty and writes it a
    // moment later, and a scan that met it empty must see it again then,
    // not a whole polling period later.
    change = ::FindFirstChangeNotificationW(port::WidePath(app.cookie_folder).c_str(), TRUE,
                                            FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_SIZE |
                                                FILE_NOTIFY_CHANGE_LAST_WRITE);
  }
  const bool notified = change != INVALID_HANDLE_VALUE;
  // Polling mode: an event that stays signalled, so every wait below falls
  // through to a scan. Without a cookie folder a scan does nothing.
  HANDLE trigger = notified ? change : ::CreateEventA(nullptr, TRUE, TRUE, nullptr);
  // An empty cookie is deleted only once it has stayed empty a whole period.
  CookieTracker tracker(kPollingPeriodMs);
  std::map<std::string, std::string> reported;
  ScanAll(app, &tracker, &reported);
  HANDLE stop = ::CreateEventA(nullptr, FALSE, FALSE, kStopEventName);
  if (stop == nullptr || trigger == nullptr) ::ExitProcess(0);
  // With no folder there is no folder to watch: the stores are cleaned
  // every period, and the stop event ends the wait.
  const DWORD count = app.cookie_folder.empty() ? 1 : 2;
  HANDLE handles[2] = {stop, trigger};
  for (;;) {
    // Notifications can be lost (a change between a scan and the re-arming
    // of the handle): even with them the folder is scanned every period, and
    // so are the stores (a browser that held its store may have closed).
    const DWORD result =
        ::WaitForMultipleObjects(count, handles, FALSE, notified || count == 1 ? kPollingPeriodMs : INFINITE);
    if (result != WAIT_OBJECT_0 + 1 && result != WAIT_TIMEOUT) ::ExitProcess(0);
    // Re-armed before the scan, so a change made during it brings another.
    if (notified && result != WAIT_TIMEOUT) ::FindNextChangeNotification(change);
    ScanAll(app, &tracker, &reported);
    if (notified) {
      ::Sleep(kNotifiedScanPauseMs);
    } else if (count == 2 && ::WaitForSingleObject(stop, kPollingPeriodMs) == WAIT_OBJECT_0) {
      ::ExitProcess(0);
    }
  }
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_DESTROY:
    case WM_ENDSESSION:
      ::ExitProcess(0);  // ends the watch thread with the process
    case WM_QUERYENDSESSION:
      return TRUE;
    default:
      return ::DefWindowProcA(window, message, wparam, lparam);
  }
}

int RunWindow(HINSTANCE instance) {
  WNDCLASSA window_class = {};
  window_class.lpfnWndProc = &WindowProc;
  window_class.hInstance = instance;
  window_class.hCursor = ::LoadCursorA(nullptr, IDC_ARROW);
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_class.lpszClassName = kWindowClass;
  ::RegisterClassA(&window_class);
  ::CreateWindowExA(0, kWindowClass, kWindowClass, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
  MSG message;
  while (::GetMessageA(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageA(&message);
  }
  return 0;
}

}  // namespace

int RunCrumbwatch(HINSTANCE instance) {
  auto app = std::make_unique<App>();
  app->sound_path = LocateDataFile(kSoundFileName);
  const std::string command_line = UpperCommandLine();
  if (command_line.find("/NOLOG") != std::string::npos) app->logging = false;
  // This run only: the sound file itself is left alone.
  if (command_line.find("/NOSOUND") != std::string::npos) app->sound = false;

  static desktop::SingleInstanceGuard guard;
  switch (guard.Acquire(kInstanceMutex)) {
    case desktop::InstanceState::kFirst:
      break;
    case desktop::InstanceState::kAlreadyRunning:
      return 1;
    case desktop::InstanceState::kFailed:
      desktop::ShowError(kQuellixCaption, kMutexFailedText);
      return 1;
  }

  desktop::StartExitSignalThread(kExitSignalFile);
  app->log = MakeLog();

  Unzip32Entries unzip;
  if (!BindUnzip32(&unzip)) {
    desktop::ShowError(kCrumbwatchCaption, kUnzipFailedText);
    return -1;
  }
  ReadArchivePassword();
  std::string folder;
  UnzipMemoryFunctions functions;
  functions.unzip_to_memory = unzip.unzip_to_memory;
  functions.free_buffer = unzip.free_buffer;
  if (!ExecutableFolder(&folder) ||
      !LoadCookieLists(functions, folder + "\\" + kCookieDataFileName, &app->cookies, &app->keep)) {
    desktop::ShowError(kCrumbwatchCaption, kListsFailedText);
    return -1;
  }
  app->matcher = std::make_unique<CookieMatcher>(app->cookies);

  app->cookie_folder = ReadCookieFolder();
  app->store_folders = ReadStoreFolders();
  if (app->logging && app->log != nullptr) app->log->StartCounting();

  // From here the App lives until the process ends: the watch thread uses it.
  HANDLE watch = ::CreateThread(nullptr, 0, &WatchThreadMain, app.release(), 0, nullptr);
  if (watch != nullptr) ::CloseHandle(watch);
  return RunWindow(instance);
}

}  // namespace qx::crumbwatch
