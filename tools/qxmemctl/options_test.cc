/*
 * Tests ParseOptions from a table: each row gives an argument list and either the fields expected
 * after success or the exact error text. A second test checks that UsageText mentions every
 * command, every option and the exit codes it spells out.
 */
#include "tools/qxmemctl/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qx::memctl {
namespace {

// command, json, count and help are compared only when ok is true, and error only when ok is
// false.
struct ParseCase {
  std::vector<std::string> args;
  bool ok;
  Command command;
  bool json;
  uint32_t count;
  bool help;
  const char* error;  // expected error when !ok
};

TEST(QxmemctlOptionsTest, Table) {
  const ParseCase cases[] = {
      {{"status"}, true, Command::kStatus, false, 0, false, ""},
      {{"start"}, true, Command::kStart, false, 0, false, ""},
      {{"stop"}, true, Command::kStop, false, 0, false, ""},
      {{"show-icon"}, true, Command::kShowIcon, false, 0, false, ""},
      {{"terminate"}, true, Command::kTerminate, false, 0, false, ""},
      {{"next-detection"}, true, Command::kNextDetection, false, 0, false, ""},
      {{"next-detection", "--json"}, true, Command::kNextDetection, true, 0, false, ""},
      {{"--json", "watch"}, true, Command::kWatch, true, 0, false, ""},
      {{"watch", "--count", "3"}, true, Command::kWatch, false, 3, false, ""},
      {{"watch", "--count", "1000000", "--json"}, true, Command::kWatch, true, 1000000, false, ""},
      // Help wins over everything else, even a bad rest of the line.
      {{"--help"}, true, Command::kNone, false, 0, true, ""},
      {{"status", "-h"}, true, Command::kNone, false, 0, true, ""},
      {{"-h", "status", "--json"}, true, Command::kNone, false, 0, true, ""},
      {{}, false, Command::kNone, false, 0, false, "no command given"},
      {{"--json"}, false, Command::kNone, false, 0, false, "no command given"},
      {{"STATUS"}, false, Command::kNone, false, 0, false, "unknown command 'STATUS'"},
      {{"status", "stop"}, false, Command::kNone, false, 0, false, "give one command only"},
      {{"status", "--json"}, false, Command::kNone, false, 0, false, "--json applies to next-detection and watch only"},
      {{"terminate", "--json"}, false, Command::kNone, false, 0, false,
       "--json applies to next-detection and watch only"},
      {{"next-detection", "--count", "2"}, false, Command::kNone, false, 0, false, "--count applies to watch only"},
      {{"watch", "--count"}, false, Command::kNone, false, 0, false, "--count needs a number from 1 to 1000000"},
      {{"watch", "--count", "0"}, false, Command::kNone, false, 0, false, "--count needs a number from 1 to 1000000"},
      {{"watch", "--count", "1000001"}, false, Command::kNone, false, 0, false,
       "--count needs a number from 1 to 1000000"},
      {{"watch", "--count", "-1"}, false, Command::kNone, false, 0, false, "--count needs a number from 1 to 1000000"},
      {{"watch", "--count", "2x"}, false, Command::kNone, false, 0, false, "--count needs a number from 1 to 1000000"},
      {{"watch", "-v"}, false, Command::kNone, false, 0, false, "unknown option '-v'"},
      {{"watch", "--json=1"}, false, Command::kNone, false, 0, false, "unknown option '--json=1'"},
  };
  for (const ParseCase& c : cases) {
    std::string joined;
    // Brackets make each argument visible in the trace, even an empty one. For example, {"watch",
    // "--count", "3"} traces as "[watch][--count][3]".
    for (const std::string& a : c.args) joined += "[" + a + "]";
    SCOPED_TRACE(joined);
    Options options;
    // 77 is a value the parser never produces. Failing rows therefore prove *options was not
    // written. Successful rows without --count expect 0, because the parser replaces the whole
    // struct.
    options.count = 77;
    std::string error;
    const bool ok = ParseOptions(c.args, &options, &error);
    // ASSERT_EQ ends the whole test at the first row whose outcome differs. The streamed error
    // shows the parser's own message for that row.
    ASSERT_EQ(ok, c.ok) << error;
    if (!ok) {
      EXPECT_EQ(error, c.error);
      EXPECT_EQ(options.count, 77u);  // untouched on failure
      continue;
    }
    EXPECT_EQ(options.command, c.command);
    EXPECT_EQ(options.json, c.json);
    EXPECT_EQ(options.count, c.count);
    EXPECT_EQ(options.help, c.help);
  }
}

TEST(QxmemctlOptionsTest, UsageNamesEveryCommandAndExitCode) {
  const std::string usage = UsageText();
  // The spaces around "3" and "4" match the exit-status lines, not some other 3 or 4 in the text.
  for (const char* word : {"status", "start", "stop", "show-icon", "terminate", "next-detection", "watch", "--json",
                           "--count", "--help", "not running", "  3  ", "  4  "}) {
    EXPECT_NE(usage.find(word), std::string::npos) << word;
  }
}

}  // namespace
}  // namespace qx::memctl
