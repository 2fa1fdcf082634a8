// Command lines qxscan accepts and refuses.
#include "tools/qxscan/options.h"

#include <gtest/gtest.h>

namespace qx::qxscan {
namespace {

// Mixes "--name value", "--name=value" and short flags. It checks that "a" is a path and that "--"
// turns the following "-b" into a path too.
TEST(QxscanOptionsTest, AcceptsOptionsInEitherForm) {
  Options o;
  std::string error;
  ASSERT_TRUE(ParseOptions({"--db", "data", "--masks=*.EXE;!*.TMP", "--json", "--info", "-q", "--threads", "3", "a", "--",
                            "-b"},
                           &o, &error))
      << error;
  EXPECT_EQ(3u, o.threads);
  EXPECT_EQ("data", o.db_folder);
  EXPECT_TRUE(o.have_masks);
  EXPECT_EQ("*.EXE;!*.TMP", o.masks);
  EXPECT_TRUE(o.json);
  EXPECT_TRUE(o.info);
  EXPECT_TRUE(o.quiet);
  EXPECT_EQ((std::vector<std::string>{"a", "-b"}), o.paths);
}

// The parser keeps an empty --masks value and marks the masks as given; refusing it is left to
// CheckMaskList.
TEST(QxscanOptionsTest, EmptyMaskListIsAValue) {
  Options o;
  std::string error;
  ASSERT_TRUE(ParseOptions({"--masks", "", "x"}, &o, &error));
  EXPECT_TRUE(o.have_masks);
  EXPECT_EQ("", o.masks);
}

// Each case must fail, and its error must contain message_part. {"--json"} shows that a flag
// alone, without a path, is not enough, and {"x", "--masks"} shows that a value-taking option at
// the very end fails.
TEST(QxscanOptionsTest, RefusesBadCommandLines) {
  const struct {
    std::vector<std::string> args;
    const char* message_part;
  } cases[] = {
      {{}, "no path"},
      {{"--json"}, "no path"},
      {{"--db"}, "needs a value"},
      {{"--db", "", "x"}, "needs a folder"},
      {{"--frobnicate", "x"}, "unknown option --frobnicate"},
      {{"x", "--masks"}, "needs a value"},
      {{"--threads", "0", "x"}, "from 1 to 64"},
      {{"--threads=65", "x"}, "from 1 to 64"},
      {{"--threads", "two", "x"}, "from 1 to 64"},
  };
  // A fresh Options for each case, so a partial parse from one case cannot leak into the next.
  for (const auto& c : cases) {
    Options o;
    std::string error;
    EXPECT_FALSE(ParseOptions(c.args, &o, &error));
    EXPECT_NE(std::string::npos, error.find(c.message_part)) << error;
  }
}

// Add, remove and list commands in both value forms; no path is needed and none is recorded.
TEST(QxscanOptionsTest, ExclusionCommandsNeedNoPath) {
  Options o;
  std::string error;
  ASSERT_TRUE(ParseOptions({"--add-exclusion", "/a", "--add-exclusion=/b", "--remove-exclusion", "/c", "--list-exclusions"},
                           &o, &error))
      << error;
  EXPECT_EQ((std::vector<std::string>{"/a", "/b"}), o.add_exclusions);
  EXPECT_EQ((std::vector<std::string>{"/c"}), o.remove_exclusions);
  EXPECT_TRUE(o.list_exclusions);
  EXPECT_TRUE(o.paths.empty());
}

TEST(QxscanOptionsTest, HelpAndVersionNeedNoPath) {
  for (const char* flag : {"--help", "-h", "--version"}) {
    Options o;
    std::string error;
    EXPECT_TRUE(ParseOptions({flag}, &o, &error)) << flag;
  }
}

// value starts at 12345 so that each refused text can be seen to leave the output untouched.
TEST(QxscanOptionsTest, SizesTakeSuffixes) {
  const struct {
    const char* text;
    bool ok;
    uint64_t value;
  } cases[] = {
      {"0", true, 0},
      {"4096", true, 4096},
      {"10k", true, 10240},
      {"10K", true, 10240},
      {"256M", true, 256ull << 20},
      {"4g", true, 4ull << 30},
      {"18446744073709551615", true, UINT64_MAX},
      {"18446744073709551616", false, 0},
      {"17179869184G", false, 0},  // 2^34 G overflows
      {"", false, 0},
      {"M", false, 0},
      {"10KB", false, 0},
      {"10T", false, 0},
      {"-1", false, 0},
      {" 10", false, 0},
      {"1.5M", false, 0},
  };
  for (const auto& c : cases) {
    uint64_t value = 12345;
    EXPECT_EQ(c.ok, ParseSize(c.text, &value)) << c.text;
    EXPECT_EQ(c.ok ? c.value : 12345u, value) << c.text;
  }
  // FormatSize adds a suffix only for exact multiples of 1024; 0 prints as "0" with no suffix.
  EXPECT_EQ("256M", FormatSize(256ull << 20));
  EXPECT_EQ("1G", FormatSize(1ull << 30));
  EXPECT_EQ("10000", FormatSize(10000));
  EXPECT_EQ("0", FormatSize(0));
}

// First the defaults survive a parse with no limit options; then each limit is set in one of the
// two forms, and 0 (no limit) is accepted.
TEST(QxscanOptionsTest, LimitsFromTheCommandLine) {
  Options defaults;
  std::string error;
  ASSERT_TRUE(ParseOptions({"x"}, &defaults, &error));
  EXPECT_EQ(QX_DEFAULT_MAX_SCAN_BYTES, defaults.limits.maxScanBytes);
  EXPECT_EQ(QX_DEFAULT_MAX_FILE_BYTES, defaults.limits.maxFileBytes);
  EXPECT_EQ(QX_DEFAULT_MAX_FILES, defaults.limits.maxFiles);
  EXPECT_EQ(QX_DEFAULT_MAX_RECURSION, defaults.limits.maxRecursion);

  Options o;
  ASSERT_TRUE(ParseOptions({"--max-scan-size", "1G", "--max-file-size=0", "--max-files", "20", "--max-recursion=2", "x"},
                           &o, &error))
      << error;
  EXPECT_EQ(1ull << 30, o.limits.maxScanBytes);
  EXPECT_EQ(0u, o.limits.maxFileBytes);
  EXPECT_EQ(20u, o.limits.maxFiles);
  EXPECT_EQ(2u, o.limits.maxRecursion);

  // Each limit's own parser refuses its bad value: "1K" is a size, not a count, and 4294967296 is
  // one past UINT32_MAX.
  const struct {
    std::vector<std::string> args;
    const char* message_part;
  } refused[] = {
      {{"--max-scan-size", "lots", "x"}, "--max-scan-size needs a size"},
      {{"--max-file-size", "-5", "x"}, "--max-file-size needs a size"},
      {{"--max-files", "1K", "x"}, "--max-files needs a number"},
      {{"--max-recursion", "4294967296", "x"}, "--max-recursion needs a number"},
      {{"x", "--max-files"}, "needs a value"},
  };
  for (const auto& c : refused) {
    Options r;
    EXPECT_FALSE(ParseOptions(c.args, &r, &error));
    EXPECT_NE(std::string::npos, error.find(c.message_part)) << error;
  }
}

// A list passes with a single positive mask, including the bare "!" and a mask of exactly 255
// characters. "mask 2" checks that pieces are numbered from 1.
TEST(QxscanOptionsTest, MaskListsThatSelectNothingOrThatTheEngineRefuses) {
  const std::string longest(255, 'A');
  const struct {
    std::string masks;
    bool ok;
    const char* message_part;
  } cases[] = {
      {"*.EXE;!*.TMP", true, ""},
      {"*.NONE", true, ""},
      {"!", true, ""},  // a positive mask for the name "!"
      {longest, true, ""},
      {"*.EXE;;*.DLL", true, ""},
      {"", false, "empty mask list"},
      {";", false, "selects nothing"},
      {"!*.TMP;!*.GIF", false, "selects nothing"},
      {"*.EXE;" + longest + "B", false, "mask 2"},
      {longest + "B", false, "256 characters long"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(c.ok, CheckMaskList(c.masks, &error)) << c.masks.substr(0, 30);
    // For the accepted cases message_part is empty, and find("") returns 0, so this check passes
    // even though no error was set.
    EXPECT_NE(std::string::npos, error.find(c.message_part)) << error;
  }
}

// Looks for fragments of the usage text: the rendered default limits, the exit-status rule and the
// notes on escaping and path_hex.
TEST(QxscanOptionsTest, HelpShowsTheDefaultLimitsAndTheExitRule) {
  const std::string help = UsageText();
  for (const char* part : {"--max-scan-size SIZE", "(default 256M)", "(default 64M)", "(default 10000)",
                           "(default 8)", "0 = no limit", "Exit status: 0 everything was examined",
                           "\\xHH", "path_hex"}) {
    EXPECT_NE(std::string::npos, help.find(part)) << part;
  }
}

}  // namespace
}  // namespace qx::qxscan
