// The UI test driver against its test dialog, run as a separate program so
// that every call crosses a process boundary as in the programs' tests.
#include "desktop/testing/ui_driver_win32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "common/process/test_child_process.h"
#include "desktop/testing/png_check.h"
#include "desktop/testing/test_dialog.h"
#include "desktop/testing/test_dialog_res.h"

namespace qx::ui_driver {
namespace {

// The fixture and the in-process test both look the dialog up by this exact caption, and
// WindowQuery compares it case-sensitively.
constexpr char kDialogCaption[] = "Driver Test Dialog";
constexpr char kBoxCaption[] = "Driver Test Box";
// This is the rich edit's text as ReadRichText gives it, with each paragraph break as one '\n'.
// That is why an offset found in it can be passed straight to ReadCharFormat as a character
// position.
constexpr char kRichText[] = "Pest Found: Sample.Pest\nCategory: Test sample";
// A program's first window under wine can take long (fonts, libraries).
constexpr DWORD kStartMs = 30000;
// Picked up by the PNG check that runs after this test (see CMakeLists.txt).
constexpr char kScreenshotFile[] = "ui_driver_screenshot.png";

using qx::test_support::BesideSelf;

// Reads in text mode and returns an empty string when the file does not exist, so a missing result
// file makes every find() below fail rather than crash.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each test starts its own copy of the dialog program and works on that copy's dialog, so no state
// carries from one test to the next.
class UiDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // One result file per test name. The old one is removed first so that a file left by an
    // earlier run cannot satisfy a later find().
    result_path_ = BesideSelf("ui_driver_result_" + name + ".txt");
    std::remove(result_path_.c_str());
    // The dialog program gets the result path as its only argument. The tests then look for lines
    // such as "edit=...", "check=...", "answer=..." and "list_checked=..." in that file.
    ASSERT_TRUE(child_.Start(BesideSelf("qx_ui_driver_test_dialog.exe"), {result_path_}));
    WindowQuery query;
    query.class_name = "#32770";
    query.caption = kDialogCaption;
    // Restricting the query to the child's process keeps a dialog with the same caption in another
    // process from being taken.
    query.process_id = child_.id();
    // This uses kStartMs rather than the 10 s default, because the program's first window can be
    // slow to appear.
    dialog_ = WaitForTopWindow(query, kStartMs);
    ASSERT_NE(dialog_, nullptr) << "the test dialog did not appear";
  }

  // Ends the dialog with `button` and returns the program's exit code.
  int EndWith(int button) {
    // PressButton only posts the command, so WaitUntilGone confirms that the dialog ended. The
    // callers expect the exit code to equal the id of the button that ended it.
    EXPECT_TRUE(PressButton(dialog_, button));
    EXPECT_TRUE(WaitUntilGone(dialog_));
    return child_.Wait();
  }

  // The file is read again on every call. It is only complete once the child has ended, which is
  // why the tests call Result() after EndWith.
  std::string Result() { return ReadWholeFile(result_path_); }

  test_support::ChildProcess child_;
  std::string result_path_;
  HWND dialog_ = nullptr;
};

TEST_F(UiDriverTest, FindsWindowsByClassCaptionAndProcess) {
  WindowQuery wrong_caption;
  wrong_caption.caption = "No Such Dialog";
  wrong_caption.process_id = child_.id();
  EXPECT_EQ(FindTopWindow(wrong_caption), nullptr);
  // The process matches but the caption does not: the immediate search and a 200 ms poll both give
  // null.
  EXPECT_EQ(WaitForTopWindow(wrong_caption, 200), nullptr);

  WindowQuery other_process;
  other_process.caption = kDialogCaption;
  // The caption is right but the process id is the test's own, which proves the process filter
  // alone excludes the child's dialog.
  other_process.process_id = GetCurrentProcessId();
  EXPECT_EQ(FindTopWindow(other_process), nullptr);

  // ListProcessWindows includes hidden windows, so the dialog is looked up by handle among them
  // rather than assumed to be first.
  const std::vector<WindowInfo> windows = ListProcessWindows(child_.id());
  const auto found = std::find_if(windows.begin(), windows.end(), [&](const WindowInfo& w) { return w.hwnd == dialog_; });
  ASSERT_NE(found, windows.end());
  EXPECT_EQ(found->class_name, "#32770");
  EXPECT_EQ(found->caption, kDialogCaption);
  EXPECT_TRUE(found->visible);

  // A set only shows that each id is present; count() is 1 whether or not two controls share an
  // id.
  std::set<int> ids;
  for (const WindowInfo& child : ListChildWindows(dialog_)) ids.insert(child.control_id);
  for (int id : {IDC_QX_EDIT, IDC_QX_CHECK, IDC_QX_SHOW_BOX, IDC_QX_RICH, IDC_QX_LIST, IDOK, IDCANCEL}) {
    EXPECT_EQ(ids.count(id), 1u) << id;
  }
  EXPECT_NE(FindControl(dialog_, IDC_QX_EDIT), nullptr);
  // WaitForControl returns at once for a control that already exists; the 200 ms bound only
  // matters if it does not.
  EXPECT_NE(WaitForControl(dialog_, IDC_QX_RICH, 200), nullptr);
  // No such id: GetDlgItem fails and the nested scan finds nothing, so the result is null.
  EXPECT_EQ(FindControl(dialog_, 4242), nullptr);
  EXPECT_EQ(EndWith(IDCANCEL), IDCANCEL);
}

TEST_F(UiDriverTest, ReadsAndSetsTextsAcrossProcesses) {
  EXPECT_EQ(ControlText(dialog_, IDC_QX_EDIT), "initial text");
  // WM_GETTEXT returns the raw text, so the '&' mnemonic marker is still there.
  EXPECT_EQ(ControlText(dialog_, IDC_QX_SHOW_BOX), "Show &Box");
  EXPECT_EQ(ControlText(dialog_, IDC_QX_ANSWER), "answer: none");
  EXPECT_EQ(TextOf(dialog_), kDialogCaption);
  // A missing control yields an empty string, not an error.
  EXPECT_EQ(ControlText(dialog_, 4242), "");

  HWND edit = FindControl(dialog_, IDC_QX_EDIT);
  const std::string long_text(300, 'x');
  // Three cases: ordinary text, empty text (WM_SETTEXT must still report success), and 300
  // characters. ReadText sizes its buffer from WM_GETTEXTLENGTH, so length is no limit.
  for (const std::string& text : {std::string("changed by the driver"), std::string(), long_text}) {
    ASSERT_TRUE(SetText(edit, text));
    EXPECT_EQ(TextOf(edit), text);
  }
  // The quotes check that the dialog writes the edit's text into the result file exactly as it is.
  ASSERT_TRUE(SetText(edit, "final \"quoted\" text"));
  EXPECT_EQ(EndWith(IDOK), IDOK);
  EXPECT_NE(Result().find("edit=final \"quoted\" text\n"), std::string::npos) << Result();
}

TEST_F(UiDriverTest, SetsCheckBoxesAsAUserWouldAndTheDialogHearsIt) {
  HWND check = FindControl(dialog_, IDC_QX_CHECK);
  EXPECT_EQ(CheckState(check), BST_UNCHECKED);
  ASSERT_TRUE(SetCheck(check, true));
  EXPECT_EQ(CheckState(check), BST_CHECKED);
  // SetCheck reads the state before clicking and returns true without a click, so the dialog's
  // click count stays at 1.
  ASSERT_TRUE(SetCheck(check, true));  // already set: no click
  EXPECT_EQ(ControlText(dialog_, IDC_QX_CLICKS), "clicks: 1");
  ASSERT_TRUE(SetCheck(check, false));
  ASSERT_TRUE(SetCheck(check, true));
  // Clicks on true, false, true make 3; the repeated true added none.
  EXPECT_EQ(ControlText(dialog_, IDC_QX_CLICKS), "clicks: 3");
  EXPECT_TRUE(IsEnabled(check));
  EXPECT_EQ(EndWith(IDOK), IDOK);
  EXPECT_NE(Result().find("check=1\n"), std::string::npos) << Result();
}

TEST_F(UiDriverTest, ReadsAndAnswersAMessageBox) {
  // The button is posted, so this returns even though the child is now inside the message box's
  // modal loop.
  ASSERT_TRUE(PressButton(dialog_, IDC_QX_SHOW_BOX));  // returns while the box is open
  MessageBoxInfo box;
  ASSERT_TRUE(WaitForMessageBox(kBoxCaption, child_.id(), &box));
  EXPECT_EQ(box.caption, kBoxCaption);
  EXPECT_EQ(box.text, "Answer the driver's question?");
  std::sort(box.buttons.begin(), box.buttons.end());
  // ReadMessageBox lists buttons in z order, so they are sorted first. IDCANCEL (2), IDYES (6) and
  // IDNO (7) then compare in that order.
  EXPECT_EQ(box.buttons, (std::vector<int>{IDCANCEL, IDYES, IDNO}));
  MessageBoxInfo again;
  // The dialog has no static control 0xFFFF, so ReadMessageBox refuses it.
  EXPECT_FALSE(ReadMessageBox(dialog_, &again)) << "the dialog itself is no message box";
  // AnswerMessageBox checks the offered buttons before pressing, so the box stays open for the
  // next line.
  EXPECT_FALSE(AnswerMessageBox(box.hwnd, IDOK, 200)) << "IDOK is not on this box";
  ASSERT_TRUE(AnswerMessageBox(box.hwnd, IDNO));
  // The dialog shows MessageBox's return value, and IDNO is 7.
  EXPECT_EQ(ControlText(dialog_, IDC_QX_ANSWER), "answer: 7");
  MessageBoxInfo none;
  // After the answer, no box with this caption appears for 200 ms.
  EXPECT_FALSE(WaitForMessageBox(kBoxCaption, child_.id(), &none, 200));
  EXPECT_EQ(EndWith(IDOK), IDOK);
  EXPECT_NE(Result().find("answer=7\n"), std::string::npos) << Result();
}

TEST_F(UiDriverTest, PressesButtonsThatOpenNestedModalDialogs) {
  ASSERT_TRUE(PressButton(dialog_, IDC_QX_OPEN_INNER));
  WindowQuery inner_query;
  inner_query.caption = "Driver Test Inner";
  inner_query.process_id = child_.id();
  HWND inner = WaitForTopWindow(inner_query);
  ASSERT_NE(inner, nullptr);
  // While the inner modal dialog runs, its owner is disabled.
  EXPECT_FALSE(IsEnabled(dialog_)) << "the owner is disabled while the inner dialog runs";
  ASSERT_TRUE(PressButton(inner, IDOK));
  ASSERT_TRUE(WaitUntilGone(inner));
  EXPECT_TRUE(IsWindow(dialog_));
  EXPECT_EQ(EndWith(IDOK), IDOK);
}

TEST_F(UiDriverTest, EscapeKeyAndCloseEndTheDialogAsCancel) {
  // PressKey posts to the focused control of the dialog's thread, so the dialog manager turns
  // Escape into IDCANCEL.
  ASSERT_TRUE(PressKey(dialog_, VK_ESCAPE));
  ASSERT_TRUE(WaitUntilGone(dialog_));
  EXPECT_EQ(child_.Wait(), IDCANCEL);
  // 2 is IDCANCEL.
  EXPECT_NE(Result().find("result=2\n"), std::string::npos) << Result();
}

TEST_F(UiDriverTest, ClickButtonAndPostCloseReachTheDialog) {
  HWND check = FindControl(dialog_, IDC_QX_CHECK);
  ASSERT_TRUE(ClickButton(check));
  // ClickButton only posts BM_CLICK, so the state is polled for up to 200 × 25 ms = 5 s.
  for (int i = 0; i < 200 && CheckState(check) != BST_CHECKED; ++i) Sleep(kPollMs);
  EXPECT_EQ(CheckState(check), BST_CHECKED);
  // WM_CLOSE on a standard dialog ends it as IDCANCEL, as the next lines expect.
  ASSERT_TRUE(PostClose(dialog_));
  ASSERT_TRUE(WaitUntilGone(dialog_));
  EXPECT_EQ(child_.Wait(), IDCANCEL);
}

TEST_F(UiDriverTest, ReadsRichTextAndItsCharacterFormats) {
  HWND rich = FindControl(dialog_, IDC_QX_RICH);
  std::string text;
  ASSERT_TRUE(ReadRichText(rich, &text));
  ASSERT_EQ(text, kRichText);

  const COLORREF navy = RGB(0, 0, 128), maroon = RGB(128, 0, 0), red = RGB(255, 0, 0);
  struct Case {
    const char* part;
    COLORREF color;
    bool bold, italic;
  };
  for (const Case& c : {Case{"Pest Found:", maroon, false, true}, Case{"Sample.Pest", red, true, false},
                        Case{"Category:", maroon, false, true}, Case{"Test sample", navy, false, false}}) {
    SCOPED_TRACE(c.part);
    const size_t at = text.find(c.part);
    ASSERT_NE(at, std::string::npos);
    CharFormat f;
    // The range is [at, at + length of the part), for example 11 characters for "Sample.Pest".
    ASSERT_TRUE(ReadCharFormat(rich, static_cast<int32_t>(at), static_cast<int32_t>(at + strlen(c.part)), &f));
    EXPECT_TRUE(f.uniform_face && f.uniform_color && f.uniform_bold && f.uniform_italic);
    EXPECT_EQ(f.face_name, "Verdana");
    EXPECT_EQ(f.color, c.color);
    EXPECT_FALSE(f.auto_color);
    EXPECT_EQ(f.bold, c.bold);
    EXPECT_EQ(f.italic, c.italic);
    EXPECT_FALSE(f.underline);
  }
  // A range over two formats reports them as mixed.
  CharFormat mixed;
  // The whole text spans several colours and both bold and plain runs, so those mask bits are
  // cleared. It is Verdana throughout, so the face stays uniform.
  ASSERT_TRUE(ReadCharFormat(rich, 0, static_cast<int32_t>(text.size()), &mixed));
  EXPECT_FALSE(mixed.uniform_color);
  EXPECT_FALSE(mixed.uniform_bold);
  EXPECT_TRUE(mixed.uniform_face);
  CharFormat bad;
  // An empty range [5, 5) is refused.
  EXPECT_FALSE(ReadCharFormat(rich, 5, 5, &bad));
  // 0x1 is no window, so the call fails instead of touching another process's memory.
  EXPECT_FALSE(ReadCharFormat(reinterpret_cast<HWND>(0x1), 0, 1, &bad));
  EXPECT_EQ(EndWith(IDOK), IDOK);
}

TEST_F(UiDriverTest, ReadsListViewRowsColumnsImagesAndItemData) {
  HWND list = FindControl(dialog_, IDC_QX_LIST);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(ListRowCount(list), 4);
  ASSERT_EQ(ListColumnCount(list), 3);
  const struct {
    const char* heading;
    int width;
  } columns[] = {{"Name", 90}, {"Kind", 70}, {"Note", 120}};
  for (int i = 0; i < 3; ++i) {
    std::string heading;
    int width = 0;
    ASSERT_TRUE(ReadListColumn(list, i, &heading, &width)) << i;
    EXPECT_EQ(heading, columns[i].heading);
    EXPECT_EQ(width, columns[i].width);
  }
  std::string heading;
  // Index 3 is one past the last column.
  EXPECT_FALSE(ReadListColumn(list, 3, &heading));

  struct Expected {
    std::vector<std::string> texts;
    int image;
    bool has_data;
  };
  // Row 3's 300-character note is under kListTextLimit (1023), so it must come back whole.
  // has_data means the row's lParam is non-zero.
  const std::vector<Expected> expected = {
      {{"alpha", "first", "with data"}, 0, true},
      {{"beta", "second", ""}, 1, true},
      {{"gamma", "", "no data"}, 2, false},
      {{"delta", "", std::string(300, 'x')}, 0, true},
  };
  std::vector<ListRow> rows;
  ASSERT_TRUE(ReadListRows(list, &rows));
  ASSERT_EQ(rows.size(), expected.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].texts, expected[i].texts);
    EXPECT_EQ(rows[i].image, expected[i].image);
    EXPECT_EQ(rows[i].has_data, expected[i].has_data);
    // Every row shows a check box and starts unchecked (0, not -1).
    EXPECT_EQ(rows[i].checked, 0);
  }
  uint64_t data = 0;
  ASSERT_TRUE(ReadListItemData(list, 1, &data));
  // Row 1's item data is the value 22.
  EXPECT_EQ(data, 22u);
  EXPECT_EQ(ListText(list, 0, 1), "first");
  EXPECT_EQ(FindListRow(list, 0, "gamma"), 2);
  // The search can be made in any column; here "no data" is found in column 2.
  EXPECT_EQ(FindListRow(list, 2, "no data"), 2);
  EXPECT_EQ(FindListRow(list, 0, "omega"), -1);

  // Rows and columns that do not exist.
  std::string text;
  int image = 0;
  // Row 4 is one past the end, and -1 is negative; both must be refused.
  EXPECT_FALSE(ReadListText(list, 4, 0, &text));
  EXPECT_FALSE(ReadListText(list, -1, 0, &text));
  EXPECT_FALSE(ReadListImage(list, 4, &image));
  EXPECT_EQ(ListCheckState(list, 4), -1);
  EXPECT_FALSE(SetListCheck(list, 4, true));
  ListRow row;
  EXPECT_FALSE(ReadListRow(list, 9, &row));
  // A handle that is not a window makes the row count -1.
  EXPECT_EQ(ListRowCount(reinterpret_cast<HWND>(0x1)), -1);
  EXPECT_EQ(EndWith(IDOK), IDOK);
}

TEST_F(UiDriverTest, ChecksListViewRowsAndClicksColumnHeadings) {
  HWND list = FindControl(dialog_, IDC_QX_LIST);
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(SetListCheck(list, 0, true));
  ASSERT_TRUE(SetListCheck(list, 2, true));
  ASSERT_TRUE(SetListCheck(list, 2, true));  // already set
  ASSERT_TRUE(SetListCheck(list, 3, true));
  // Row 3 is set and then cleared, so in the end only rows 0 and 2 are checked, as
  // "list_checked=0,2" confirms.
  ASSERT_TRUE(SetListCheck(list, 3, false));
  EXPECT_EQ(ListCheckState(list, 0), 1);
  EXPECT_EQ(ListCheckState(list, 1), 0);
  EXPECT_EQ(ListCheckState(list, 2), 1);
  EXPECT_EQ(ListCheckState(list, 3), 0);

  // The dialog hears each click as LVN_COLUMNCLICK for that column.
  const std::string event_before = ControlText(dialog_, IDC_QX_LIST_EVENT);
  EXPECT_EQ(event_before, "column: none");
  int clicks = 0;
  for (int column : {2, 0, 1}) {
    ASSERT_TRUE(ClickListColumn(list, column));
    // The dialog shows the clicked column together with a running count of clicks.
    const std::string wanted = "column: " + std::to_string(column) + " (clicks " + std::to_string(++clicks) + ")";
    // ClickListColumn only posts the mouse messages, so the event text is polled for up to 5 s.
    for (int i = 0; i < 200 && ControlText(dialog_, IDC_QX_LIST_EVENT) != wanted; ++i) Sleep(kPollMs);
    EXPECT_EQ(ControlText(dialog_, IDC_QX_LIST_EVENT), wanted);
  }
  // Column 3 has no header item, so there is no place to click.
  EXPECT_FALSE(ClickListColumn(list, 3));
  EXPECT_EQ(EndWith(IDOK), IDOK);
  // What the dialog itself reads from its list at the end.
  EXPECT_NE(Result().find("list_checked=0,2\n"), std::string::npos) << Result();
}

TEST_F(UiDriverTest, SavesAScreenshotAsPng) {
  RECT rect{};
  ASSERT_TRUE(GetWindowRect(dialog_, &rect));
  Image image;
  ASSERT_TRUE(CaptureWindow(dialog_, &image));
  // The capture includes frame and caption, so its size must equal GetWindowRect's rectangle.
  EXPECT_EQ(image.width, rect.right - rect.left);
  EXPECT_EQ(image.height, rect.bottom - rect.top);
  std::set<uint32_t> colours;
  // Packs each pixel's R, G and B into one 24-bit key; the i + 2 bound skips any incomplete
  // trailing triple.
  for (size_t i = 0; i + 2 < image.rgb.size(); i += 3) {
    colours.insert(static_cast<uint32_t>(image.rgb[i]) << 16 | image.rgb[i + 1] << 8 | image.rgb[i + 2]);
  }
  // A blank or failed capture would give only one or two colours.
  EXPECT_GE(colours.size(), 4u) << "a dialog with text and controls has more than a few colours";

  std::string error;
  // The relative name puts the file in the current folder, where the later PNG check looks for it.
  ASSERT_TRUE(SaveWindowPng(dialog_, kScreenshotFile, &error)) << error;
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadFileBytes(kScreenshotFile, &bytes));
  DecodedPng png;
  ASSERT_TRUE(DecodePng(bytes, &png, &error)) << error;
  EXPECT_EQ(png.width, image.width);
  EXPECT_EQ(png.height, image.height);
  // SaveWindowPng fails when the window cannot be captured.
  EXPECT_FALSE(SaveWindowPng(reinterpret_cast<HWND>(0x1), "never.png", &error));
  EXPECT_EQ(EndWith(IDOK), IDOK);
}

// The same calls on a dialog that runs on another thread of the test's own
// process (the scratch block for rich-edit formats is then our own memory).
TEST(UiDriverInProcessTest, DrivesADialogOnAnotherThreadOfItsOwnProcess) {
  // The UI thread writes this result while the main thread reads it, so it is atomic.
  std::atomic<int> result{-1};
  std::thread ui([&result] { result = RunTestDialog(nullptr); });
  WindowQuery query;
  query.caption = kDialogCaption;
  query.process_id = GetCurrentProcessId();
  HWND dialog = WaitForTopWindow(query, kStartMs);
  // The checks use EXPECT rather than ASSERT: an ASSERT would return before join(), and destroying
  // a joinable std::thread calls std::terminate.
  if (dialog) {
    std::string text;
    EXPECT_TRUE(ReadRichText(FindControl(dialog, IDC_QX_RICH), &text));
    EXPECT_EQ(text, kRichText);
    CharFormat f;
    const int32_t at = static_cast<int32_t>(text.find("Sample.Pest"));
    // 11 is the length of "Sample.Pest".
    EXPECT_TRUE(ReadCharFormat(FindControl(dialog, IDC_QX_RICH), at, at + 11, &f));
    EXPECT_TRUE(f.bold);
    EXPECT_EQ(f.color, RGB(255, 0, 0));
    HWND list = FindControl(dialog, IDC_QX_LIST);
    EXPECT_EQ(ListText(list, 2, 2), "no data");
    EXPECT_TRUE(SetListCheck(list, 1, true));
    EXPECT_EQ(ListCheckState(list, 1), 1);
    EXPECT_TRUE(SetText(FindControl(dialog, IDC_QX_EDIT), "in process"));
    EXPECT_EQ(ControlText(dialog, IDC_QX_EDIT), "in process");
    EXPECT_TRUE(PressButton(dialog, IDC_QX_SHOW_BOX));
    MessageBoxInfo box;
    EXPECT_TRUE(WaitForMessageBox(kBoxCaption, GetCurrentProcessId(), &box));
    // Checking box.hwnd first keeps a failed wait from passing a null handle to AnswerMessageBox.
    EXPECT_TRUE(box.hwnd && AnswerMessageBox(box.hwnd, IDYES));
    EXPECT_EQ(ControlText(dialog, IDC_QX_ANSWER), "answer: 6");
    // OK ends the dialog, so RunTestDialog returns and join() can finish.
    EXPECT_TRUE(PressButton(dialog, IDOK));
  }
  ui.join();  // the dialog ends by OK, or never showed (RunTestDialog failed)
  // This is asserted only after join(), for the same reason the checks above avoid ASSERT.
  ASSERT_NE(dialog, nullptr) << "the dialog did not appear (result " << result << ")";
  EXPECT_EQ(result, IDOK);
}

}  // namespace
}  // namespace qx::ui_driver
