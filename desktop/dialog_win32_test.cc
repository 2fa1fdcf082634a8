/*
 * Tests the Dialog and Window bases end to end: a modal dialog built from a test resource and a
 * hidden popup window, each subclassed so that its handlers record what reached them. The dialog
 * test checks that text and check state round-trip through the helpers, that a throwing handler
 * does not stop later messages, and that a missing template gives -1. The window test checks
 * repeated registration, WM_CREATE during Create, a custom message's result, and that a throw
 * answers 0.
 */
#include "desktop/dialog_win32.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "desktop/dialog_win32_test_res.h"

namespace qx::desktop {
namespace {

// Private message numbers in the WM_APP range, shared by both test classes; kFinish is the command
// id that TestDialog::OnCommand takes as its cue to read back and end.
constexpr UINT kPoke = WM_APP + 1;
constexpr UINT kThrow = WM_APP + 2;
constexpr int kFinish = 300;

// Fills its controls at start, then (through posted messages, so the
// dispatch runs inside the dialog's own loop) throws from a handler, reads
// the controls back and ends.
class TestDialog : public Dialog {
 public:
  std::string text_read;
  bool checked_read = false;
  int pokes = 0;

 protected:
  // The three posts queue in order behind WM_INITDIALOG, so throw, poke and finish arrive inside
  // the modal loop; pokes reaching 1 after the throw shows the exception did not end that loop.
  bool OnInit() override {
    SetItemText(IDC_DESKTOP_TEST_EDIT, "hello");
    SetChecked(IDC_DESKTOP_TEST_CHECK, true);
    ::PostMessageA(hwnd(), kThrow, 0, 0);
    ::PostMessageA(hwnd(), kPoke, 0, 0);
    ::PostMessageA(hwnd(), WM_COMMAND, MAKEWPARAM(kFinish, BN_CLICKED), 0);
    return true;
  }
  bool OnCommand(int id, int code, HWND control) override {
    // Other ids go to the base, which ends the dialog with IDOK or IDCANCEL.
    if (id != kFinish) return Dialog::OnCommand(id, code, control);
    text_read = ItemText(IDC_DESKTOP_TEST_EDIT);
    checked_read = IsChecked(IDC_DESKTOP_TEST_CHECK);
    // 42 becomes RunModal's return value, which the test checks.
    End(42);
    return true;
  }
  bool OnMessage(UINT message, WPARAM, LPARAM, INT_PTR* result) override {
    if (message == kThrow) throw std::runtime_error("must not leave the procedure");
    if (message != kPoke) return false;
    ++pokes;
    *result = 0;
    return true;
  }
};

TEST(DialogTest, DispatchesToTheObjectAndContainsExceptions) {
  TestDialog dialog;
  EXPECT_EQ(dialog.RunModal(::GetModuleHandleA(nullptr), IDD_DESKTOP_TEST_DIALOG, nullptr), 42);
  EXPECT_EQ(dialog.text_read, "hello");
  EXPECT_TRUE(dialog.checked_read);
  EXPECT_EQ(dialog.pokes, 1);
  // 999 names no template in the module, so the dialog cannot be created and RunModal gives -1.
  TestDialog missing;
  EXPECT_EQ(missing.RunModal(::GetModuleHandleA(nullptr), 999, nullptr), -1);
}

class TestWindow : public Window {
 public:
  int creates = 0;
  int custom = 0;

 protected:
  // WM_CREATE arrives during Create, after WM_NCCREATE has stored the object, so creates is
  // already 1 when Create returns.
  bool OnMessage(UINT message, WPARAM wparam, LPARAM, LRESULT* result) override {
    switch (message) {
      case WM_CREATE: ++creates; *result = 0; return true;
      // The test sends wparam 5, so custom becomes 5, and 7 comes back as SendMessageA's result.
      case kPoke: custom += static_cast<int>(wparam); *result = 7; return true;
      case kThrow: throw std::runtime_error("must not leave the procedure");
      default: return false;
    }
  }
};

TEST(WindowTest, HiddenWindowReachesItsObject) {
  HINSTANCE instance = ::GetModuleHandleA(nullptr);
  ASSERT_TRUE(Window::Register(instance, "QX_DESKTOP_TEST_WINDOW"));
  EXPECT_TRUE(Window::Register(instance, "QX_DESKTOP_TEST_WINDOW"));  // again: still fine
  TestWindow window;
  ASSERT_TRUE(window.Create(instance, "QX_DESKTOP_TEST_WINDOW", "QX_DESKTOP_TEST_WINDOW", WS_POPUP));
  EXPECT_EQ(window.creates, 1);
  // Finding the window by class name shows that Create used the registered class.
  EXPECT_EQ(::FindWindowA("QX_DESKTOP_TEST_WINDOW", nullptr), window.hwnd());
  EXPECT_EQ(::SendMessageA(window.hwnd(), kPoke, 5, 0), 7);
  EXPECT_EQ(window.custom, 5);
  // An exception in a handler is contained: the message counts as unhandled.
  EXPECT_EQ(::SendMessageA(window.hwnd(), kThrow, 0, 0), 0);
  ::DestroyWindow(window.hwnd());
}

}  // namespace
}  // namespace qx::desktop
