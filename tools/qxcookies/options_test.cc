/*
 * Checks ParseOptions against a full valid command line, against reuse of one Options across
 * calls, and against a table of bad command lines that must each fail with a non-empty message.
 */
#include "tools/qxcookies/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qx::qxcookies {
namespace {

TEST(QxcookiesOptionsTest, AcceptsTheCommandsAndOptions) {
  Options options;
  std::string error;
  ASSERT_TRUE(ParseOptions({"--json", "clean", "--list", "l.dat", "--password", "pw", "--profile", "a", "--profile",
                            "b"},
                           &options, &error))
      << error;
  EXPECT_EQ(options.command, Command::kClean);
  EXPECT_TRUE(options.json);
  EXPECT_EQ(options.list_path, "l.dat");
  EXPECT_EQ(options.password, "pw");
  EXPECT_EQ(options.profiles, (std::vector<std::string>{"a", "b"}));
  // The same options object is reused here, so json reading false shows that the earlier parse
  // left nothing behind.
  ASSERT_TRUE(ParseOptions({"scan"}, &options, &error));
  EXPECT_EQ(options.command, Command::kScan);
  EXPECT_FALSE(options.json);
  ASSERT_TRUE(ParseOptions({"--help"}, &options, &error));
  EXPECT_TRUE(options.help);
}

TEST(QxcookiesOptionsTest, RefusesBadCommandLines) {
  // In order: no arguments, an option without a command, an unknown command, two commands, a
  // missing value, an empty value, and an unknown option.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--json"},
      {"wipe"},
      {"scan", "clean"},
      {"scan", "--list"},
      {"scan", "--profile", ""},
      {"scan", "--force"},
  };
  for (const auto& args : cases) {
    Options options;
    std::string error;
    EXPECT_FALSE(ParseOptions(args, &options, &error)) << (args.empty() ? "(none)" : args.back());
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace qx::qxcookies
