/*
 * Tests CookieLog in a temporary folder of its own for each test, with the "logs" subfolder
 * created in advance. The options wait 1 ms between lock attempts and use a fixed clock. The tests
 * check CR LF appends, counting and trimming, refusal while another holds the lock or the folder
 * is missing, and that two threads or two processes writing at once lose no line and leave no lock
 * file behind. One test starts this same binary twice as child processes.
 */
#include "crumbwatch/cookie_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/port/file_system.h"
#include "common/port/system.h"
#include "common/process/test_child_process.h"

namespace qx::crumbwatch {
namespace {

namespace fs = std::filesystem;

class CookieLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("qx_cookie_log_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    // CookieLog never creates the logs folder, so the fixture creates it.
    fs::create_directories(folder_ / "logs");
    log_path_ = LogFilePath(folder_.string(), "tester", port::kPathSeparator);
    lock_path_ = (folder_ / kLogLockFileName).string();
  }
  void TearDown() override { fs::remove_all(folder_); }

  // 100000 retries 1 ms apart let a writer wait for the other writer instead of giving up.
  CookieLogOptions FastOptions(int32_t retries = 100000) const {
    CookieLogOptions options;
    options.lock_retries = retries;
    options.lock_pause = std::chrono::milliseconds(1);
    // The fixed date gives the "01/02/2004 00:00:00" prefix the expected lines use.
    options.clock = [] {
      LogTime t;
      t.month = 1;
      t.day = 2;
      t.year = 2004;
      return t;
    };
    return options;
  }

  std::vector<std::string> LogLines() const {
    std::ifstream in(log_path_, std::ios::binary);
    std::vector<std::string> lines;
    // getline splits at LF only, so every line read back keeps its CR.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  void WriteLog(int lines) const {
    std::ofstream out(log_path_, std::ios::binary);
    // Lines are written with CR LF, as the log itself writes them.
    for (int i = 1; i <= lines; ++i) out << "old " << i << "\r\n";
  }

  fs::path folder_;
  std::string log_path_;
  std::string lock_path_;
};

TEST_F(CookieLogTest, EventsAreAppendedWithCrLf) {
  WriteLog(2);
  CookieLog log(log_path_, lock_path_, FastOptions());
  log.StartCounting();
  // StartCounting finds the 2 lines already in the log.
  EXPECT_EQ(2, log.line_counter());
  ASSERT_TRUE(log.Write(EventText(true, "me@ads.com.txt")));
  EXPECT_EQ(3, log.line_counter());
  const std::vector<std::string> lines = LogLines();
  ASSERT_EQ(3u, lines.size());
  EXPECT_EQ("01/02/2004 00:00:00 ~ [action:deleted ] found spyware cookie me@ads.com.txt\r", lines[2]);
  EXPECT_FALSE(fs::exists(lock_path_));
}

// The counter starts at 250, above kLogCountEvery. The write brings the log to 251 lines and
// resets the counter, the count of 251 is over kLogTrimAbove, and the last 100 lines remain: old
// 152 to old 250 plus the new line.
TEST_F(CookieLogTest, The101stEventCountsTheLogAndALongLogIsCutToItsLast100Lines) {
  WriteLog(250);
  CookieLog log(log_path_, lock_path_, FastOptions());
  log.StartCounting();
  ASSERT_EQ(250, log.line_counter());
  ASSERT_TRUE(log.Write(EventText(true, "new")));
  EXPECT_EQ(0, log.line_counter());
  const std::vector<std::string> lines = LogLines();
  ASSERT_EQ(kLogKeepLines, lines.size());
  EXPECT_EQ("old 152\r", lines.front());
  EXPECT_NE(std::string::npos, lines.back().find("cookie new"));
  EXPECT_FALSE(fs::exists(log_path_ + ".tmp"));
  EXPECT_FALSE(fs::exists(lock_path_));
}

TEST_F(CookieLogTest, ACountedLogOfAtMost200LinesStays) {
  CookieLog log(log_path_, lock_path_, FastOptions());
  // After 100 writes the counter is 100, not yet above the threshold, so there is no count.
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(log.Write(EventText(true, "c")));
  EXPECT_EQ(100, log.line_counter());
  ASSERT_TRUE(log.Write(EventText(true, "c")));
  // The 101st write resets the counter and counts 101 lines, too few to trim.
  EXPECT_EQ(0, log.line_counter());  // counted: 101 lines, not trimmed
  EXPECT_EQ(101u, LogLines().size());
}

TEST_F(CookieLogTest, AHeldLockOrAMissingLogsFolderLeavesTheEventUnlogged) {
  // With 2 retries, a blocked write gives up after three 1 ms attempts.
  CookieLog log(log_path_, lock_path_, FastOptions(2));
  {
    // A second holder in the same process stands in for another process.
    LogLockFile other(lock_path_, 0, std::chrono::milliseconds(0));
    ASSERT_TRUE(other.held());
    EXPECT_FALSE(log.Write(EventText(true, "blocked")));
  }
  // The refused writer did not delete the other's lock file; the other's destructor removed it.
  EXPECT_FALSE(fs::exists(lock_path_));
  EXPECT_TRUE(log.Write(EventText(true, "after")));
  EXPECT_EQ(1u, LogLines().size());

  fs::remove_all(folder_ / "logs");
  EXPECT_FALSE(log.Write(EventText(true, "nowhere")));
  // The failed write created neither the folder nor a leftover lock file.
  EXPECT_FALSE(fs::exists(folder_ / "logs"));  // the folder is never created
  EXPECT_FALSE(fs::exists(lock_path_));
}

// Two writers that share nothing but the files, as two processes would:
// only the lock file keeps them apart.
TEST_F(CookieLogTest, TwoWritersAtOnceLoseNoLineAndLeaveNoLockFile) {
  constexpr int kEach = 100;  // the counter never passes 100: no count, no trim
  auto writer = [this](char tag) {
    // Each thread has a CookieLog of its own, so the mutex is not shared and only the lock file
    // keeps the writers apart.
    CookieLog log(log_path_, lock_path_, FastOptions());
    for (int i = 0; i < kEach; ++i) {
      ASSERT_TRUE(log.Write(EventText(true, std::string(1, tag) + std::to_string(i))));
    }
  };
  std::thread a(writer, 'a');
  std::thread b(writer, 'b');
  a.join();
  b.join();
  const std::vector<std::string> lines = LogLines();
  ASSERT_EQ(2u * kEach, lines.size());
  int next[2] = {0, 0};
  for (const std::string& line : lines) {
    const std::string prefix = "01/02/2004 00:00:00 ~ [action:deleted ] found spyware cookie ";
    ASSERT_EQ(0u, line.rfind(prefix, 0)) << line;
    // The name is what follows the prefix, without the trailing CR.
    const std::string name = line.substr(prefix.size(), line.size() - prefix.size() - 1);
    const int who = name[0] == 'a' ? 0 : 1;
    EXPECT_EQ(std::to_string(next[who]++), name.substr(1)) << line;  // each writer's lines in order
  }
  EXPECT_FALSE(fs::exists(lock_path_));
}

// The writer of the two-process test: acts only when started by that test,
// which names the folder and the writer's tag in the environment.
TEST(CookieLogChildTest, Writer) {
  const std::string folder = port::EnvironmentValue("QX_CW_LOG_FOLDER");
  const std::string tag = port::EnvironmentValue("QX_CW_LOG_TAG");
  // When run on its own this test does nothing.
  if (folder.empty() || tag.empty()) GTEST_SKIP() << "runs as the child of TwoProcessesAtOnce...";
  CookieLogOptions options;
  options.lock_retries = 100000;
  options.lock_pause = std::chrono::milliseconds(1);
  CookieLog log(LogFilePath(folder, "tester", port::kPathSeparator),
                folder + port::kPathSeparator + kLogLockFileName, options);
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(log.Write(EventText(true, tag + std::to_string(i))));
}

TEST_F(CookieLogTest, TwoProcessesAtOnceLoseNoLineAndLeaveNoLockFile) {
  // The children inherit the environment as it is at Start, so the folder is set once and the tag
  // is set again before each start.
  ASSERT_TRUE(port::SetEnvironmentValue("QX_CW_LOG_FOLDER", folder_.string()));
  test_support::ChildProcess children[2];
  const char* tags[2] = {"a", "b"};
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(port::SetEnvironmentValue("QX_CW_LOG_TAG", tags[i]));
    // The child is this same binary, limited to the Writer test.
    ASSERT_TRUE(children[i].Start(test_support::SelfPath(), {"--gtest_filter=CookieLogChildTest.Writer"}));
  }
  // Cleared so the Writer test skips if it later runs in this process.
  port::SetEnvironmentValue("QX_CW_LOG_FOLDER", "");
  port::SetEnvironmentValue("QX_CW_LOG_TAG", "");
  // Exit status 0 means every assertion in that child passed.
  for (auto& child : children) EXPECT_EQ(0, child.Wait());
  std::vector<std::string> lines = LogLines();
  EXPECT_EQ(200u, lines.size());
  int next[2] = {0, 0};
  for (const std::string& line : lines) {
    const size_t at = line.rfind(' ');
    ASSERT_NE(std::string::npos, at) << line;
    // The name is the text after the last space, without the trailing CR.
    const std::string name = line.substr(at + 1, line.size() - at - 2);  // without the CR
    const int who = name[0] == 'a' ? 0 : 1;
    EXPECT_EQ(std::to_string(next[who]++), name.substr(1)) << line;
  }
  // Each child released and deleted the lock file on every write.
  EXPECT_FALSE(fs::exists(lock_path_));
}

}  // namespace
}  // namespace qx::crumbwatch
