// The notification pipe's server, run in this process, against clients
// written here and against the qxmemctl program.
#include "memcheck/pipe_server_win32.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "memcheck/pipe_io_win32.h"
#include "memcheck/tray_protocol.h"
#include "tools/qxmemctl/qxmemctl_runner_win32.h"

namespace qx::memcheck {
namespace {

using memctl::ProgramRun;

constexpr DWORD kConnectGuardMs = 20000;  // against a hang only
constexpr DWORD kReadGuardMs = 10000;

std::string TestPipeName() {
  return std::string(kNotificationPipeName) + "-test-" + std::to_string(::GetCurrentProcessId());
}

PestAlert AlertNumber(int n) {
  PestAlert alert;
  alert.detection.file_checksum = 0x1000u + static_cast<uint32_t>(n);
  std::snprintf(alert.detection.pest_name, sizeof(alert.detection.pest_name), "Pest.%d", n);
  alert.entry.path = "C:\\pests\\p" + std::to_string(n) + ".exe";
  alert.record_path = alert.entry.path;
  return alert;
}

// A client end of the pipe, waiting out the server's gaps between instances.
class Client {
 public:
  explicit Client(const std::string& name) {
    const DWORD deadline = ::GetTickCount() + kConnectGuardMs;
    while (static_cast<int32_t>(deadline - ::GetTickCount()) > 0) {
      pipe_ = ::CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OVERLAPPED, nullptr);
      if (pipe_ != INVALID_HANDLE_VALUE) return;
      if (::GetLastError() == ERROR_PIPE_BUSY) {
        ::WaitNamedPipeA(name.c_str(), 500);
      } else {
        ::Sleep(20);
      }
    }
  }
  ~Client() { Close(); }
  bool connected() const { return pipe_ != INVALID_HANDLE_VALUE; }
  void Close() {
    if (connected()) ::CloseHandle(pipe_);
    pipe_ = INVALID_HANDLE_VALUE;
  }

  bool Send(const void* bytes, size_t size) {
    TimedPipeIo io(pipe_, nullptr);
    return io.WriteAll(bytes, size, kReadGuardMs) == PipeIoResult::kDone;
  }
  bool SendCode(uint32_t code) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8),
                              static_cast<uint8_t>(code >> 16), static_cast<uint8_t>(code >> 24)};
    return Send(bytes, sizeof(bytes));
  }
  // Everything the server sends until it disconnects. *closed: it did.
  std::vector<uint8_t> ReadToEnd(bool* closed) {
    std::vector<uint8_t> bytes;
    TimedPipeIo io(pipe_, nullptr);
    uint8_t byte = 0;
    PipeIoResult result;
    while ((result = io.ReadExactly(&byte, 1, kReadGuardMs)) == PipeIoResult::kDone) bytes.push_back(byte);
    *closed = result == PipeIoResult::kClosed;
    return bytes;
  }

 private:
  HANDLE pipe_ = INVALID_HANDLE_VALUE;
};

// One whole request: the server's full answer.
std::vector<uint8_t> Request(const std::string& name, uint32_t code) {
  Client client(name);
  EXPECT_TRUE(client.connected());
  EXPECT_TRUE(client.SendCode(code));
  bool closed = false;
  std::vector<uint8_t> answer = client.ReadToEnd(&closed);
  EXPECT_TRUE(closed) << "the server did not disconnect";
  return answer;
}

class PipeServerTest : public ::testing::Test {
 protected:
  void StartServer(const std::string& name) {
    PipeServerSettings settings;
    settings.pipe_name = name;
    ASSERT_TRUE(server_.Start(queue_, settings));
  }

  NotificationQueue queue_;
  PipeServerThread server_;
};

TEST_F(PipeServerTest, EmptyQueueAnswersExactlyOneZeroByte) {
  StartServer(TestPipeName());
  EXPECT_EQ(Request(TestPipeName(), kNotificationRequestCode), std::vector<uint8_t>{kNoNotification});
}

TEST_F(PipeServerTest, TwelvePushesThenARequestReturnTheFirstAndEmptyTheQueue) {
  for (int n = 1; n <= 12; ++n) queue_.Push(AlertNumber(n), n % 2 == 0, true);
  StartServer(TestPipeName());

  const std::vector<uint8_t> answer = Request(TestPipeName(), kNotificationRequestCode);
  ASSERT_EQ(answer.size(), 1 + kNotificationSize);
  EXPECT_EQ(answer[0], kNotificationFollows);
  DecodedNotification record;
  ASSERT_TRUE(DecodeNotification(answer.data() + 1, kNotificationSize, &record));
  EXPECT_EQ(record.pest_name, "Pest.1");
  EXPECT_EQ(record.path, "C:\\pests\\p1.exe");
  EXPECT_EQ(record.file_checksum, 0x1001u);
  EXPECT_FALSE(record.delete_file);
  EXPECT_TRUE(record.acted);
  EXPECT_NE(record.detection_time, 0u);
  EXPECT_EQ(queue_.size(), 0u);

  EXPECT_EQ(Request(TestPipeName(), kNotificationRequestCode), std::vector<uint8_t>{kNoNotification});
}

TEST_F(PipeServerTest, WrongRequestCodeGetsNoAnswerAndTakesNothing) {
  queue_.Push(AlertNumber(1), false, false);
  StartServer(TestPipeName());
  for (uint32_t code : {0u, 0x90909091u, 0x09090909u}) {
    EXPECT_TRUE(Request(TestPipeName(), code).empty()) << code;
  }
  EXPECT_EQ(queue_.size(), 1u);
  EXPECT_EQ(Request(TestPipeName(), kNotificationRequestCode).size(), 1 + kNotificationSize);
}

// A client that connects and says nothing, one that sends half a request
// and waits, and one that asks but never reads its answer: each is dropped
// after the time-out and the next client is served.
TEST_F(PipeServerTest, SilentShortAndStuckClientsDoNotHoldTheServer) {
  queue_.Push(AlertNumber(1), false, false);
  StartServer(TestPipeName());
  const DWORD start = ::GetTickCount();

  Client silent(TestPipeName());
  ASSERT_TRUE(silent.connected());
  bool closed = false;
  EXPECT_TRUE(silent.ReadToEnd(&closed).empty());
  EXPECT_TRUE(closed) << "the silent client was not dropped";

  Client short_request(TestPipeName());
  ASSERT_TRUE(short_request.connected());
  const uint8_t half[2] = {0x90, 0x90};
  ASSERT_TRUE(short_request.Send(half, sizeof(half)));
  EXPECT_TRUE(short_request.ReadToEnd(&closed).empty());
  EXPECT_TRUE(closed) << "the client with half a request was not dropped";

  {
    Client stuck(TestPipeName());
    ASSERT_TRUE(stuck.connected());
    ASSERT_TRUE(stuck.SendCode(kNotificationRequestCode));
    // It neither reads nor closes while the next client asks.
    EXPECT_EQ(Request(TestPipeName(), kNotificationRequestCode), std::vector<uint8_t>{kNoNotification});
  }
  // Each bad client costs the server at most its time-outs and the pause
  // (a few seconds); the bound only guards against a server held for good.
  EXPECT_LT(::GetTickCount() - start, 20000u);
}

struct Chat {
  Client* client;
  HANDLE done;
};

// Writes for up to 15 s, or until the server hangs up.
DWORD WINAPI Chatter(void* parameter) {
  Chat* chat = static_cast<Chat*>(parameter);
  const uint8_t noise[64] = {};
  const DWORD start = ::GetTickCount();
  while (::GetTickCount() - start < 15000 && chat->client->Send(noise, sizeof(noise))) ::Sleep(5);
  ::SetEvent(chat->done);
  return 0;
}

// A client that keeps writing after its answer, instead of closing, is cut
// off at the server's deadline: the next client is served within the
// time-out and the pause, not after the chatter ends.
TEST_F(PipeServerTest, AClientThatKeepsWritingIsCutOffAtTheDeadline) {
  StartServer(TestPipeName());
  Client chatter(TestPipeName());
  ASSERT_TRUE(chatter.connected());
  ASSERT_TRUE(chatter.SendCode(kNotificationRequestCode));
  HANDLE done = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  Chat chat{&chatter, done};
  HANDLE thread = ::CreateThread(nullptr, 0, &Chatter, &chat, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  ::Sleep(200);  // the answer is out; the chatter is on

  const DWORD start = ::GetTickCount();
  EXPECT_EQ(Request(TestPipeName(), kNotificationRequestCode), std::vector<uint8_t>{kNoNotification});
  const DWORD waited = ::GetTickCount() - start;
  // The deadline (1.5 s) and the pause (1 s) with room for a loaded machine,
  // well short of the 15 s the chatter would hold an unbounded server.
  EXPECT_LT(waited, 8000u);
  EXPECT_EQ(::WaitForSingleObject(done, 10000), WAIT_OBJECT_0) << "the server never hung up on the chatter";
  ::WaitForSingleObject(thread, INFINITE);
  ::CloseHandle(thread);
  ::CloseHandle(done);
}

// The server always holds an instance of its pipe, between clients and
// during its pause too: a client never finds the name missing, so there is
// no moment in which another program could create it. (Whether the system
// also refuses a second server under the name depends on it honouring the
// first-instance flag, which wine ignores; qxmemctl's check of the server
// covers that case.)
TEST_F(PipeServerTest, TheNameIsNeverMissingWhileTheServerRuns) {
  StartServer(TestPipeName());
  // Once one client was served the server holds the name for good.
  EXPECT_EQ(Request(TestPipeName(), kNotificationRequestCode), std::vector<uint8_t>{kNoNotification});
  const DWORD start = ::GetTickCount();
  int connected = 0;
  while (::GetTickCount() - start < 4000) {
    HANDLE pipe = ::CreateFileA(TestPipeName().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                0, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) {
      ++connected;  // a client that closes at once: the server moves on to its next instance
      ::CloseHandle(pipe);
    } else {
      const DWORD error = ::GetLastError();
      ASSERT_EQ(error, static_cast<DWORD>(ERROR_PIPE_BUSY)) << "the name was free after " << connected << " clients";
    }
    ::Sleep(10);
  }
  EXPECT_GE(connected, 2);
}

// --- qxmemctl against this process ------------------------------------------

ProgramRun RunQxmemctl(const std::string& arguments) {
  return memctl::RunQxmemctl(memctl::ProgramFolder() + "\\qxmemctl.exe", arguments);
}

class QxmemctlTest : public PipeServerTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(::FindWindowA(kTrayWindowClass, nullptr), nullptr) << "a memory scanner is running";
  }
};

// qxmemctl reads a detection only from the suite's scanner: a server in
// any other program (here this test) is named and refused, and nothing is
// taken from it. (The record as printed from the real scanner is checked by
// the scanner's end-to-end test.)
TEST_F(QxmemctlTest, NextDetectionRefusesAPipeServedByAnotherProgram) {
  PestAlert alert = AlertNumber(7);
  std::strcpy(alert.detection.pest_name, "Trojan.Forged");
  queue_.Push(alert, true, true);
  StartServer(kNotificationPipeName);

  for (const char* arguments : {"next-detection --json", "next-detection"}) {
    const ProgramRun run = RunQxmemctl(arguments);
    EXPECT_EQ(run.exit_code, 5) << run.output;
    EXPECT_NE(run.output.find("qxmemctl: the notification pipe is served by another program ("),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("pipe_server"), std::string::npos) << "names the program: " << run.output;
    EXPECT_EQ(run.output.find("Trojan.Forged"), std::string::npos) << run.output;
  }
  EXPECT_EQ(queue_.size(), 1u) << "nothing was asked of the server";
}

TEST_F(QxmemctlTest, WithoutAScannerItSaysNotRunning) {
  for (const char* command : {"status", "next-detection"}) {
    const ProgramRun run = RunQxmemctl(command);
    EXPECT_EQ(run.exit_code, 3) << command;
    EXPECT_EQ(run.output, "not running\n") << command;
  }
  const ProgramRun bad = RunQxmemctl("status --json");
  EXPECT_EQ(bad.exit_code, 2);
  EXPECT_NE(bad.output.find("--json applies to next-detection and watch only"), std::string::npos) << bad.output;
}

// A window of the scanner's class in this process that answers the control
// messages the way the scanner does, and goes away on WM_DESTROY.
class FakeScannerWindow {
 public:
  FakeScannerWindow() {
    WNDCLASSA window_class = {};
    window_class.lpfnWndProc = &Procedure;
    window_class.hInstance = ::GetModuleHandleA(nullptr);
    window_class.lpszClassName = kTrayWindowClass;
    ::RegisterClassA(&window_class);
    window_ = ::CreateWindowA(kTrayWindowClass, kTrayWindowClass, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                              ::GetModuleHandleA(nullptr), nullptr);
    ::SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~FakeScannerWindow() {
    if (::IsWindow(window_)) ::DestroyWindow(window_);
    ::UnregisterClassA(kTrayWindowClass, ::GetModuleHandleA(nullptr));
  }
  bool created() const { return window_ != nullptr; }

  int active = 1;
  std::vector<UINT> received;

 private:
  static constexpr UINT kDestroyLater = WM_APP + 1;

  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<FakeScannerWindow*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
    if (self == nullptr) return ::DefWindowProcA(window, message, wparam, lparam);
    switch (message) {
      case kShowIconMessage:
        self->received.push_back(message);
        return 0;
      case kQueryActiveMessage:
        self->received.push_back(message);
        return self->active;
      case kStartMessage:
      case kStopMessage:
        self->received.push_back(message);
        self->active = message == kStartMessage ? 1 : 0;
        return 0;
      case WM_DESTROY:
        // Sent from outside, as by the scanner's "/Terminate": go away the
        // way the scanner's ending process would take its window along.
        if (!self->destroying_) {
          self->received.push_back(message);
          self->destroying_ = true;
          ::PostMessageA(window, kDestroyLater, 0, 0);
        }
        return 0;
      case kDestroyLater:
        ::SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        ::DestroyWindow(window);
        return 0;
      default:
        return ::DefWindowProcA(window, message, wparam, lparam);
    }
  }

  HWND window_ = nullptr;
  bool destroying_ = false;
};

TEST_F(QxmemctlTest, ControlCommandsReachTheWindow) {
  FakeScannerWindow window;
  ASSERT_TRUE(window.created());
  struct Case {
    const char* arguments;
    int exit_code;
    const char* output;
  };
  const Case cases[] = {
      {"status", 0, "active\n"}, {"stop", 0, "stopped\n"},   {"status", 1, "stopped\n"},
      {"start", 0, "active\n"},  {"show-icon", 0, ""},       {"terminate", 0, "ended 1 instance\n"},
      {"status", 3, "not running\n"},
  };
  for (const Case& c : cases) {
    const ProgramRun run = RunQxmemctl(c.arguments);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.arguments << ": " << run.output;
    EXPECT_EQ(run.output, c.output) << c.arguments;
  }
  EXPECT_EQ(window.received, (std::vector<UINT>{1044, 1046, 1044, 1044, 1045, 1044, 1026, WM_DESTROY}));
}

}  // namespace
}  // namespace qx::memcheck
