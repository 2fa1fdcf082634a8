#include "memcheck/watch_loop.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "common/base/crc32.h"
#include "memcheck/fake_process_source.h"
#include "memcheck/fake_watch_services.h"

namespace qx::memcheck {
namespace {

using testing::FakeActions;
using testing::FakeHost;
using testing::FakeProcess;
using testing::FakeProcessSource;

class WatchLoopTest : public ::testing::Test {
 protected:
  WatchLoopTest() {
    for (uint32_t id = 1; id <= 3; ++id) {
      FakeProcess p;
      p.id = id;
      p.base_name = "p" + std::to_string(id) + ".exe";
      p.path = "/nonexistent/" + p.base_name;
      p.image_seed = static_cast<uint8_t>(id);
      source_.processes.push_back(p);
    }
    context_.params.table = table_.get();
    context_.details = details_.get();
    context_.source = &source_;
    context_.cache = &cache_;
    context_.judged = &judged_;
    context_.host = &host_;
    context_.actions = &actions_;
    context_.flags = &flags_;
  }

  // Runs the loop; `on_sleep` is called at each pause with its number (from
  // 1) and may change the flags or the source. A guard ends runaway loops.
  uint32_t Run(const std::function<void(int)>& on_sleep) {
    context_.sleep = [&](uint32_t ms) {
      pauses_.push_back(ms);
      if (pauses_.size() > 100) flags_.exit = 1;
      on_sleep(static_cast<int>(pauses_.size()));
    };
    return RunWatchLoop(context_);
  }

  std::unique_ptr<ProcessTable> table_ = std::make_unique<ProcessTable>();
  std::unique_ptr<PassDetails> details_ = std::make_unique<PassDetails>();
  FakeProcessSource source_;
  ChecksumCache cache_;
  JudgedList judged_;
  FakeHost host_;
  FakeActions actions_;
  WatchFlags flags_;
  WatchContext context_;
  std::vector<uint32_t> pauses_;
};

TEST_F(WatchLoopTest, PassesAndPausesUntilTheExitFlag) {
  const uint32_t code = Run([&](int pause) {
    if (pause == 3) flags_.exit = 1;
  });
  EXPECT_EQ(code, 3u);
  EXPECT_EQ(source_.starts, 3);
  EXPECT_EQ(pauses_, (std::vector<uint32_t>{kWatchPauseMs, kWatchPauseMs, kWatchPauseMs}));
  EXPECT_EQ(host_.fpi2_calls, 3);  // each clean process asked once, then judged
  EXPECT_EQ(source_.reads, 3);     // each image read once, then cached
}

TEST_F(WatchLoopTest, StoppedLoopOnlyPausesUntilStartedAgain) {
  flags_.active = 0;
  Run([&](int pause) {
    if (pause == 2) flags_.active = 1;
    if (pause == 3) flags_.exit = 1;
  });
  EXPECT_EQ(pauses_.size(), 3u);
  EXPECT_EQ(source_.starts, 1);  // only after the second pause
}

TEST_F(WatchLoopTest, FailedPassCountsAsNoEntries) {
  uint32_t code = Run([&](int pause) {
    source_.listing_works = false;  // the first pass worked, the second fails
    if (pause == 2) flags_.exit = 1;
  });
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(source_.starts, 2);
  EXPECT_EQ(host_.fpi2_calls, 3);
}

TEST_F(WatchLoopTest, ExitBeforeStartRunsNothing) {
  flags_.exit = 1;
  EXPECT_EQ(Run([](int) {}), 0u);
  EXPECT_EQ(source_.starts, 0);
  EXPECT_TRUE(pauses_.empty());
}

TEST_F(WatchLoopTest, PestFoundByMemoryIsHandledOnceInAutomaticMode) {
  uint8_t image[kImageSampleSize];
  testing::FakeImage(2, image);
  host_.pests[Crc32(image, sizeof(image))] = "Keylogger.Sample";
  actions_.settings.automatic = 1;
  Run([&](int pause) {
    if (pause == 3) flags_.exit = 1;
  });
  EXPECT_EQ(actions_.log, (std::vector<std::string>{
                              "clean /nonexistent/p2.exe", "terminate 2 /nonexistent/p2.exe delete=0",
                              "clean /nonexistent/p2.exe", "notify delete=0 acted=1", "launch /nonexistent/p2.exe auto=1 remove=0 quarantine=0 email=0 ignore=0 extra="}));
}

// With more processes running than a small list holds, the list would drop
// the record of a pest the user left alone at the next clean process, and the
// user would be asked again every second.
TEST_F(WatchLoopTest, PestLeftAloneIsNotAskedAboutAgainAmongManyProcesses) {
  std::vector<FakeProcess> clean;  // listed before the pest: the lists are full when it is met
  for (uint32_t id = 100; id < 400; ++id) {
    FakeProcess p;
    p.id = id;
    p.base_name = "clean" + std::to_string(id) + ".exe";
    p.image_seed = static_cast<uint8_t>(10 + id % 200);  // never the pest's seed
    clean.push_back(p);
  }
  source_.processes.insert(source_.processes.begin(), clean.begin(), clean.end());
  uint8_t image[kImageSampleSize];
  testing::FakeImage(2, image);
  host_.pests[Crc32(image, sizeof(image))] = "Keylogger.Sample";
  actions_.answer = kAlertNo;
  Run([&](int pause) {
    if (pause == 5) flags_.exit = 1;
  });
  EXPECT_EQ(actions_.alerts.size(), 1u);
  EXPECT_EQ(source_.reads, 303);  // every image read once
}

// Thousands of short-lived processes come and go around a pest the user
// left alone. The records of ended processes must not push the pest's
// record out, whatever the lists' capacity: it is asked about once.
TEST_F(WatchLoopTest, PestLeftAloneIsAskedOnceAcrossThousandsOfShortLivedProcesses) {
  constexpr uint32_t kPerPass = 100;
  constexpr uint32_t kShortLived = 5000;
  constexpr int kPestStartsAtPass = 15;  // once 1500 ended processes were judged
  uint8_t image[kImageSampleSize];
  testing::FakeImage(2, image);
  host_.pests[Crc32(image, sizeof(image))] = "Keylogger.Sample";
  actions_.answer = kAlertNo;

  FakeProcess pest = source_.processes[1];  // p2.exe, the pest's image
  pest.creation_time = 7;
  for (size_t capacity : {size_t{100}, kJudgedListCapacity}) {
    SCOPED_TRACE(capacity);
    JudgedList judged(capacity);
    ChecksumCache cache(capacity);
    context_.judged = &judged;
    context_.cache = &cache;
    actions_.alerts.clear();
    pauses_.clear();
    flags_.exit = 0;
    host_.fpi2_calls = 0;

    uint32_t started = 0;
    auto next_pass = [&](int pass) {
      if (started >= kShortLived) flags_.exit = 1;  // every short-lived process had its pass
      source_.processes.clear();
      if (pass >= kPestStartsAtPass) source_.processes.push_back(pest);  // listed first
      for (uint32_t i = 0; i < kPerPass && started < kShortLived; ++i, ++started) {
        FakeProcess p;
        p.id = 1000 + started;
        p.base_name = "job.exe";
        p.path = "/nonexistent/job.exe";
        p.image_seed = static_cast<uint8_t>(10 + started % 200);
        p.creation_time = 100 + started;
        source_.processes.push_back(p);
      }
    };
    next_pass(0);
    Run([&](int pause) { next_pass(pause); });

    EXPECT_EQ(started, kShortLived);
    EXPECT_EQ(actions_.alerts.size(), 1u);
    // Each process is asked about once: the short-lived ones and the pest.
    EXPECT_EQ(host_.fpi2_calls, static_cast<int>(kShortLived + 1));
    // Only the pest's record stays once the others have ended.
    EXPECT_LE(judged.size(), kPerPass + 1);
  }
}

}  // namespace
}  // namespace qx::memcheck
