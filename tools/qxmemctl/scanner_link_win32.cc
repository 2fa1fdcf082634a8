#include "tools/qxmemctl/scanner_link_win32.h"

#include <cstdint>
#include <vector>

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
  const LinkResult result = Exchange(pipe, has_record, record, detail);
  ::CloseHandle(pipe);
  return result;
}

std::string WindowsScannerLink::ToUtf8(const std::string& text) {
  if (text.empty()) return text;
  const int wide_size = ::MultiByteToWideChar(CP_OEMCP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (wide_size <= 0) return text;
  std::wstring wide(static_cast<size_t>(wide_size), L'\0');
  ::MultiByteToWideChar(CP_OEMCP, 0, text.data(), static_cast<int>(text.size()), wide.data(), wide_size);
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_size, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return text;
  std::string utf8(static_cast<size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_size, utf8.data(), size, nullptr, nullptr);
  return utf8;
}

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
