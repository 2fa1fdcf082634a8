// The sample keyboard monitor as the keylogger detector's tests meet it: it
// installs its global keyboard hook, waits, and ends on request; its hook
// DLL is a file the detector's heuristic takes for a keyboard monitor.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "common/process/test_child_process.h"

namespace {

constexpr char kMonitor[] = "samplekeymon.exe";
constexpr char kHookDll[] = "samplekeyhook.dll";
constexpr DWORD kHookedWaitMs = 30000;  // a guard against a hang, not a speed goal

using qx::test_support::BesideSelf;

std::string UniqueEvent(const char* tag) {
  return "QxSampleKeyMonTest" + std::to_string(GetCurrentProcessId()) + tag;
}

std::string Utf16(const std::string& ascii) {
  std::string wide;
  for (char c : ascii) wide += std::string{c, '\0'};
  return wide;
}

class ManualEvent {
 public:
  explicit ManualEvent(const std::string& name) : handle_(CreateEventA(nullptr, TRUE, FALSE, name.c_str())) {}
  ~ManualEvent() {
    if (handle_) CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

TEST(SampleKeyMonitorTest, InstallsItsHookAndEndsOnItsEvent) {
  const std::string event = UniqueEvent("a");
  ManualEvent stop(event), hooked(event + "Hooked");
  ASSERT_NE(stop.get(), nullptr);
  ASSERT_NE(hooked.get(), nullptr);
  qx::test_support::ChildProcess monitor;
  ASSERT_TRUE(monitor.Start(BesideSelf(kMonitor), {"/event=" + event}));
  ASSERT_EQ(WaitForSingleObject(hooked.get(), kHookedWaitMs), WAIT_OBJECT_0) << "the hook was not installed";
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, monitor.id());
  ASSERT_NE(process, nullptr);
  EXPECT_EQ(WaitForSingleObject(process, 200), static_cast<DWORD>(WAIT_TIMEOUT)) << "still waiting";
  CloseHandle(process);
  SetEvent(stop.get());
  EXPECT_EQ(monitor.Wait(), 0);
}

// Gives `window` the keyboard focus and delivers one F24 keystroke to it,
// handling this thread's messages until `done` says so or the guard expires.
template <typename Done>
bool DeliverKeystroke(HWND window, Done done) {
  SetForegroundWindow(window);
  SetFocus(window);
  INPUT keys[2] = {};
  keys[0].type = keys[1].type = INPUT_KEYBOARD;
  keys[0].ki.wVk = keys[1].ki.wVk = VK_F24;
  keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, keys, sizeof(INPUT));
  for (DWORD waited = 0; waited < kHookedWaitMs; waited += 50) {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    if (done()) return true;
    Sleep(50);
  }
  return false;
}

// What the detector relies on: a process that receives a keystroke while
// the monitor runs gets the hook DLL loaded.
TEST(SampleKeyMonitorTest, KeystrokeLoadsTheHookDllIntoThisProcess) {
  ASSERT_EQ(GetModuleHandleA(kHookDll), nullptr);
  const std::string event = UniqueEvent("c");
  ManualEvent stop(event), hooked(event + "Hooked");
  qx::test_support::ChildProcess monitor;
  ASSERT_TRUE(monitor.Start(BesideSelf(kMonitor), {"/event=" + event}));
  ASSERT_EQ(WaitForSingleObject(hooked.get(), kHookedWaitMs), WAIT_OBJECT_0);
  HWND window = CreateWindowExA(0, "EDIT", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(DeliverKeystroke(window, [] { return GetModuleHandleA(kHookDll) != nullptr; }));
  DestroyWindow(window);
  SetEvent(stop.get());
  EXPECT_EQ(monitor.Wait(), 0);
}

TEST(SampleKeyMonitorTest, StopCommandEndsIt) {
  const std::string event = UniqueEvent("b");
  ManualEvent hooked(event + "Hooked");
  qx::test_support::ChildProcess monitor, stopper;
  ASSERT_TRUE(monitor.Start(BesideSelf(kMonitor), {"/event=" + event}));
  ASSERT_EQ(WaitForSingleObject(hooked.get(), kHookedWaitMs), WAIT_OBJECT_0);
  ASSERT_TRUE(stopper.Start(BesideSelf(kMonitor), {"/STOP", "/event=" + event}));
  EXPECT_EQ(stopper.Wait(), 0);
  EXPECT_EQ(monitor.Wait(), 0);
}

TEST(SampleKeyMonitorTest, RefusesUnknownArgumentsAndMalformedDllPaths) {
  for (const char* argument : {"/frobnicate", "/hookdll=zz", "/hookdll=414", "/hookdll=ff"}) {
    SCOPED_TRACE(argument);
    qx::test_support::ChildProcess monitor;
    ASSERT_TRUE(monitor.Start(BesideSelf(kMonitor), {argument}));
    EXPECT_EQ(monitor.Wait(), 2);
  }
}

// What the detector's heuristic reads in the file: the hook function's name,
// and none of the trusted vendors' names in UTF-16LE.
TEST(SampleKeyMonitorTest, HookDllLooksLikeAKeyboardMonitor) {
  std::ifstream in(BesideSelf(kHookDll), std::ios::binary);
  ASSERT_TRUE(in);
  std::stringstream bytes;
  bytes << in.rdbuf();
  const std::string file = bytes.str();
  EXPECT_NE(file.find("CallNextHookEx"), std::string::npos);
  for (const char* vendor : {"Microsoft Corporation", "Logitech", "Yahoo"}) {
    EXPECT_EQ(file.find(Utf16(vendor)), std::string::npos) << vendor;
  }
}

}  // namespace
