#include "desktop/message_box.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "common/port/scratch_folder.h"
#include "common/port/system.h"

#if defined(_WIN32)
#include <windows.h>

#include "desktop/testing/ui_driver_win32.h"
#endif

namespace qx::desktop {
namespace {

TEST(MessageBoxTest, ScriptedMessagesRecordEveryBoxAndGiveTheAnswers) {
  ScriptedMessages messages;
  messages.Answer(MessageAnswer::kNo);
  int owner_token = 0;
  EXPECT_FALSE(AskYesNo("Quellix", "Run Tapwatch?", MessageIcon::kQuestion, &owner_token));
  // Queue empty: the first button answers.
  EXPECT_TRUE(AskYesNo("Tapwatch", "Reboot now?", MessageIcon::kInformation));
  ShowError("Quellix Memory Scanner", "Error creating systray window.");
  // Boxes from other threads and from common code's port::ShowMessage reach
  // the same recorder.
  std::thread([] { port::ShowMessage("Quellix", "from the port layer", MessageIcon::kWarning); }).join();

  const std::vector<MessageRequest> shown = messages.shown();
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[0].caption, "Quellix");
  EXPECT_EQ(shown[0].text, "Run Tapwatch?");
  EXPECT_EQ(shown[0].buttons, MessageButtons::kYesNo);
  EXPECT_EQ(shown[0].icon, MessageIcon::kQuestion);
  EXPECT_EQ(shown[0].owner, &owner_token);
  EXPECT_EQ(shown[2].buttons, MessageButtons::kOk);
  EXPECT_EQ(shown[2].icon, MessageIcon::kError);
  EXPECT_EQ(shown[3].text, "from the port layer");
  EXPECT_EQ(shown[3].icon, MessageIcon::kWarning);
}

// The message log takes plain OK boxes, which ask nothing. A question is
// never answered from the environment: it reaches the real box (on Windows
// answered here through the UI test driver, natively a line on standard
// error), never the log.
TEST(MessageBoxTest, TheMessageLogTakesPlainBoxesButNeverAnswersQuestions) {
  port::ScratchFolder folder("message-box");
  const std::string log = folder.Child("messages.log");
  ASSERT_TRUE(port::SetEnvironmentValue("QX_MESSAGE_LOG", log));
  ShowError("Crumbwatch", "plain box");
  for (MessageButtons buttons : {MessageButtons::kYesNo, MessageButtons::kYesNoCancel}) {
#if defined(_WIN32)
    // Someone has to press a button of the real box: "No", never the first.
    // The user looks until the box has been answered, however late it shows
    // (under load it can take longer than one search's time-out).
    std::atomic<bool> answered{false};
    std::thread user([&answered] {
      while (!answered.load()) {
        ui_driver::MessageBoxInfo box;
        if (ui_driver::WaitForMessageBox("Quellix question", ::GetCurrentProcessId(), &box, 1000)) {
          ui_driver::AnswerMessageBox(box.hwnd, IDNO);
        }
      }
    });
    EXPECT_EQ(ShowMessageBox({"Quellix question", "question", MessageIcon::kQuestion, buttons, nullptr}),
              MessageAnswer::kNo);
    answered.store(true);
    user.join();
#else
    ShowMessageBox({"Quellix question", "question", MessageIcon::kQuestion, buttons, nullptr});
#endif
  }
  ASSERT_TRUE(port::SetEnvironmentValue("QX_MESSAGE_LOG", ""));
  EXPECT_EQ(port::ScratchFolder::ReadFile(log), "Crumbwatch: plain box\n");
}

TEST(MessageBoxTest, RemovingTheRecorderRemovesThePortSinkToo) {
  port::ScratchFolder folder("message-box");
  const std::string log = folder.Child("messages.log");
  { ScriptedMessages messages; }
  ASSERT_TRUE(port::SetEnvironmentValue("QX_MESSAGE_LOG", log));
  port::ShowMessage("Quellix", "after", MessageIcon::kError);
  ASSERT_TRUE(port::SetEnvironmentValue("QX_MESSAGE_LOG", ""));
  EXPECT_EQ(port::ScratchFolder::ReadFile(log), "Quellix: after\n");
}

}  // namespace
}  // namespace qx::desktop
