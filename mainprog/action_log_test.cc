/*
 * Tests the action log. FormatLogLine joins a record's six fields with tabs, ends the line with CR
 * LF, and percent-escapes any tab, CR or LF inside a field. UtcTimeText renders seconds since the
 * epoch as a fixed 20-character UTC stamp, including a leap day and a negative time. AppendToLog
 * adds one line per call; once the log passes its byte limit, the previous log is kept as the
 * single old generation.
 */
#include "mainprog/action_log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "common/port/file_system.h"
#include "common/port/scratch_folder.h"

namespace qx::mainprog {
namespace {

TEST(ActionLogTest, LineFormat) {
  const LogRecord record{"2024-05-01T12:30:00Z", "QUARANTINE", "done", "Trojan.Sample\tPest",
                         "C:\\a\r\nb.exe", "entry 1"};
  EXPECT_EQ(FormatLogLine(record),
            "2024-05-01T12:30:00Z\tQUARANTINE\tdone\tTrojan.Sample%09Pest\tC:\\a%0D%0Ab.exe\tentry 1\r\n");
}

TEST(ActionLogTest, UtcTimes) {
  EXPECT_EQ(UtcTimeText(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(UtcTimeText(951782400), "2000-02-29T00:00:00Z");
  EXPECT_EQ(UtcTimeText(1714566645), "2024-05-01T12:30:45Z");
  EXPECT_EQ(UtcTimeText(-1), "1969-12-31T23:59:59Z");
  EXPECT_EQ(UtcTimeText().size(), 20u);
}

TEST(ActionLogTest, AppendsOneLinePerActionAndKeepsOneOldGeneration) {
  port::ScratchFolder scratch("log");
  const std::string folder = scratch.Child("logs");
  ASSERT_TRUE(AppendToLog(folder, {"t1", "DELETE", "done", "P", "C:\\a.exe", ""}));
  ASSERT_TRUE(AppendToLog(folder, {"t2", "IGNORE", "done", "P", "C:\\b.exe", ""}));
  const std::string log = folder + port::kPathSeparator + kLogFileName;
  EXPECT_EQ(port::ScratchFolder::ReadFile(log), "t1\tDELETE\tdone\tP\tC:\\a.exe\t\r\nt2\tIGNORE\tdone\tP\tC:\\b.exe\t\r\n");

  // Pads the log past kMaxLogBytes, so the next append must first move the whole log to the old
  // name and then start a new log holding only that line.
  std::ofstream(log, std::ios::binary | std::ios::app) << std::string(kMaxLogBytes, 'x');
  ASSERT_TRUE(AppendToLog(folder, {"t3", "PURGE", "done", "", "C:\\c.exe", ""}));
  EXPECT_EQ(port::ScratchFolder::ReadFile(log), "t3\tPURGE\tdone\t\tC:\\c.exe\t\r\n");
  const std::string old = port::ScratchFolder::ReadFile(folder + port::kPathSeparator + kOldLogFileName);
  EXPECT_EQ(old.rfind("t1\t", 0), 0u);
  EXPECT_GT(old.size(), kMaxLogBytes);
  EXPECT_FALSE(AppendToLog(scratch.Child("missing") + port::kPathSeparator + "logs", {})) << "parent missing";
}

}  // namespace
}  // namespace qx::mainprog
