/*
 * Tests CookieTracker by replaying one cookie through timed scans in a table of cases and checking
 * each decision. Further tests cover failure logging, forgetting cookies a scan did not see, and
 * the cap on tracked cookies.
 */
#include "crumbwatch/cookie_tracker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qx::crumbwatch {
namespace {

// Used as the empty delay, so a cookie first seen empty at 1000 can be deleted at 6000 at the
// earliest.
constexpr uint64_t kInterval = 5000;

// One cookie seen at a series of scans: what it held at each, and what the
// tracker must decide.
struct Step {
  // Passed to BeginScan as the scan's monotonic time.
  uint64_t at_ms;
  CookieContent content;
  CookieAction expected;
};

struct Case {
  const char* what;
  std::vector<Step> steps;
};

TEST(CookieTrackerTest, DeletesOnlyWhatWasReadWithoutAKeepMarker) {
  using C = CookieContent;
  using A = CookieAction;
  // In the restart case, the unreadable read at 4000 resets empty_since. The wait therefore begins
  // again at 6000: 10999 gives a gap of 4999 and the cookie is left, while 11000 gives 5000 and it
  // is deleted.
  const Case cases[] = {
      {"plain content: deleted at once", {{1000, C::kPlain, A::kDelete}}},
      {"a keep marker: never", {{1000, C::kKept, A::kLeave}, {9000, C::kKept, A::kLeave}}},
      {"unreadable (held by its writer): left, however long",
       {{1000, C::kUnreadable, A::kLeave}, {6000, C::kUnreadable, A::kLeave}, {60000, C::kUnreadable, A::kLeave}}},
      {"unreadable, then readable with a marker: kept",
       {{1000, C::kUnreadable, A::kLeave}, {6000, C::kKept, A::kLeave}}},
      {"empty at one scan only: left", {{1000, C::kEmpty, A::kLeave}}},
      {"written in two steps: empty, then a keep marker",
       {{1000, C::kEmpty, A::kLeave}, {1100, C::kKept, A::kLeave}, {7000, C::kKept, A::kLeave}}},
      {"empty for less than an interval: left",
       {{1000, C::kEmpty, A::kLeave}, {2000, C::kEmpty, A::kLeave}, {5999, C::kEmpty, A::kLeave}}},
      {"empty for a whole interval: deleted", {{1000, C::kEmpty, A::kLeave}, {6000, C::kEmpty, A::kDelete}}},
      {"content in between restarts the wait",
       {{1000, C::kEmpty, A::kLeave}, {4000, C::kUnreadable, A::kLeave}, {6000, C::kEmpty, A::kLeave},
        {10999, C::kEmpty, A::kLeave}, {11000, C::kEmpty, A::kDelete}}},
  };
  for (const Case& test : cases) {
    // A fresh tracker for each case, so no state carries over between cases.
    CookieTracker tracker(kInterval);
    for (size_t i = 0; i < test.steps.size(); ++i) {
      tracker.BeginScan(test.steps[i].at_ms);
      // The same name at every step, so all steps share one tracked entry.
      EXPECT_EQ(tracker.Decide("a@spy.com[1].txt", test.steps[i].content), test.steps[i].expected)
          << test.what << ", scan " << i;
      tracker.EndScan();
    }
  }
}

TEST(CookieTrackerTest, AFailureIsLoggedOnceAndARemovalAlways) {
  CookieTracker tracker(kInterval);
  std::vector<bool> logged;
  // Three failed deletions and then a success: only the first failure and the removal are logged.
  for (bool deleted : {false, false, false, true}) {
    tracker.BeginScan(1000);
    ASSERT_EQ(tracker.Decide("held@spy.com", CookieContent::kPlain), CookieAction::kDelete);
    logged.push_back(tracker.ShouldLog("held@spy.com", deleted));
    tracker.EndScan();
  }
  EXPECT_EQ(logged, (std::vector<bool>{true, false, false, true}));
  // The successful removal erased the entry.
  EXPECT_EQ(tracker.tracked(), 0u);

  // A cookie that comes back after its removal fails afresh: logged again.
  tracker.BeginScan(2000);
  tracker.Decide("held@spy.com", CookieContent::kPlain);
  EXPECT_TRUE(tracker.ShouldLog("held@spy.com", false));
  tracker.EndScan();
}

TEST(CookieTrackerTest, ForgetsWhatAScanNoLongerSeesAndStaysBounded) {
  CookieTracker tracker(kInterval);
  tracker.BeginScan(1000);
  tracker.Decide("gone@spy.com", CookieContent::kEmpty);
  tracker.Decide("stays@spy.com", CookieContent::kEmpty);
  tracker.EndScan();
  EXPECT_EQ(tracker.tracked(), 2u);
  tracker.BeginScan(7000);
  // Seen empty at 1000 and again at 7000: the gap of 6000 reaches the delay. Deciding does not
  // erase the entry, but EndScan drops "gone", leaving one.
  EXPECT_EQ(tracker.Decide("stays@spy.com", CookieContent::kEmpty), CookieAction::kDelete);
  tracker.EndScan();
  EXPECT_EQ(tracker.tracked(), 1u);
  // Seen empty again after it was forgotten: the wait starts over.
  tracker.BeginScan(8000);
  // "gone" is created afresh with empty_since 8000, so the cookie is left.
  EXPECT_EQ(tracker.Decide("gone@spy.com", CookieContent::kEmpty), CookieAction::kLeave);
  tracker.EndScan();

  // Full: a new empty cookie is never deleted early, a plain one still is.
  CookieTracker full(kInterval);
  full.BeginScan(1000);
  for (size_t i = 0; i < kMaxTrackedCookies; ++i) full.Decide("c" + std::to_string(i), CookieContent::kEmpty);
  // The map is full, so "late" has no state and can never start its wait.
  EXPECT_EQ(full.Decide("late@spy.com", CookieContent::kEmpty), CookieAction::kLeave);
  full.EndScan();
  full.BeginScan(9000);
  // Even 8000 ms later it is still left, because no empty_since was ever recorded.
  EXPECT_EQ(full.Decide("late@spy.com", CookieContent::kEmpty), CookieAction::kLeave);
  EXPECT_EQ(full.Decide("plain@spy.com", CookieContent::kPlain), CookieAction::kDelete);
  EXPECT_EQ(full.tracked(), kMaxTrackedCookies);
}

}  // namespace
}  // namespace qx::crumbwatch
