#include "tools/qxmemctl/scanner_link_win32.h"

#include <cstdint>
#include <vector>

#include "common/base/data_folders.h"
#include "common/port/registry.h"
#include "common/port/text.h"
#include "memcheck/pipe_io_win32.h"
#include "memcheck/tray_protocol.h"

namespace qx::memctl {
namespace {

// How long the scanner's window may take to handle a message.
constexpr UINT kMessageTimeoutMs = 5000;
// A window that is still there after this many WM_DESTROYs, this far apart,
// is given up.
constexpr int kEndTries = 10;
constexpr DWORD kEndRetryMs = 200;
// The pipe server serves one client at a time and pauses between clients,
// so the pipe may be missing or busy for a few seconds while the scanner
// runs; only after this long does a missing pipe mean "not running".
constexpr DWORD kPipeConnectMs = 6000;
constexpr DWORD kPipeRetryMs = 100;
// How long the server may take to answer once connected.
constexpr DWORD kPipeAnswerMs = 5000;

DWORD Remaining(DWORD deadline) {
  const int32_t left = static_cast<int32_t>(deadline - ::GetTickCount());
  return left > 0 ? static_cast<DWORD>(left) : 0;
}

std::string ErrorText(const char* what, DWORD error) { return std::string(what) + " (error " + std::to_string(error) + ")"; }

// Opens the pipe, waiting out the gaps between the server's instances.
LinkResult OpenPipe(HANDLE* pipe, std::string* detail) {
  const DWORD deadline = ::GetTickCount() + kPipeConnectMs;
  bool busy = false;
  for (;;) {
    *pipe = ::CreateFileA(memcheck::kNotificationPipeName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                          FILE_FLAG_OVERLAPPED, nullptr);
    if (*pipe != INVALID_HANDLE_VALUE) return LinkResult::kOk;
    const DWORD error = ::GetLastError();
    const DWORD left = Remaining(deadline);
    if (error == ERROR_PIPE_BUSY) {
      busy = true;
      if (left == 0) break;
      ::WaitNamedPipeA(memcheck::kNotificationPipeName, left < 1000 ? left : 1000);
    } else if (error == ERROR_FILE_NOT_FOUND) {
      if (left == 0) break;
      ::Sleep(left < kPipeRetryMs ? left : kPipeRetryMs);
    } else {
      *detail = ErrorText("cannot open the notification pipe", error);
      return LinkResult::kFailed;
    }
  }
  if (!busy) return LinkResult::kNotRunning;
  *detail = "the notification pipe stayed busy";
  return LinkResult::kFailed;
}

constexpr char kScannerFileName[] = "qxmemcheck.exe";

std::wstring Wide(const std::string& text) {
  const int size = ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (size <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::string Narrow(const std::wstring& text) {
  const int size =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::string();
  std::string narrow(static_cast<size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), size, nullptr, nullptr);
  return narrow;
}

// The long, upper-cased form of an existing file's path, for comparing two
// names of one file; empty when the file is not there.
std::wstring Comparable(const std::wstring& path) {
  std::wstring long_path(32768, L'\0');
  const DWORD length = ::GetLongPathNameW(path.c_str(), long_path.data(), static_cast<DWORD>(long_path.size()));
  if (length == 0 || length >= long_path.size()) return std::wstring();
  long_path.resize(length);
  ::CharUpperBuffW(long_path.data(), length);
  return long_path;
}

// Where the suite's scanner may run from: beside qxmemctl, and in the
// "QXLocation" and "QXCLLocation" folders (read as they are; this tool
// never writes the settings).
std::vector<std::wstring> ScannerPlaces() {
  std::vector<std::wstring> places;
  std::wstring own(32768, L'\0');
  const DWORD length = ::GetModuleFileNameW(nullptr, own.data(), static_cast<DWORD>(own.size()));
  if (length > 0 && length < own.size()) {
    own.resize(length);
    own.resize(own.find_last_of(L'\\') + 1);
    places.push_back(Comparable(own + Wide(kScannerFileName)));
  }
  for (const char* value : {kLocationValue, kCLLocationValue}) {
    std::string folder;
    if (!port::ReadMachineString(port::kSettingsKey, value, kFolderValueCapacity, false, &folder) ||
        folder.empty()) {
      continue;
    }
    if (folder.back() != '\\') folder += '\\';
    places.push_back(Comparable(Wide(folder + kScannerFileName)));
  }
  return places;
}

// The image path of the process serving the pipe's other end; false when
// the system cannot tell (functions bound at run time: older systems lack
// them).
bool ServerImage(HANDLE pipe, std::wstring* image) {
  using ServerProcessId = BOOL(WINAPI*)(HANDLE, PULONG);
  using ImageName = BOOL(WINAPI*)(HANDLE, DWORD, LPWSTR, PDWORD);
  const HMODULE kernel = ::GetModuleHandleA("kernel32.dll");
  if (kernel == nullptr) return false;
  const auto server_process_id = reinterpret_cast<ServerProcessId>(
      reinterpret_cast<void*>(::GetProcAddress(kernel, "GetNamedPipeServerProcessId")));
  const auto image_name = reinterpret_cast<ImageName>(
      reinterpret_cast<void*>(::GetProcAddress(kernel, "QueryFullProcessImageNameW")));
  ULONG process_id = 0;
  if (server_process_id == nullptr || image_name == nullptr || !server_process_id(pipe, &process_id)) return false;
  constexpr DWORD kQueryLimitedInformation = 0x1000;
  HANDLE process = ::OpenProcess(kQueryLimitedInformation, FALSE, process_id);
  if (process == nullptr) return false;
  std::wstring path(32768, L'\0');
  DWORD length = static_cast<DWORD>(path.size());
  const bool named = image_name(process, 0, path.data(), &length) != FALSE;
  ::CloseHandle(process);
  if (!named) return false;
  path.resize(length);
  *image = path;
  return true;
}

// kOk when the pipe's server is the suite's scanner; kUntrusted (with the
// server named in *detail) otherwise. Any program may create a pipe of
// that name while the scanner is not serving it, so an answer is read only
// from the scanner itself.
LinkResult CheckServer(HANDLE pipe, std::string* detail) {
  std::wstring image;
  if (!ServerImage(pipe, &image)) {
    *detail = "a program the system cannot name";
    return LinkResult::kUntrusted;
  }
  const std::wstring server = Comparable(image);
  for (const std::wstring& place : ScannerPlaces()) {
    if (!server.empty() && server == place) return LinkResult::kOk;
  }
  *detail = Narrow(image);
  return LinkResult::kUntrusted;
}

LinkResult Exchange(HANDLE pipe, bool* has_record, memcheck::DecodedNotification* record, std::string* detail) {
  memcheck::TimedPipeIo io(pipe, nullptr);
  const uint32_t code = memcheck::kNotificationRequestCode;
  const uint8_t request[4] = {static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8),
                              static_cast<uint8_t>(code >> 16), static_cast<uint8_t>(code >> 24)};
  if (io.WriteAll(request, sizeof(request), kPipeAnswerMs) != memcheck::PipeIoResult::kDone) {
    *detail = "the request could not be sent";
    return LinkResult::kFailed;
  }
  uint8_t answer = 0;
  if (io.ReadExactly(&answer, 1, kPipeAnswerMs) != memcheck::PipeIoResult::kDone) {
    *detail = "no answer on the notification pipe";
    return LinkResult::kFailed;
  }
  if (answer == memcheck::kNoNotification) {
    *has_record = false;
    return LinkResult::kOk;
  }
  if (answer != memcheck::kNotificationFollows) {
    *detail = "unexpected answer " + std::to_string(answer);
    return LinkResult::kFailed;
  }
  std::vector<uint8_t> bytes(memcheck::kNotificationSize);
  if (io.ReadExactly(bytes.data(), bytes.size(), kPipeAnswerMs) != memcheck::PipeIoResult::kDone ||
      !memcheck::DecodeNotification(bytes.data(), bytes.size(), record)) {
    *detail = "the detection record was cut short";
    return LinkResult::kFailed;
  }
  *has_record = true;
  return LinkResult::kOk;
}

}  // namespace

LinkResult WindowsScannerLink::SendControl(uint32_t message, intptr_t* result) {
  HWND window = ::FindWindowA(memcheck::kTrayWindowClass, nullptr);
  if (window == nullptr) return LinkResult::kNotRunning;
  DWORD_PTR answer = 0;
  if (!::SendMessageTimeoutA(window, message, 0, 0, SMTO_ABORTIFHUNG, kMessageTimeoutMs, &answer)) {
    return ::IsWindow(window) ? LinkResult::kFailed : LinkResult::kNotRunning;
  }
  *result = static_cast<intptr_t>(answer);
  return LinkResult::kOk;
}

LinkResult WindowsScannerLink::EndInstances(int* ended) {
  *ended = 0;
  HWND last = nullptr;
  int tries = 0;
  for (HWND window; (window = ::FindWindowA(memcheck::kTrayWindowClass, nullptr)) != nullptr;) {
    if (window == last) {
      // Its process may still be ending: give it time, but not for ever.
      if (++tries >= kEndTries) return LinkResult::kFailed;
      ::Sleep(kEndRetryMs);
    } else {
      if (last != nullptr) ++*ended;
      tries = 0;
    }
    last = window;
    DWORD_PTR ignored = 0;
    ::SendMessageTimeoutA(window, WM_DESTROY, 0, 0, SMTO_ABORTIFHUNG, kMessageTimeoutMs, &ignored);
  }
  if (last == nullptr) return LinkResult::kNotRunning;
  ++*ended;
  return LinkResult::kOk;
}

LinkResult WindowsScannerLink::RequestDetection(bool* has_record, memcheck::DecodedNotification* record,
                                                std::string* detail) {
  *has_record = false;
  HANDLE pipe = INVALID_HANDLE_VALUE;
  const LinkResult opened = OpenPipe(&pipe, detail);
  if (opened != LinkResult::kOk) return opened;
  LinkResult result = CheckServer(pipe, detail);
  if (result == LinkResult::kOk) result = Exchange(pipe, has_record, record, detail);
  ::CloseHandle(pipe);
  return result;
}

std::string WindowsScannerLink::ToUtf8(const std::string& text) { return port::AnsiToUtf8(text); }

bool WindowsScannerLink::Interrupted() {
  return interrupt_event_ != nullptr && ::WaitForSingleObject(interrupt_event_, 0) == WAIT_OBJECT_0;
}

void WindowsScannerLink::Pause(uint32_t ms) {
  if (interrupt_event_ != nullptr) {
    ::WaitForSingleObject(interrupt_event_, ms);
  } else {
    ::Sleep(ms);
  }
}

}  // namespace qx::memctl
