/*
 * Checks the setup helper's pure functions with fixed cases: which paths count as a suite program
 * in the folder, which signal files a set of running programs needs, how the exit code is packed,
 * and which command lines are accepted.
 */
#include "installer/suite_programs.h"

#include <gtest/gtest.h>

namespace qx::installer {
namespace {

TEST(SuiteProgramAt, OnlyTheSuitesProgramsDirectlyInTheFolder) {
  const std::string folder = "C:\\Program Files\\Quellix";
  const struct {
    const char* path;
    uint32_t bit;
  } kCases[] = {
      {"C:\\Program Files\\Quellix\\qxmemcheck.exe", kMemCheckBit},
      {"c:\\program files\\QUELLIX\\QXMEMCHECK.EXE", kMemCheckBit},
      {"C:/Program Files/Quellix/crumbwatch.exe", kCrumbwatchBit},
      {"C:\\Program Files\\Quellix\\tapwatch.exe", kTapwatchBit},
      // Same name elsewhere: another install, a copy, a subfolder.
      {"C:\\Other\\qxmemcheck.exe", 0},
      {"C:\\Program Files\\Quellix\\old\\qxmemcheck.exe", 0},
      {"C:\\Program Files\\Quellix2\\qxmemcheck.exe", 0},
      {"C:\\Program Files\\qxmemcheck.exe", 0},
      // Other programs of the folder are not asked to end.
      {"C:\\Program Files\\Quellix\\QuellixCl.exe", 0},
      {"C:\\Program Files\\Quellix\\qxmemcheck.exe.bak", 0},
      {"qxmemcheck.exe", 0},
      {"", 0},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(SuiteProgramAt(c.path, folder), c.bit) << c.path;
    // Each case runs again with a trailing separator on the folder, which SuiteProgramAt strips
    // before comparing.
    EXPECT_EQ(SuiteProgramAt(c.path, folder + "\\"), c.bit) << c.path << " (folder with separator)";
  }
  // Without the empty-folder check, this path's empty directory part would equal the empty folder
  // and give kMemCheckBit.
  EXPECT_EQ(SuiteProgramAt("\\qxmemcheck.exe", ""), 0u) << "an empty folder matches nothing";
}

TEST(SignalFilesFor, EachSignalOnceForWhatRuns) {
  EXPECT_EQ(SignalFilesFor(0), std::vector<std::string>{});
  EXPECT_EQ(SignalFilesFor(kMemCheckBit), std::vector<std::string>{"mem_ter"});
  EXPECT_EQ(SignalFilesFor(kCrumbwatchBit), std::vector<std::string>{"qxsa.dat"});
  // Crumbwatch and tapwatch share qxsa.dat, so it appears once.
  EXPECT_EQ(SignalFilesFor(kCrumbwatchBit | kTapwatchBit), std::vector<std::string>{"qxsa.dat"});
  EXPECT_EQ(SignalFilesFor(kAllProgramBits), (std::vector<std::string>{"mem_ter", "qxsa.dat"}));
}

TEST(StopExitCode, RunningBitsThenStillRunningBits) {
  EXPECT_EQ(StopExitCode(0, 0), 0);
  EXPECT_EQ(StopExitCode(kMemCheckBit | kTapwatchBit, 0), 5);
  // Was 3 and still 2 gives 3 | 32 = 35.
  EXPECT_EQ(StopExitCode(kMemCheckBit | kCrumbwatchBit, kCrumbwatchBit), 2 | 1 | (2 << 4));
  // A program that was not running cannot be "still running".
  EXPECT_EQ(StopExitCode(kMemCheckBit, kTapwatchBit), 1);
  // With all seven bits both running and still running the code is 119, below 128, so a full
  // result never reads as a failure.
  EXPECT_LT(StopExitCode(kAllProgramBits, kAllProgramBits), kHelperFailed);
}

TEST(ParseStopRequest, FolderAndBoundedWait) {
  StopRequest request;
  ASSERT_TRUE(ParseStopRequest({"stop", "C:\\Q"}, &request));
  EXPECT_EQ(request.folder, "C:\\Q");
  EXPECT_EQ(request.wait_seconds, kDefaultWaitSeconds);
  // The verb is matched without regard to case, and 600 is the largest wait accepted.
  ASSERT_TRUE(ParseStopRequest({"STOP", "C:\\Q", "600"}, &request));
  EXPECT_EQ(request.wait_seconds, 600u);
  // Refused: wrong argument count, an empty folder, another verb, waits 0 and 601 outside 1..600,
  // a sign, a suffix and more than three digits.
  const std::vector<std::vector<std::string>> kRefused = {
      {}, {"stop"}, {"stop", ""}, {"start", "C:\\Q"}, {"stop", "C:\\Q", "0"}, {"stop", "C:\\Q", "601"},
      {"stop", "C:\\Q", "-5"}, {"stop", "C:\\Q", "5s"}, {"stop", "C:\\Q", "99999999999"}, {"stop", "C:\\Q", "1", "x"},
  };
  for (const auto& arguments : kRefused) {
    EXPECT_FALSE(ParseStopRequest(arguments, &request)) << arguments.size();
  }
}

}  // namespace
}  // namespace qx::installer
