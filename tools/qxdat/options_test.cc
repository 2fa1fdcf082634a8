/*
 * Checks ParseArgs against a table of three option specs. Each accepted argv must yield exactly
 * the expected positional words and name-to-value map, and each rejected argv must fail with the
 * exact error text. The cases pin the grammar: short and long forms, values given as a separate
 * word or after "=", "--" ending option parsing, "-" as an ordinary word, and valueless flags
 * stored with an empty value.
 */
#include "tools/qxdat/options.h"

#include <gtest/gtest.h>

namespace qx::dat {
namespace {

// Each spec is a long name, a one-letter short form (0 for none) and whether it takes a value;
// --json takes none, so "--json=yes" is rejected.
const std::vector<OptionSpec> kSpecs = {{"output", 'o', true}, {"level", 0, true}, {"json", 0, false}};

TEST(OptionsTest, AcceptedForms) {
  struct Case {
    std::vector<std::string> argv;
    std::vector<std::string> positional;
    std::map<std::string, std::string> values;
  };
  const Case cases[] = {
      {{"a.csv", "-o", "out.dat"}, {"a.csv"}, {{"output", "out.dat"}}},
      {{"--output=x=y", "a"}, {"a"}, {{"output", "x=y"}}},
      {{"--level", "3", "--json", "f"}, {"f"}, {{"level", "3"}, {"json", ""}}},
      {{"--", "--json", "-o"}, {"--json", "-o"}, {}},
      {{"-", "--output", "-"}, {"-"}, {{"output", "-"}}},  // "-" is a name, also as a value
      {{"--output="}, {}, {{"output", ""}}},
  };
  for (const Case& c : cases) {
    Args args;
    std::string error;
    ASSERT_TRUE(ParseArgs(c.argv, kSpecs, &args, &error)) << error;
    EXPECT_EQ(args.positional, c.positional);
    EXPECT_EQ(args.values, c.values);
  }
}

TEST(OptionsTest, Errors) {
  struct Case {
    std::vector<std::string> argv;
    const char* error;
  };
  // A short option never takes a value glued to it, so "-oout" is unknown rather than -o with
  // "out"; giving one option by both its forms counts as twice.
  const Case cases[] = {
      {{"--colour"}, "unknown option --colour"},
      {{"-x"}, "unknown option -x"},
      {{"-oout"}, "unknown option -oout"},
      {{"a", "--output"}, "--output needs a value"},
      {{"--json=yes"}, "--json takes no value"},
      {{"-o", "a", "--output", "b"}, "--output given twice"},
  };
  for (const Case& c : cases) {
    Args args;
    std::string error;
    EXPECT_FALSE(ParseArgs(c.argv, kSpecs, &args, &error));
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace qx::dat
