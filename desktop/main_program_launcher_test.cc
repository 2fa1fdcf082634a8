/*
 * Tests the launcher's folder lookup and hand-over without starting anything: RecordingStarter
 * stands in for the process start, notes each program path, command line and wait limit it gets,
 * and answers with a result the test picks. The fixture is built with the three settings values
 * these tests set, and each test writes them with SetString before calling LaunchMainProgram or
 * FindMainProgram. The checks cover which folder is chosen, the exact line handed over, and that
 * the starter's answer comes back unchanged.
 */
#include "desktop/main_program_launcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/base/data_folders.h"
#include "common/port/file_system.h"
#include "desktop/folder_readers.h"
#include "desktop/settings_fixture.h"

namespace qx::desktop {
namespace {

constexpr char kSep = port::kPathSeparator;

// Every call is appended to runs, so a test can tell from the count whether a launch reached the
// starter at all; result is returned as it stands, kEnded unless a test changes it.
class RecordingStarter : public ProcessStarter {
 public:
  LaunchResult RunAndWait(const std::string& program_path, const std::string& command_line,
                          uint32_t wait_limit_ms) override {
    runs.push_back({program_path, command_line, wait_limit_ms});
    return result;
  }
  struct Run {
    std::string program_path;
    std::string command_line;
    uint32_t wait_limit_ms;
  };
  std::vector<Run> runs;
  LaunchResult result = LaunchResult::kEnded;
};

class MainProgramLauncherTest : public SettingsFixture {
 protected:
  MainProgramLauncherTest() : SettingsFixture({kLocationValue, kCLLocationValue, kMainProgramOptionsValue}) {}
  RecordingStarter starter_;
  const std::string pest_ = std::string("C:") + kSep + "pest.exe";
};

TEST_F(MainProgramLauncherTest, FreshSettingsUseTheProgramsOwnFolderFromTheFirstLaunch) {
  std::string own;
  ASSERT_TRUE(OwnFolder(&own));
  MemScannerOptions options;
  options.remove = 1;
  ASSERT_EQ(LaunchResult::kEnded, LaunchMainProgram(pest_, options, "Sample.Pest", starter_));
  ASSERT_EQ(LaunchResult::kEnded, LaunchMainProgram(pest_, options, "Sample.Pest", starter_));
  ASSERT_EQ(starter_.runs.size(), 2u);
  const std::string program = WithSeparator(own) + kMainProgramName;
  for (const RecordingStarter::Run& run : starter_.runs) {
    EXPECT_EQ(run.program_path, program);
    EXPECT_EQ(run.command_line,
              program + " \"" + pest_ + "\" /NoSound /NoLogAfter /NoPause /Delete /Pest=\"Sample.Pest\"");
  }
  // After the launches both settings values hold the own folder itself, without the separator that
  // WithSeparator adds for the program path.
  EXPECT_EQ(GetString(kCLLocationValue), own);
  EXPECT_EQ(GetString(kLocationValue), own);
}

TEST_F(MainProgramLauncherTest, FolderOrderAndUnusableFolders) {
  std::string own;
  ASSERT_TRUE(OwnFolder(&own));
  const std::string cl = scratch_.MakeFolder("cl");
  const std::string main = scratch_.MakeFolder("main");
  const std::string gone = scratch_.Child("gone");
  struct Case {
    const char* what;
    std::string cl_value, location_value;
    std::string folder;
  };
  // A folder that no longer exists counts as unusable, just like an empty value, and the lookup
  // falls through to the next source.
  const Case cases[] = {
      {"command-line edition first", cl, main, AsRead(cl)},
      {"stale QXCLLocation: QXLocation", gone, main, AsRead(main)},
      {"empty QXCLLocation: QXLocation", "", main, AsRead(main)},
      {"both stale: own folder, never the current one", gone, gone, WithSeparator(own)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both values are overwritten on each pass, so no case depends on what an earlier one left
    // behind.
    SetString(kCLLocationValue, c.cl_value);
    SetString(kLocationValue, c.location_value);
    std::string program;
    ASSERT_TRUE(FindMainProgram(&program));
    EXPECT_EQ(program, c.folder + kMainProgramName);
  }
}

TEST_F(MainProgramLauncherTest, SettingsTextRefusalsAndTheStartersAnswer) {
  SetString(kCLLocationValue, scratch_.path());
  SetString(kMainProgramOptionsValue, "/Log");
  MemScannerOptions options;
  ASSERT_EQ(LaunchResult::kEnded, LaunchMainProgram(pest_, options, "", starter_));
  ASSERT_EQ(starter_.runs.size(), 1u);
  // The settings text "/Log" comes after the quoted pest path and before the fixed switches.
  EXPECT_EQ(starter_.runs[0].command_line,
            AsRead(scratch_.path()) + kMainProgramName + " \"" + pest_ + "\" /Log /NoSound /NoLogAfter /NoPause");
  // The wait is bounded: ten minutes unless the caller says otherwise.
  EXPECT_EQ(starter_.runs[0].wait_limit_ms, 600000u);

  starter_.result = LaunchResult::kNotStarted;
  EXPECT_EQ(LaunchResult::kNotStarted, LaunchMainProgram(pest_, options, "", starter_));
  starter_.result = LaunchResult::kStillRunning;
  // An explicit 25 ms limit must reach the starter unchanged, and kStillRunning must be passed
  // back as is.
  EXPECT_EQ(LaunchResult::kStillRunning, LaunchMainProgram(pest_, options, "", starter_, 25));
  ASSERT_EQ(starter_.runs.size(), 3u);
  EXPECT_EQ(starter_.runs[2].wait_limit_ms, 25u);

  // A refused command line starts nothing.
  EXPECT_EQ(LaunchResult::kNotStarted, LaunchMainProgram("C:\\a\" /Delete \"b", options, "", starter_));
  // Still 3: the pest path holding a double quote was refused before any call to the starter.
  EXPECT_EQ(starter_.runs.size(), 3u);
}

}  // namespace
}  // namespace qx::desktop
