/*
 * Tests RunCommand against FakeLink, a scripted ScannerLink, checking exit codes and the exact
 * text on out and err. FakeLink keeps an active flag that start and stop change unless
 * ignores_changes is set, records every control message it answers, and serves pipe answers from a
 * queue in order. An empty queue is both a kNotRunning answer and the interrupt signal, so a watch
 * run stops right after it consumes its last scripted answer. RunOn builds Options for one command
 * and captures both streams for comparison.
 */
#include "tools/qxmemctl/commands.h"

#include <gtest/gtest.h>

#include <deque>
#include <sstream>
#include <string>
#include <vector>

#include "memcheck/tray_protocol.h"

namespace qx::memctl {
namespace {

// A scripted scanner: an active flag behind the control messages, and a
// list of pipe answers served in order.
struct FakeLink : ScannerLink {
  // One scripted reply to RequestDetection. pest also builds the path C:\pest.exe, so the output
  // shows which answer was printed.
  struct PipeAnswer {
    LinkResult result;
    bool has_record;
    std::string pest;
  };

  bool running = true;
  bool answers = true;         // false: the window does not answer
  // When set, start and stop are recorded but the flag stays, which drives SetActive down its
  // did-not-change path.
  bool ignores_changes = false;
  intptr_t active = 1;
  int windows = 1;
  // A stuck window makes EndInstances end one window fewer than exist and return kFailed.
  bool stuck_window = false;
  std::deque<PipeAnswer> pipe;
  // pauses counts Pause calls; sent records only messages that got an answer.
  int pauses = 0;
  std::vector<uint32_t> sent;

  // A stopped scanner is checked before a hung one, so running false wins over answers false.
  LinkResult SendControl(uint32_t message, intptr_t* result) override {
    if (!running) return LinkResult::kNotRunning;
    if (!answers) return LinkResult::kFailed;
    sent.push_back(message);
    if (!ignores_changes && message == memcheck::kStartMessage) active = 1;
    if (!ignores_changes && message == memcheck::kStopMessage) active = 0;
    *result = message == memcheck::kQueryActiveMessage ? active : 0;
    return LinkResult::kOk;
  }
  // *ended is zeroed first so the not-running path also leaves a defined count.
  LinkResult EndInstances(int* ended) override {
    *ended = 0;
    if (!running) return LinkResult::kNotRunning;
    *ended = stuck_window ? windows - 1 : windows;
    return stuck_window ? LinkResult::kFailed : LinkResult::kOk;
  }
  LinkResult RequestDetection(bool* has_record, memcheck::DecodedNotification* record, std::string* detail) override {
    // An exhausted script answers kNotRunning, and Interrupted turns true at that same moment, so
    // Watch never loops on it.
    if (pipe.empty()) return LinkResult::kNotRunning;
    const PipeAnswer answer = pipe.front();
    pipe.pop_front();
    *has_record = answer.has_record;
    // detail is always "cut short", so every failure or untrusted message in the expectations
    // carries that text.
    record->pest_name = answer.pest;
    record->path = "C:\\" + answer.pest + ".exe";
    record->acted = true;
    *detail = "cut short";
    return answer.result;
  }
  // The angle brackets make the conversion visible, so tests can tell that JSON output went
  // through ToUtf8 and text output did not.
  std::string ToUtf8(const std::string& text) override { return "<" + text + ">"; }
  // Interrupted once the script is used up.
  bool Interrupted() override { return pipe.empty(); }
  // Pauses return at once and only count, so watch tests run without waiting.
  void Pause(uint32_t) override { ++pauses; }
};

struct Outcome {
  int code;
  std::string out;
  std::string err;
};

// By default a run uses text output and sets no limit on watch.
Outcome RunOn(Command command, FakeLink& link, bool json = false, uint32_t count = 0) {
  Options options;
  options.command = command;
  options.json = json;
  options.count = count;
  std::ostringstream out;
  std::ostringstream err;
  const int code = RunCommand(options, link, out, err);
  return {code, out.str(), err.str()};
}

TEST(QxmemctlCommandsTest, ControlCommands) {
  struct Case {
    const char* name;
    Command command;
    bool running;
    bool answers;
    intptr_t active;
    bool ignores_changes;
    int code;
    const char* out;
    const char* err;
  };
  // In "stop ignored" the scanner stays active, so the re-query prints "active" on out while err
  // reports the unchanged state. In "status hung" nothing reaches out.
  const Case cases[] = {
      {"status active", Command::kStatus, true, true, 1, false, kExitOk, "active\n", ""},
      {"status stopped", Command::kStatus, true, true, 0, false, kExitNegative, "stopped\n", ""},
      {"status none", Command::kStatus, false, true, 1, false, kExitNotRunning, "not running\n", ""},
      {"status hung", Command::kStatus, true, false, 1, false, kExitFailed, "",
       "qxmemctl: the memory scanner did not answer\n"},
      {"start", Command::kStart, true, true, 0, false, kExitOk, "active\n", ""},
      {"stop", Command::kStop, true, true, 1, false, kExitOk, "stopped\n", ""},
      {"stop ignored", Command::kStop, true, true, 1, true, kExitFailed, "active\n",
       "qxmemctl: the memory scanner did not change its state\n"},
      {"start none", Command::kStart, false, true, 0, false, kExitNotRunning, "not running\n", ""},
      {"show-icon", Command::kShowIcon, true, true, 1, false, kExitOk, "", ""},
      {"show-icon none", Command::kShowIcon, false, true, 1, false, kExitNotRunning, "not running\n", ""},
  };
  // Each case gets a fresh FakeLink, so a state changed by start or stop cannot leak into the next
  // case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeLink link;
    link.running = c.running;
    link.answers = c.answers;
    link.active = c.active;
    link.ignores_changes = c.ignores_changes;
    const Outcome outcome = RunOn(c.command, link);
    EXPECT_EQ(outcome.code, c.code);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.err, c.err);
  }
}

TEST(QxmemctlCommandsTest, StartAndStopSendTheirMessageThenQuery) {
  FakeLink link;
  RunOn(Command::kStop, link);
  RunOn(Command::kStart, link);
  RunOn(Command::kShowIcon, link);
  // Five messages are expected: stop and start are each followed by one query of the active flag,
  // then show-icon is sent alone. All three runs share one link, so the order spans them.
  EXPECT_EQ(link.sent, (std::vector<uint32_t>{1046, 1044, 1045, 1044, 1026}));
}

TEST(QxmemctlCommandsTest, Terminate) {
  FakeLink two;
  two.windows = 2;
  Outcome outcome = RunOn(Command::kTerminate, two);
  EXPECT_EQ(outcome.code, kExitOk);
  EXPECT_EQ(outcome.out, "ended 2 instances\n");

  FakeLink none;
  none.running = false;
  outcome = RunOn(Command::kTerminate, none);
  EXPECT_EQ(outcome.code, kExitNotRunning);
  EXPECT_EQ(outcome.out, "not running\n");

  FakeLink stuck;
  stuck.stuck_window = true;
  // With its one window stuck, the link reports 0 ended; that line is still written to out before
  // the failure goes to err.
  outcome = RunOn(Command::kTerminate, stuck);
  EXPECT_EQ(outcome.code, kExitFailed);
  EXPECT_EQ(outcome.out, "ended 0 instances\n");
  EXPECT_EQ(outcome.err, "qxmemctl: a memory scanner window did not go away\n");
}

TEST(QxmemctlCommandsTest, NextDetection) {
  struct Case {
    const char* name;
    FakeLink::PipeAnswer answer;
    bool json;
    int code;
    const char* out_start;
    const char* err;
  };
  // Only the start of out is compared, so fields the fake leaves unset need not be spelled out.
  const Case cases[] = {
      {"record", {LinkResult::kOk, true, "P"}, false, kExitOk, "unknown P: C:\\P.exe (acted: yes", ""},
      // JSON output takes the texts through the link's UTF-8 conversion.
      {"record json", {LinkResult::kOk, true, "P"}, true, kExitOk,
       "{\"pending\":true,\"time\":\"\",\"filetime\":0,\"pest\":\"<P>\",\"path\":\"<C:\\\\P.exe>\"", ""},
      {"nothing", {LinkResult::kOk, false, ""}, false, kExitNegative, "no detection pending\n", ""},
      {"nothing json", {LinkResult::kOk, false, ""}, true, kExitNegative, "{\"pending\":false}\n", ""},
      {"no server", {LinkResult::kNotRunning, false, ""}, false, kExitNotRunning, "not running\n", ""},
      {"bad answer", {LinkResult::kFailed, false, ""}, true, kExitFailed, "",
       "qxmemctl: the memory scanner did not answer (cut short)\n"},
      {"another program's pipe", {LinkResult::kUntrusted, true, "Forged"}, true, kExitUntrusted, "",
       "qxmemctl: the notification pipe is served by another program (cut short), not the memory scanner; "
       "nothing was read from it\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeLink link;
    // The untrusted case carries a record yet prints nothing, because NextDetection returns on
    // kUntrusted before it looks at has_record.
    link.pipe.push_back(c.answer);
    const Outcome outcome = RunOn(Command::kNextDetection, link, c.json);
    EXPECT_EQ(outcome.code, c.code);
    // rfind from position 0 can match only at the start, so this checks that out_start is a prefix
    // of out.
    EXPECT_EQ(outcome.out.rfind(c.out_start, 0), 0u) << outcome.out;
    EXPECT_EQ(outcome.err, c.err);
  }
}

TEST(QxmemctlCommandsTest, WatchPrintsEachDetectionAndRidesOutOutages) {
  FakeLink link;
  // Traced: the empty answer pauses once; A prints; two kNotRunning answers report once and pause
  // twice; B prints and marks the scanner reachable; kFailed reports and pauses; the next
  // kNotRunning reports again because the failure set reachable; C prints and empties the script,
  // ending the loop. That gives three lines and five pauses.
  link.pipe = {{LinkResult::kOk, false, ""},      {LinkResult::kOk, true, "A"},
               {LinkResult::kNotRunning, false, ""}, {LinkResult::kNotRunning, false, ""},
               {LinkResult::kOk, true, "B"},      {LinkResult::kFailed, false, ""},
               {LinkResult::kNotRunning, false, ""}, {LinkResult::kOk, true, "C"}};
  // The fake's last answer empties the script, which counts as Ctrl+C.
  const Outcome outcome = RunOn(Command::kWatch, link, true);
  EXPECT_EQ(outcome.code, kExitOk);
  std::istringstream lines(outcome.out);
  std::vector<std::string> printed;
  for (std::string line; std::getline(lines, line);) printed.push_back(line);
  ASSERT_EQ(printed.size(), 3u);
  EXPECT_NE(printed[0].find("\"pest\":\"<A>\""), std::string::npos);
  EXPECT_NE(printed[1].find("\"pest\":\"<B>\""), std::string::npos);
  EXPECT_NE(printed[2].find("\"pest\":\"<C>\""), std::string::npos);
  // "Not running" is told once per outage; the failure is told too.
  EXPECT_EQ(outcome.err,
            "qxmemctl: the memory scanner is not running; waiting for it\n"
            "qxmemctl: the memory scanner did not answer (cut short)\n"
            "qxmemctl: the memory scanner is not running; waiting for it\n");
  EXPECT_EQ(link.pauses, 5);
}

TEST(QxmemctlCommandsTest, WatchStopsAfterCount) {
  FakeLink link;
  link.pipe = {{LinkResult::kOk, true, "A"}, {LinkResult::kOk, true, "B"}, {LinkResult::kOk, true, "C"}};
  const Outcome outcome = RunOn(Command::kWatch, link, false, 2);
  EXPECT_EQ(outcome.code, kExitOk);
  // With count 2 the loop breaks right after B, before asking for C, so exactly one scripted
  // answer is left.
  EXPECT_EQ(link.pipe.size(), 1u);
  EXPECT_NE(outcome.out.find("A: C:\\A.exe"), std::string::npos);
  EXPECT_NE(outcome.out.find("B: C:\\B.exe"), std::string::npos);
  EXPECT_EQ(outcome.out.find("C: C:\\C.exe"), std::string::npos);
}

}  // namespace
}  // namespace qx::memctl
