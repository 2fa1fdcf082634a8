// The real launcher under Windows: a test child copied in as the main
// program records the command line it was given.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "common/base/data_folders.h"
#include "common/port/file_system.h"
#include "desktop/folder_readers.h"
#include "desktop/main_program_launcher.h"
#include "desktop/settings_fixture.h"

namespace qx::desktop {
namespace {

class RealLauncherTest : public SettingsFixture {
 protected:
  RealLauncherTest() : SettingsFixture({kLocationValue, kCLLocationValue, kMainProgramOptionsValue}) {}

  // Copies the test child into folder as "QuellixCl.exe"; returns its path.
  static std::string InstallChild(const std::string& folder) {
    std::string bin;
    EXPECT_TRUE(ExecutableFolder(&bin));
    const std::string target = folder + "\\" + kMainProgramName;
    EXPECT_TRUE(::CopyFileA((bin + "\\qx_desktop_launch_test_child.exe").c_str(), target.c_str(), FALSE));
    return target;
  }
};

TEST_F(RealLauncherTest, StartsTheMainProgramWithTheLineAndWaitsForIt) {
  const std::string folder = scratch_.MakeFolder("main program");
  const std::string child = InstallChild(folder);
  SetString(kCLLocationValue, folder);
  MemScannerOptions options;
  options.quarantine = 1;
  std::strcpy(options.extra_arguments, "-x ");
  const std::string pest = "C:\\Program Files\\pest.exe";
  ASSERT_EQ(LaunchMainProgram(pest, options, "Sample.Pest"), LaunchResult::kEnded);

  std::string program = AsRead(folder) + kMainProgramName;
  if (program.find(' ') != std::string::npos) program = "\"" + program + "\"";
  // "ended" is there: the launch returned only after the child had ended.
  EXPECT_EQ(port::ScratchFolder::ReadFile(child + ".log"),
            program + " \"" + pest + "\" -x  /NoSound /NoLogAfter /NoPause /Quarantine /Pest=\"Sample.Pest\"\nended\n");
}

// A main program that outlives the wait limit is left running and the
// launch returns: the child pauses 300 ms before it writes "ended".
TEST_F(RealLauncherTest, AProgramStillRunningAtTheLimitIsNoLongerWaitedFor) {
  const std::string folder = scratch_.MakeFolder("slow");
  const std::string child = InstallChild(folder);
  SetString(kCLLocationValue, folder);
  EXPECT_EQ(LaunchMainProgram("C:\\pest.exe", MemScannerOptions(), "", SystemProcessStarter(), 20),
            LaunchResult::kStillRunning);
  // It goes on and ends by itself.
  for (int i = 0; i < 100 && port::ScratchFolder::ReadFile(child + ".log").find("ended") == std::string::npos; ++i) {
    ::Sleep(50);
  }
  EXPECT_NE(port::ScratchFolder::ReadFile(child + ".log").find("ended"), std::string::npos);
}

TEST_F(RealLauncherTest, LaunchesFromSeveralThreadsAllRun) {
  const std::string folder = scratch_.MakeFolder("parallel");
  const std::string child = InstallChild(folder);
  SetString(kCLLocationValue, folder);
  bool started[3] = {};
  std::thread threads[3];
  for (int i = 0; i < 3; ++i) {
    threads[i] = std::thread([&, i] {
      started[i] =
          LaunchMainProgram("C:\\p" + std::to_string(i) + ".exe", MemScannerOptions(), "") == LaunchResult::kEnded;
    });
  }
  for (std::thread& t : threads) t.join();
  for (bool s : started) EXPECT_TRUE(s);
  const std::string log = port::ScratchFolder::ReadFile(child + ".log");
  for (int i = 0; i < 3; ++i) EXPECT_NE(log.find("\"C:\\p" + std::to_string(i) + ".exe\""), std::string::npos);
}

TEST_F(RealLauncherTest, MissingProgramFailsAndTheCurrentFolderIsNeverSearched) {
  const std::string empty = scratch_.MakeFolder("empty");
  SetString(kCLLocationValue, empty);
  EXPECT_EQ(LaunchMainProgram("C:\\pest.exe", MemScannerOptions(), ""), LaunchResult::kNotStarted);

  // Both values stale: a "QuellixCl.exe" in the current folder must not run.
  const std::string current = scratch_.MakeFolder("current");
  const std::string planted = InstallChild(current);
  SetString(kCLLocationValue, scratch_.Child("gone"));
  SetString(kLocationValue, scratch_.Child("gone"));
  char saved[MAX_PATH + 1];
  ASSERT_NE(::GetCurrentDirectoryA(sizeof(saved), saved), 0u);
  ASSERT_TRUE(::SetCurrentDirectoryA(current.c_str()));
  LaunchMainProgram("C:\\pest.exe", MemScannerOptions(), "");  // may run a stand-in in the own folder
  ::SetCurrentDirectoryA(saved);
  port::PathAttributes attributes;
  EXPECT_FALSE(port::GetPathAttributes(planted + ".log", &attributes));
}

}  // namespace
}  // namespace qx::desktop
