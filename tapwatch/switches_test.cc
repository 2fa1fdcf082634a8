/*
 * Checks ParseSwitches against a table of argument texts: each switch in any case, a switch inside
 * other text, and near misses that must set nothing.
 */
#include "tapwatch/switches.h"

#include <gtest/gtest.h>

namespace qx::tapwatch {
namespace {

TEST(SwitchesTest, SubstringsInAnyCase) {
  struct Case {
    const char* arguments;
    bool quick;
    bool conditional;
  };
  const Case cases[] = {
      {"", false, false},
      {"/QUICKCHECK", true, false},
      {"/quickcheck", true, false},
      {"x/QuickCheckY", true, false},
      {"/CONDITIONALQUICKCHECK", true, true},
      {"/conditionalQuickCheck", true, true},
      {"/QUICK CHECK", false, false},
      {"/CONDITIONAL", false, false},
      {"/?", false, false},
  };
  for (const Case& c : cases) {
    // Labels any failure with the argument text that caused it.
    SCOPED_TRACE(c.arguments);
    const Switches s = ParseSwitches(c.arguments);
    EXPECT_EQ(s.quick, c.quick);
    EXPECT_EQ(s.conditional, c.conditional);
  }
}

}  // namespace
}  // namespace qx::tapwatch
