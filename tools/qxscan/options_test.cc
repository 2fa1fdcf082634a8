// Command lines qxscan accepts and refuses.
#include "tools/qxscan/options.h"

#include <gtest/gtest.h>

namespace qx::qxscan {
namespace {

TEST(QxscanOptionsTest, AcceptsOptionsInEitherForm) {
  Options o;
  std::string error;
  ASSERT_TRUE(ParseOptions({"--db", "data", "--masks=*.EXE;!*.TMP", "--json", "--info", "-q", "a", "--", "-b"}, &o, &error))
      << error;
  EXPECT_EQ("data", o.db_folder);
  EXPECT_TRUE(o.have_masks);
  EXPECT_EQ("*.EXE;!*.TMP", o.masks);
  EXPECT_TRUE(o.json);
  EXPECT_TRUE(o.info);
  EXPECT_TRUE(o.quiet);
  EXPECT_EQ((std::vector<std::string>{"a", "-b"}), o.paths);
}

TEST(QxscanOptionsTest, EmptyMaskListIsAValue) {
  Options o;
  std::string error;
  ASSERT_TRUE(ParseOptions({"--masks", "", "x"}, &o, &error));
  EXPECT_TRUE(o.have_masks);
  EXPECT_EQ("", o.masks);
}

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
  };
  for (const auto& c : cases) {
    Options o;
    std::string error;
    EXPECT_FALSE(ParseOptions(c.args, &o, &error));
    EXPECT_NE(std::string::npos, error.find(c.message_part)) << error;
  }
}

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

}  // namespace
}  // namespace qx::qxscan
