/*
 * Drives QuickChecks natively through FakeServices. Each test sets the process list, the
 * companions' exit codes and queued Yes/No answers, calls Step with a timer identifier, then
 * compares the recorded runs and questions. A run is recorded as the program name plus " quick" or
 * " full", so a whole sequence of companion calls compares as one vector. ProcessNameList and the
 * command-line builder are tested on their own first. The later tests cover suppression, retries
 * after failed quick checks, the once-per-run link-watch prompt and a step nested inside a running
 * companion.
 */
#include "memcheck/quick_checks.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "desktop/detector_exit_code.h"

namespace qx::memcheck {
namespace {

// Serves a settable process list, companion exit codes per program and
// queued answers; records every companion run and question.
class FakeServices : public QuickCheckServices {
 public:
  // A failed listing returns false and leaves *paths untouched, as FindNewProcesses expects when
  // the listing did not work.
  bool ListProcessPaths(std::vector<std::string>* paths) override {
    if (!listing_works) return false;
    *paths = processes;
    return true;
  }
  // The run is recorded before during_run fires, so a nested step's runs land after this one. A
  // program with no exit code set ends with 0, which counts no monitors and asks nothing.
  int32_t RunCompanion(const std::string& program, bool quick) override {
    runs.push_back(program + (quick ? " quick" : " full"));
    if (during_run) during_run();
    auto code = exit_codes.find(program);
    return code == exit_codes.end() ? 0 : code->second;
  }
  // Once the queue is empty the answer is No, which suppresses the prompt that asked.
  bool AskYesNo(const std::string& text) override {
    questions.push_back(text);
    if (answers.empty()) return false;
    const bool yes = answers.front();
    answers.pop_front();
    return yes;
  }

  // Two processes by default. The first Step of a fresh QuickChecks finds them new because its
  // list starts empty.
  std::vector<std::string> processes = {"C:\\WINDOWS\\explorer.exe", "C:\\app\\qxmemcheck.exe"};
  bool listing_works = true;
  std::map<std::string, int32_t> exit_codes;
  std::deque<bool> answers;
  // Called inside RunCompanion. It stands for window messages that the tray thread handles while a
  // companion runs.
  std::function<void()> during_run;
  std::vector<std::string> runs;
  std::vector<std::string> questions;
};

// Any identifier other than kLinkWatchTimerId takes the keylogger branch of Step.
constexpr uint32_t kTimer = 35209;
const std::string kTapQuick = std::string(kKeyloggerProgram) + " quick";
const std::string kTapFull = std::string(kKeyloggerProgram) + " full";
const std::string kLinkQuick = std::string(kLinkWatchProgram) + " quick";
const std::string kLinkFull = std::string(kLinkWatchProgram) + " full";

TEST(ProcessNameListTest, ComparesPathsWithoutLetterCaseAndFindsTheFirstNewOne) {
  ProcessNameList list;
  EXPECT_TRUE(list.HasNewPath({})) << "an empty list makes everything new";
  list.Replace({"C:\\Windows\\Explorer.EXE", "", "c:\\app\\a.exe"});
  // Replace skips the empty path, so three inputs give two entries.
  EXPECT_EQ(list.size(), 2u);
  EXPECT_TRUE(list.Contains("c:\\windows\\explorer.exe"));
  EXPECT_FALSE(list.HasNewPath({"C:\\APP\\A.EXE", "C:\\WINDOWS\\EXPLORER.exe"}));
  EXPECT_FALSE(list.HasNewPath({})) << "fewer processes is nothing new";
  // One unknown path among known ones is enough to count as new.
  EXPECT_TRUE(list.HasNewPath({"c:\\app\\a.exe", "c:\\app\\b.exe"}));
  // A process whose path could not be read is never a new program: it would
  // make every check find one.
  EXPECT_FALSE(list.HasNewPath({"c:\\app\\a.exe", "", ""}));
  list.Replace({});
  EXPECT_TRUE(list.empty());

  std::vector<std::string> many;
  // kMaxPaths + 10 distinct names. Replace stops at kMaxPaths, so the remaining ten would read as
  // new at the next check.
  for (size_t i = 0; i < ProcessNameList::kMaxPaths + 10; ++i) many.push_back("p" + std::to_string(i));
  list.Replace(many);
  EXPECT_EQ(list.size(), ProcessNameList::kMaxPaths);
}

TEST(CompanionRunnerTest, CandidatesSkipFailedAndEmptyFolders) {
  struct Case {
    const char* what;
    CompanionFolders folders;
    std::vector<std::string> expected;
  } cases[] = {
      {"all three, separators added where missing",
       {true, "C:\\QX\\", true, "D:\\CL", true, "E:\\own"},
       {"C:\\QX\\tapwatch.exe", "D:\\CL\\tapwatch.exe", "E:\\own\\tapwatch.exe"}},
      {"failed readers name no drive root", {false, "", false, "", true, "E:\\own"}, {"E:\\own\\tapwatch.exe"}},
      {"a stored folder that does not exist reads empty",
       {true, "", true, "D:\\CL\\", true, "E:\\own"},
       {"D:\\CL\\tapwatch.exe", "E:\\own\\tapwatch.exe"}},
      {"nothing known: no candidate", {false, "", false, "", false, ""}, {}},
  };
  // Candidates keep the folder order, and a backslash is added between folder and program only
  // where the folder lacks one.
  for (const Case& c : cases) {
    EXPECT_EQ(CompanionCandidates(c.folders, kKeyloggerProgram), c.expected) << c.what;
  }
  EXPECT_EQ(CompanionCommandLine("C:\\QX\\tapwatch.exe", true), "\"C:\\QX\\tapwatch.exe\" /QUICKCHECK");
  EXPECT_EQ(CompanionCommandLine("C:\\QX\\tapwatch.exe", false), "\"C:\\QX\\tapwatch.exe\" ");
}

TEST(QuickChecksTest, KeyloggerCheckRunsOnlyWhenAllowedAndSomethingNewStarted) {
  FakeServices services;
  QuickChecks suppressed(&services, /*keylogger_prompt_allowed=*/false);
  suppressed.Step(kTimer);
  EXPECT_TRUE(services.runs.empty()) << "without /TW the prompt stays suppressed";
  // Step runs FindNewProcesses before RunPrompt checks suppressed, so the list is filled even for
  // a suppressed prompt.
  EXPECT_EQ(suppressed.process_names().size(), 2u) << "the list is kept all the same";

  QuickChecks checks(&services, true);
  checks.Step(kTimer);  // at window creation the list is empty: always new
  EXPECT_EQ(services.runs, std::vector<std::string>{kTapQuick});
  EXPECT_TRUE(services.questions.empty()) << "exit code 0: no question";

  // Same listing as the step before: HasNewPath finds nothing, and exit code 0 left no retry.
  checks.Step(kTimer);
  EXPECT_EQ(services.runs.size(), 1u) << "nothing new: no check";
  services.processes.push_back("C:\\new\\Program.exe");
  checks.Step(kTimer);
  EXPECT_EQ(services.runs.size(), 2u) << "a new program: checked again";
  services.processes.pop_back();
  checks.Step(kTimer);
  EXPECT_EQ(services.runs.size(), 2u) << "a program that ended is nothing new";

  // FindNewProcesses returns before Replace when the listing fails, so the two-entry list
  // survives.
  services.listing_works = false;
  checks.Step(kTimer);
  EXPECT_EQ(services.runs.size(), 2u) << "a failed listing finds nothing new";
  EXPECT_EQ(checks.process_names().size(), 2u) << "and keeps the list";
}

TEST(QuickChecksTest, FindingsAskAndTheAnswerDecides) {
  struct Case {
    const char* what;
    int32_t exit_code;
    std::deque<bool> answers;
    std::vector<std::string> runs;
    size_t questions;
    bool suppressed_after;
  } cases[] = {
      {"findings, Yes: the detector is opened", 2, {true}, {kTapQuick, kTapFull}, 1, false},
      {"findings, No: suppressed until restart", 1, {false}, {kTapQuick}, 1, true},
      {"not startable: no question", kCompanionNotStarted, {}, {kTapQuick}, 0, false},
      {"no findings: no question", 0, {}, {kTapQuick}, 0, false},
  };
  // Each case gets a fresh FakeServices and QuickChecks, so runs, questions and the suppressed
  // flag start empty.
  for (const Case& c : cases) {
    FakeServices services;
    // Codes 2 and 1 are counts above zero and ask the question. kCompanionNotStarted gives no
    // count and 0 counts none, so neither asks.
    services.exit_codes[kKeyloggerProgram] = c.exit_code;
    services.answers = c.answers;
    QuickChecks checks(&services, true);
    checks.Step(kTimer);
    EXPECT_EQ(services.runs, c.runs) << c.what;
    ASSERT_EQ(services.questions.size(), c.questions) << c.what;
    if (c.questions > 0) {
      EXPECT_EQ(services.questions[0], kKeyloggerQuestion);
    }
    EXPECT_EQ(checks.keylogger_suppressed(), c.suppressed_after) << c.what;

    // A new program later: only a suppressed prompt stays quiet.
    const size_t before = services.runs.size();
    // A new path makes the keylogger branch run again unless a No answer set suppressed.
    services.processes.push_back("C:\\later.exe");
    checks.Step(kTimer);
    EXPECT_EQ(services.runs.size() > before, !c.suppressed_after) << c.what;
  }
}

// A quick check that gives no count of monitors failed: it asks nothing,
// counts as no answer at all (not as "no monitors") and runs again at the
// next check, even when nothing new started, until one gives a count.
TEST(QuickChecksTest, AFailedQuickCheckAsksNothingAndIsRetriedAtTheNextCheck) {
  const struct {
    const char* what;
    int32_t exit_code;
  } cases[] = {
      {"the detector's failure code", static_cast<int32_t>(desktop::kDetectorFailedExitCode)},
      {"an abnormal end (0xC0000005)", static_cast<int32_t>(0xC0000005u)},
      {"no detector started", kCompanionNotStarted},
  };
  // Every one of these codes sets failed, and Step runs the keylogger prompt on failed alone, with
  // no new process.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeServices services;
    services.exit_codes[kKeyloggerProgram] = c.exit_code;
    QuickChecks checks(&services, true);
    checks.Step(kTimer);
    EXPECT_TRUE(services.questions.empty());
    EXPECT_TRUE(checks.keylogger_retry());
    EXPECT_FALSE(checks.keylogger_suppressed());

    checks.Step(kTimer);  // nothing new started: run again all the same
    EXPECT_EQ(services.runs, (std::vector<std::string>{kTapQuick, kTapQuick}));
    EXPECT_TRUE(services.questions.empty());

    // Once the code is a count, failed clears. The queued No then suppresses the prompt, so the
    // fourth step runs nothing.
    services.exit_codes[kKeyloggerProgram] = 2;  // now it works and finds two
    services.answers = {false};
    checks.Step(kTimer);
    EXPECT_EQ(services.questions.size(), 1u);
    EXPECT_FALSE(checks.keylogger_retry());
    checks.Step(kTimer);
    EXPECT_EQ(services.runs.size(), 3u) << "a check that gave a count is not repeated";
  }
  // The link-watch prompt knows no failure code of its companion.
  FakeServices services;
  // RunPrompt sets failed only for keylogger_, so for linkwatch this code is taken as findings and
  // the question is asked.
  services.exit_codes[kLinkWatchProgram] = static_cast<int32_t>(desktop::kDetectorFailedExitCode);
  services.answers = {false};
  // The keylogger prompt is not allowed, so the first step only fills the list. The link-watch
  // step that follows then sees nothing new.
  QuickChecks checks(&services, false);
  checks.Step(kTimer);
  checks.Step(kLinkWatchTimerId);
  EXPECT_EQ(services.questions.size(), 1u);
}

TEST(QuickChecksTest, LinkWatchRunsOnceOnItsTimerWhenNothingNewStarted) {
  FakeServices services;
  services.exit_codes[kLinkWatchProgram] = 3;
  services.answers = {true};
  QuickChecks checks(&services, /*keylogger_prompt_allowed=*/false);
  checks.Step(kLinkWatchTimerId);
  EXPECT_TRUE(services.runs.empty()) << "the first listing is all new";
  // link_watch_tried_ is set only when the prompt actually runs, so a timer that was put off
  // leaves a later one free to try.
  EXPECT_FALSE(checks.link_watch_tried());

  services.processes.push_back("C:\\new.exe");
  checks.Step(kLinkWatchTimerId);
  EXPECT_TRUE(services.runs.empty()) << "something new: not now";

  // The listing is unchanged, so nothing is new. The quick run ends with 3 and the queued Yes
  // opens the full run.
  checks.Step(kLinkWatchTimerId);
  EXPECT_EQ(services.runs, (std::vector<std::string>{kLinkQuick, kLinkFull}));
  EXPECT_EQ(services.questions, std::vector<std::string>{kLinkWatchQuestion});
  EXPECT_TRUE(checks.link_watch_tried());

  // link_watch_tried_ now blocks every later link-watch timer, whatever the listing shows.
  checks.Step(kLinkWatchTimerId);
  EXPECT_EQ(services.runs.size(), 2u) << "tried once per run";
}

TEST(QuickChecksTest, ASecondStepWhileACompanionRunsStartsNoSecondPrompt) {
  FakeServices services;
  services.exit_codes[kKeyloggerProgram] = 1;
  services.answers = {true};
  QuickChecks checks(&services, true);
  int nested = 0;
  // The first companion run re-enters Step with a new process. keylogger_.in_progress makes the
  // nested RunPrompt return at once.
  services.during_run = [&] {
    // The full run also calls during_run; the counter keeps it from nesting a second step.
    if (nested++ > 0) return;
    services.processes.push_back("C:\\started-meanwhile.exe");
    checks.Step(kTimer);  // the window handles a timer while the detector runs
  };
  checks.Step(kTimer);
  // Quick then full come from the outer prompt only: the nested step started no companion and
  // asked nothing.
  EXPECT_EQ(services.runs, (std::vector<std::string>{kTapQuick, kTapFull}));
  EXPECT_EQ(services.questions.size(), 1u);
}

}  // namespace
}  // namespace qx::memcheck
