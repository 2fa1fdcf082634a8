/*
 * Tests for the system port: messages go to a sink or to the QX_MESSAGE_LOG file before the native
 * box, environment values are set and removed, and the tick clock, the process id and
 * self-termination are checked. The sink and the environment variable are process-wide, so each
 * test that sets one clears it again before its checks can fail and return early.
 */
#include "common/port/system.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/port/scratch_folder.h"

namespace qx::port {
namespace {

struct Shown {
  std::string caption;
  std::string text;
  MessageIcon icon;
};

TEST(SystemTest, SinkReceivesEveryMessageInsteadOfABox) {
  std::vector<Shown> shown;
  SetMessageSink([&](const std::string& caption, const std::string& text, MessageIcon icon) {
    shown.push_back({caption, text, icon});
  });
  ShowMessage("Quellix", "first", MessageIcon::kError);
  ShowMessage("Tapwatch", "second", MessageIcon::kInformation);
  // Clears the sink before asserting, so a failed ASSERT cannot leave installed a lambda that
  // refers to this test's local vector.
  SetMessageSink(nullptr);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].caption, "Quellix");
  EXPECT_EQ(shown[0].text, "first");
  EXPECT_EQ(shown[0].icon, MessageIcon::kError);
  EXPECT_EQ(shown[1].caption, "Tapwatch");
  EXPECT_EQ(shown[1].icon, MessageIcon::kInformation);
}

TEST(SystemTest, MessageLogCollectsMessagesWhenNoSinkIsSet) {
  ScratchFolder folder("messages");
  const std::string log = folder.Child("messages.log");
  ASSERT_TRUE(SetEnvironmentValue("QX_MESSAGE_LOG", log));
  ShowMessage("Quellix", "one", MessageIcon::kError);
  ShowMessage("Quellix", "two", MessageIcon::kWarning);
  // A sink still comes first.
  int sunk = 0;
  // With both a sink and the log set, the third message reaches only the sink, so the log ends
  // with exactly two lines.
  SetMessageSink([&](const std::string&, const std::string&, MessageIcon) { ++sunk; });
  ShowMessage("Quellix", "three", MessageIcon::kError);
  SetMessageSink(nullptr);
  ASSERT_TRUE(SetEnvironmentValue("QX_MESSAGE_LOG", ""));
  EXPECT_EQ(sunk, 1);
  EXPECT_EQ(ScratchFolder::ReadFile(log), "Quellix: one\nQuellix: two\n");
}

TEST(SystemTest, EnvironmentValuesSetAndRemove) {
  EXPECT_EQ(EnvironmentValue("QX_PORT_TEST_VARIABLE"), "");
  ASSERT_TRUE(SetEnvironmentValue("QX_PORT_TEST_VARIABLE", "a value"));
  EXPECT_EQ(EnvironmentValue("QX_PORT_TEST_VARIABLE"), "a value");
  ASSERT_TRUE(SetEnvironmentValue("QX_PORT_TEST_VARIABLE", ""));
  EXPECT_EQ(EnvironmentValue("QX_PORT_TEST_VARIABLE"), "");
}

TEST(SystemTest, TickCountAdvancesWithTime) {
  const uint32_t start = TickCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  // The lower bound of 40 against a 60 ms sleep leaves slack for a coarse clock, and the upper
  // bound catches a counter that jumped.
  const uint32_t elapsed = TickCount() - start;  // wraps correctly in 32 bits
  EXPECT_GE(elapsed, 40u);
  EXPECT_LT(elapsed, 60000u);
}

TEST(SystemTest, ProcessFacts) {
  EXPECT_NE(CurrentProcessId(), 0u);
#ifndef _WIN32
  EXPECT_FALSE(RunningUnderWine());
#endif
}

TEST(SystemDeathTest, TerminateCurrentProcessExitsWithZero) {
  EXPECT_EXIT(TerminateCurrentProcess(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace qx::port
