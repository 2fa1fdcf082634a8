/*
 * Checks that a second guard on a held name is refused, that another name is independent, and that
 * the name is free again once the holder is destroyed.
 */
#include "desktop/single_instance.h"

#include <gtest/gtest.h>

#include <string>

#include "common/port/system.h"

namespace qx::desktop {
namespace {

// The process id keeps concurrently running test processes apart.
std::string UniqueName() { return "qx_desktop_test_mutex_" + std::to_string(port::CurrentProcessId()); }

TEST(SingleInstanceGuardTest, SecondGuardSeesTheFirstUntilItEnds) {
  const std::string name = UniqueName();
  {
    SingleInstanceGuard first;
    ASSERT_EQ(first.Acquire(name), InstanceState::kFirst);
    EXPECT_TRUE(first.held());
    SingleInstanceGuard second;
    EXPECT_EQ(second.Acquire(name), InstanceState::kAlreadyRunning);
    EXPECT_FALSE(second.held());
    SingleInstanceGuard other;
    EXPECT_EQ(other.Acquire(name + "_other"), InstanceState::kFirst);
  }
  SingleInstanceGuard again;
  EXPECT_EQ(again.Acquire(name), InstanceState::kFirst);
}

}  // namespace
}  // namespace qx::desktop
