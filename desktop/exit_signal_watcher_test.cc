#include "desktop/exit_signal_watcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "common/base/data_folders.h"
#include "common/port/file_system.h"
#include "common/port/scratch_folder.h"

namespace qx::desktop {
namespace {

using std::chrono::milliseconds;

// Makes file-name changes in folder (an unrelated file created and deleted)
// until the watch has answered; returns false when it has not after 60 s
// (a guard against a hang, not a timing requirement).
bool StirUntilAnswered(const std::string& folder, std::future<bool>& answer) {
  const std::string noise = folder + port::kPathSeparator + "noise.tmp";
  for (int i = 0; i < 1200; ++i) {
    if (answer.wait_for(milliseconds(50)) == std::future_status::ready) return true;
    if (i % 2 == 0) {
      std::FILE* f = std::fopen(noise.c_str(), "wb");
      if (f != nullptr) std::fclose(f);
    } else {
      port::DeletePath(noise);
    }
  }
  return false;
}

TEST(ExitSignalWatcherTest, AnswersTrueWhenTheFileAppears) {
  port::ScratchFolder folder("exit-signal");
  std::future<bool> answer = std::async(std::launch::async, [&] {
    return ExitSignalWatcher::WatchFolder(folder.path(), "mem_ter");
  });
  // Changes that do not create the signal file leave the watch waiting.
  folder.WriteFile("other", "x");
  folder.WriteFile("mem_ter.old", "x");
  EXPECT_EQ(answer.wait_for(milliseconds(300)), std::future_status::timeout);
  folder.WriteFile("mem_ter", "");
  ASSERT_TRUE(StirUntilAnswered(folder.path(), answer));
  EXPECT_TRUE(answer.get());
  // The watcher leaves the file in place.
  port::PathAttributes attributes;
  EXPECT_TRUE(port::GetPathAttributes(folder.Child("mem_ter"), &attributes));
}

TEST(ExitSignalWatcherTest, AFileAlreadyThereCountsAtTheNextChange) {
  port::ScratchFolder folder("exit-signal");
  folder.WriteFile("qxsa.dat", "");
  std::future<bool> answer = std::async(std::launch::async, [&] {
    return ExitSignalWatcher::WatchFolder(folder.path(), "qxsa.dat");
  });
  EXPECT_EQ(answer.wait_for(milliseconds(300)), std::future_status::timeout);
  ASSERT_TRUE(StirUntilAnswered(folder.path(), answer));
  EXPECT_TRUE(answer.get());
}

TEST(ExitSignalWatcherTest, AnswersFalseWhenTheFolderCannotBeWatched) {
  port::ScratchFolder folder("exit-signal");
  EXPECT_FALSE(ExitSignalWatcher::WatchFolder(folder.Child("missing"), "mem_ter"));
}

constexpr char kSignalName[] = "qx-desktop-exit-signal-test.sig";

std::string SignalPath() {
  std::string folder;
  EXPECT_TRUE(ExecutableFolder(&folder));
  return folder + port::kPathSeparator + kSignalName;
}

void WatchInModuleFolderThenSignal() {
  std::promise<bool> never;
  std::future<bool> unanswered = never.get_future();
  if (!StartExitSignalThread(kSignalName)) std::exit(3);
  std::this_thread::sleep_for(milliseconds(200));
  std::FILE* f = std::fopen(SignalPath().c_str(), "wb");
  if (f == nullptr) std::exit(4);
  std::fclose(f);
  std::string folder;
  ExecutableFolder(&folder);
  StirUntilAnswered(folder, unanswered);  // the thread ends the process meanwhile
  std::exit(5);
}

TEST(ExitSignalThreadDeathTest, EndsTheProcessWithCodeZero) {
  port::DeletePath(SignalPath());
  EXPECT_EXIT(WatchInModuleFolderThenSignal(), ::testing::ExitedWithCode(0), "");
  port::DeletePath(SignalPath());
}

}  // namespace
}  // namespace qx::desktop
