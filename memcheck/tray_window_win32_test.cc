// The tray window in this process: the quick-check step at creation, the
// control messages, and which menu items are greyed (menus can be read
// only inside their own process under wine, so this is checked here rather
// than end to end).
#include "memcheck/tray_window_win32.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "memcheck/tray_protocol.h"
#include "memcheck/tray_window_res.h"

namespace qx::memcheck {
namespace {

constexpr DWORD kHangGuardMs = 20000;
constexpr char kTestClass[] = "QXMEM_SysTray_test";

class RecordingQuickCheck : public QuickCheckStep {
 public:
  void Run(HWND /*window*/, UINT_PTR timer_id) override { timer_ids.push_back(timer_id); }
  std::vector<UINT_PTR> timer_ids;  // written on the window's thread before it is published
};

HWND WaitForOwnMenu() {
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < kHangGuardMs) {
    for (HWND w = FindWindowA("#32768", nullptr); w != nullptr; w = FindWindowExA(nullptr, w, "#32768", nullptr)) {
      DWORD pid = 0;
      GetWindowThreadProcessId(w, &pid);
      if (pid == GetCurrentProcessId() && IsWindowVisible(w)) return w;
    }
    Sleep(25);
  }
  return nullptr;
}

// One window for the whole program, on a thread of its own as in the
// program. It and what it points to are never destroyed: destroying the
// window would end the process.
struct Shared {
  TrayIcon tray;
  WatchFlags flags;
  RecordingQuickCheck quick_check;
  TrayContext context;
  std::atomic<bool> ready{false};
};

class TrayWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    shared_ = new Shared;
    shared_->tray.icon = LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_APPLICATION));
    shared_->context.instance = GetModuleHandleA(nullptr);
    shared_->context.tray = &shared_->tray;
    shared_->context.flags = &shared_->flags;
    shared_->context.quick_check = &shared_->quick_check;
    std::thread([] {
      desktop::Window::Register(shared_->context.instance, kTestClass);
      auto* window = new TrayWindow(shared_->context);
      if (window->Create(shared_->context.instance, kTestClass, kTestClass, WS_POPUP)) shared_->ready = true;
      desktop::Window::RunMessageLoop();
    }).detach();
    const DWORD start = GetTickCount();
    while (!shared_->ready && GetTickCount() - start < kHangGuardMs) Sleep(10);
  }

  void SetUp() override {
    ASSERT_TRUE(shared_->ready);
    window_ = shared_->tray.window;
    shared_->flags.active = 1;
  }

  static inline Shared* shared_ = nullptr;
  HWND window_ = nullptr;
};

TEST_F(TrayWindowTest, CreationRunsTheQuickCheckAndControlMessagesSetTheActiveFlag) {
  ASSERT_FALSE(shared_->quick_check.timer_ids.empty());
  EXPECT_EQ(shared_->quick_check.timer_ids.front(), kQuickCheckTimerId);
  EXPECT_EQ(SendMessageA(window_, kQueryActiveMessage, 0, 0), 1);
  SendMessageA(window_, kStopMessage, 0, 0);
  EXPECT_EQ(shared_->flags.active.load(), 0);
  EXPECT_EQ(SendMessageA(window_, kQueryActiveMessage, 0, 0), 0);
  SendMessageA(window_, kStartMessage, 0, 0);
  EXPECT_EQ(SendMessageA(window_, kQueryActiveMessage, 0, 0), 1);
  EXPECT_EQ(SendMessageA(window_, WM_QUERYENDSESSION, 0, 0), 1);
  const size_t runs = shared_->quick_check.timer_ids.size();
  SendMessageA(window_, WM_TIMER, kQuickCheckTimerId, 0);
  EXPECT_EQ(shared_->quick_check.timer_ids.size(), runs + 1);
}

TEST_F(TrayWindowTest, TheMenuGreysStartWhileActiveAndStopWhileStopped) {
  for (const uint8_t active : {1, 0}) {
    shared_->flags.active = active;
    ASSERT_TRUE(PostMessageA(window_, kIconCallbackMessage, 1, WM_RBUTTONUP));
    HWND menu_window = WaitForOwnMenu();
    ASSERT_NE(menu_window, nullptr);
    HMENU menu = reinterpret_cast<HMENU>(SendMessageA(menu_window, MN_GETHMENU, 0, 0));
    ASSERT_NE(menu, nullptr);
    const UINT start = GetMenuState(menu, IDM_QX_TRAY_START, MF_BYCOMMAND);
    const UINT stop = GetMenuState(menu, IDM_QX_TRAY_STOP, MF_BYCOMMAND);
    ASSERT_NE(start, static_cast<UINT>(-1));
    ASSERT_NE(stop, static_cast<UINT>(-1));
    EXPECT_EQ((start & MF_GRAYED) != 0, active == 1);
    EXPECT_EQ((stop & MF_GRAYED) != 0, active == 0);
    EXPECT_EQ(GetMenuItemCount(menu), 4);
    PostMessageA(menu_window, WM_KEYDOWN, VK_ESCAPE, 0);
    const DWORD begin = GetTickCount();
    while (IsWindowVisible(menu_window) && GetTickCount() - begin < kHangGuardMs) Sleep(10);
    EXPECT_EQ(shared_->flags.active.load(), active) << "Escape chooses nothing";
  }
}

}  // namespace
}  // namespace qx::memcheck
