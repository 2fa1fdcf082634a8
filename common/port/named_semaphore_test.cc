#include "common/port/named_semaphore.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "common/process/test_child_process.h"

namespace qx::port {
namespace {

using test_support::ChildProcess;
using test_support::SelfPath;

// Flags under which a copy of this program acts on a semaphore and exits.
constexpr char kRaiseFlag[] = "--raise";        // exit 0 when raised
constexpr char kTakeFlag[] = "--take";          // exit 0 when taken, 1 when the count was 0
constexpr char kProbeFlag[] = "--probe";        // exit 1 when signalled, 0 when not

class NamedSemaphoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    name_ = "QXTEST_SEM_" + std::to_string(random());
    NamedSemaphore::Remove(name_);
  }
  void TearDown() override { NamedSemaphore::Remove(name_); }

  // Runs a copy of this program with a flag on our semaphore; its exit code.
  int RunChild(const char* flag) {
    ChildProcess child;
    if (!child.Start(SelfPath(), {flag, name_})) return -100;
    return child.Wait();
  }

  std::string name_;
};

TEST_F(NamedSemaphoreTest, StartsAtZeroAndCounts) {
  NamedSemaphore s;
  ASSERT_TRUE(s.Open(name_));
  EXPECT_FALSE(s.IsSignalled());
  EXPECT_FALSE(s.TakeBackWithoutWaiting());  // never blocks at 0
  EXPECT_TRUE(s.Raise());
  EXPECT_TRUE(s.IsSignalled());
  EXPECT_TRUE(s.TakeBackWithoutWaiting());
  EXPECT_FALSE(s.IsSignalled());
  EXPECT_FALSE(s.TakeBackWithoutWaiting());
}

// Probing many times leaves exactly the count that was there.
TEST_F(NamedSemaphoreTest, ProbingNeverChangesTheCount) {
  NamedSemaphore s;
  ASSERT_TRUE(s.Open(name_));
  for (int i = 0; i < 100; ++i) EXPECT_FALSE(s.IsSignalled());
  ASSERT_TRUE(s.Raise());
  ASSERT_TRUE(s.Raise());
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(s.IsSignalled());
  EXPECT_TRUE(s.TakeBackWithoutWaiting());
  EXPECT_TRUE(s.IsSignalled());
  EXPECT_TRUE(s.TakeBackWithoutWaiting());
  EXPECT_FALSE(s.IsSignalled());
  EXPECT_FALSE(s.TakeBackWithoutWaiting());
}

TEST_F(NamedSemaphoreTest, TwoHandlesShareOneCount) {
  NamedSemaphore a;
  NamedSemaphore b;
  ASSERT_TRUE(a.Open(name_));
  ASSERT_TRUE(b.Open(name_));  // opens the existing one: count not reset
  ASSERT_TRUE(a.Raise());
  NamedSemaphore c;
  ASSERT_TRUE(c.Open(name_));
  EXPECT_TRUE(c.IsSignalled());
  EXPECT_TRUE(b.IsSignalled());
  EXPECT_TRUE(b.TakeBackWithoutWaiting());
  EXPECT_FALSE(a.IsSignalled());
  EXPECT_FALSE(c.TakeBackWithoutWaiting());
}

TEST_F(NamedSemaphoreTest, OtherProcessesShareTheCount) {
  NamedSemaphore s;
  ASSERT_TRUE(s.Open(name_));
  EXPECT_EQ(0, RunChild(kProbeFlag));
  EXPECT_EQ(0, RunChild(kRaiseFlag));
  EXPECT_TRUE(s.IsSignalled());
  EXPECT_EQ(1, RunChild(kProbeFlag));
  EXPECT_EQ(1, RunChild(kProbeFlag));  // the probe left the count at 1
  EXPECT_EQ(0, RunChild(kTakeFlag));
  EXPECT_FALSE(s.IsSignalled());
  EXPECT_EQ(1, RunChild(kTakeFlag));
}

TEST_F(NamedSemaphoreTest, BadNamesAndClosedHandlesFail) {
  NamedSemaphore s;
  for (const std::string& bad : {std::string(), std::string("a/b"), std::string("a\\b"), std::string("Global\\x"),
                                 std::string(201, 'A'), std::string("sp ace")}) {
    EXPECT_FALSE(s.Open(bad)) << bad;
    EXPECT_FALSE(s.is_open());
  }
  EXPECT_FALSE(s.Raise());
  EXPECT_FALSE(s.TakeBackWithoutWaiting());
  EXPECT_FALSE(s.IsSignalled());
  ASSERT_TRUE(s.Open(name_));
  s.Close();
  EXPECT_FALSE(s.Raise());
  s.Close();
}

}  // namespace
}  // namespace qx::port

// A copy of this program started with one of the flags and a name acts on
// that semaphore and exits; otherwise the tests run.
int main(int argc, char** argv) {
  using qx::port::NamedSemaphore;
  if (argc == 3) {
    const std::string flag = argv[1];
    NamedSemaphore s;
    if (flag == qx::port::kRaiseFlag) return s.Open(argv[2]) && s.Raise() ? 0 : 1;
    if (flag == qx::port::kTakeFlag) return s.Open(argv[2]) && s.TakeBackWithoutWaiting() ? 0 : 1;
    if (flag == qx::port::kProbeFlag) return s.Open(argv[2]) && s.IsSignalled() ? 1 : 0;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
