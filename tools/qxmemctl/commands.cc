/*
 * Carries out each qxmemctl command over a ScannerLink and turns every LinkResult into printed
 * lines and an exit code. RunCommand dispatches on options.command: the control commands go
 * through SendControl, terminate through EndInstances, and next-detection and watch through
 * RequestDetection and then the format helpers. Results go to out and diagnostics to err, except
 * that the one-shot commands print "not running" to out. start and stop always query the scanner
 * again after their message, so their exit code follows the state the scanner reports, not whether
 * the message was accepted.
 */
#include "tools/qxmemctl/commands.h"

#include "memcheck/tray_protocol.h"
#include "tools/qxmemctl/format.h"

namespace qx::memctl {
namespace {

// After an empty answer watch waits half a second, and after any failure a full second, so a
// missing or broken scanner is polled less often than a quiet one.
constexpr uint32_t kWatchIdlePauseMs = 500;
constexpr uint32_t kWatchRetryPauseMs = 1000;

// An absent scanner is a result on out with its own exit code, not an error on err.
int NotRunning(std::ostream& out) {
  out << "not running\n";
  return kExitNotRunning;
}

// An empty what adds nothing, so "did not answer" stands alone; otherwise the link's detail is
// appended in parentheses.
int NoAnswer(std::ostream& err, const std::string& what) {
  err << "qxmemctl: the memory scanner did not answer" << (what.empty() ? "" : " (" + what + ")") << "\n";
  return kExitFailed;
}

int Untrusted(std::ostream& err, const std::string& server) {
  err << "qxmemctl: the notification pipe is served by another program (" << server
      << "), not the memory scanner; nothing was read from it\n";
  return kExitUntrusted;
}

// Prints "active" or "stopped" from the query's answer.
int PrintState(ScannerLink& link, std::ostream& out, std::ostream& err, int* state) {
  // Any nonzero answer counts as active. *state is written only when the query succeeded, so
  // callers must check the returned code before reading it.
  intptr_t active = 0;
  const LinkResult result = link.SendControl(memcheck::kQueryActiveMessage, &active);
  if (result == LinkResult::kNotRunning) return NotRunning(out);
  if (result != LinkResult::kOk) return NoAnswer(err, "");
  *state = active != 0 ? 1 : 0;
  out << (active != 0 ? "active" : "stopped") << "\n";
  return kExitOk;
}

// A stopped scanner is still a successful query but exits kExitNegative, so scripts can test the
// state by exit code alone.
int Status(ScannerLink& link, std::ostream& out, std::ostream& err) {
  int state = 0;
  const int code = PrintState(link, out, err, &state);
  if (code != kExitOk) return code;
  return state == 1 ? kExitOk : kExitNegative;
}

// Sends start or stop, then reports the state the scanner is in.
int SetActive(ScannerLink& link, uint32_t message, int wanted, std::ostream& out, std::ostream& err) {
  // The answer to start or stop is not used; the follow-up query decides success.
  intptr_t ignored = 0;
  const LinkResult result = link.SendControl(message, &ignored);
  if (result == LinkResult::kNotRunning) return NotRunning(out);
  if (result != LinkResult::kOk) return NoAnswer(err, "");
  // -1 matches neither wanted value, so state can equal wanted only if PrintState set it.
  int state = -1;
  const int code = PrintState(link, out, err, &state);
  if (code != kExitOk) return code;
  // The state is already printed at this point, so a scanner that ignores the message shows its
  // real state on out and the failure on err.
  if (state != wanted) {
    err << "qxmemctl: the memory scanner did not change its state\n";
    return kExitFailed;
  }
  return kExitOk;
}

int ShowIcon(ScannerLink& link, std::ostream& out, std::ostream& err) {
  intptr_t ignored = 0;
  const LinkResult result = link.SendControl(memcheck::kShowIconMessage, &ignored);
  if (result == LinkResult::kNotRunning) return NotRunning(out);
  if (result != LinkResult::kOk) return NoAnswer(err, "");
  return kExitOk;
}

// A partial success still prints how many windows went away before the failure is reported; for
// example, one stuck window out of one prints "ended 0 instances" and exits kExitFailed.
int Terminate(ScannerLink& link, std::ostream& out, std::ostream& err) {
  int ended = 0;
  const LinkResult result = link.EndInstances(&ended);
  if (result == LinkResult::kNotRunning) return NotRunning(out);
  out << "ended " << ended << (ended == 1 ? " instance" : " instances") << "\n";
  if (result != LinkResult::kOk) {
    err << "qxmemctl: a memory scanner window did not go away\n";
    return kExitFailed;
  }
  return kExitOk;
}

// record is taken by value, so the UTF-8 conversion that JSON needs leaves the caller's copy
// alone, and text output keeps the scanner's bytes as they came. The flush makes each line visible
// at once while watch keeps running.
void PrintDetection(ScannerLink& link, memcheck::DecodedNotification record, bool json, std::ostream& out) {
  if (json) {
    record.pest_name = link.ToUtf8(record.pest_name);
    record.path = link.ToUtf8(record.path);
    out << FormatDetectionJson(record) << "\n";
  } else {
    out << FormatDetectionText(record) << "\n";
  }
  out.flush();
}

int NextDetection(const Options& options, ScannerLink& link, std::ostream& out, std::ostream& err) {
  bool has_record = false;
  memcheck::DecodedNotification record;
  std::string detail;
  // kUntrusted is checked before the generic failure so it gets its own message and exit code; an
  // empty queue is a normal answer that exits kExitNegative.
  const LinkResult result = link.RequestDetection(&has_record, &record, &detail);
  if (result == LinkResult::kNotRunning) return NotRunning(out);
  if (result == LinkResult::kUntrusted) return Untrusted(err, detail);
  if (result != LinkResult::kOk) return NoAnswer(err, detail);
  if (!has_record) {
    out << FormatNothingPending(options.json) << "\n";
    return kExitNegative;
  }
  PrintDetection(link, record, options.json, out);
  return kExitOk;
}

// Polls until interrupted or count detections were printed. A scanner that
// is not running (yet, or any more) is waited for; it is reported once each
// time it goes away.
int Watch(const Options& options, ScannerLink& link, std::ostream& out, std::ostream& err) {
  uint32_t printed = 0;
  // Starts true so the first outage is reported. Any answer resets it, failures included, so each
  // later outage is reported again.
  bool reachable = true;
  while (!link.Interrupted()) {
    bool has_record = false;
    memcheck::DecodedNotification record;
    std::string detail;
    const LinkResult result = link.RequestDetection(&has_record, &record, &detail);
    if (result == LinkResult::kNotRunning) {
      if (reachable) err << "qxmemctl: the memory scanner is not running; waiting for it\n";
      reachable = false;
      link.Pause(kWatchRetryPauseMs);
      continue;
    }
    reachable = true;
    if (result == LinkResult::kUntrusted) {
      Untrusted(err, detail);
      link.Pause(kWatchRetryPauseMs);
      continue;
    }
    if (result != LinkResult::kOk) {
      NoAnswer(err, detail);
      link.Pause(kWatchRetryPauseMs);
      continue;
    }
    if (!has_record) {
      link.Pause(kWatchIdlePauseMs);
      continue;
    }
    PrintDetection(link, record, options.json, out);
    // count 0 means no limit; printed counts only lines actually written.
    if (options.count != 0 && ++printed >= options.count) break;
  }
  // The loop ends only through interruption or the count, so watch exits kExitOk even if every
  // request failed.
  return kExitOk;
}

}  // namespace

// kNone, and any value the switch does not name, falls through to the usage error.
int RunCommand(const Options& options, ScannerLink& link, std::ostream& out, std::ostream& err) {
  switch (options.command) {
    case Command::kStatus:
      return Status(link, out, err);
    case Command::kStart:
      return SetActive(link, memcheck::kStartMessage, 1, out, err);
    case Command::kStop:
      return SetActive(link, memcheck::kStopMessage, 0, out, err);
    case Command::kShowIcon:
      return ShowIcon(link, out, err);
    case Command::kTerminate:
      return Terminate(link, out, err);
    case Command::kNextDetection:
      return NextDetection(options, link, out, err);
    case Command::kWatch:
      return Watch(options, link, out, err);
    case Command::kNone:
      break;
  }
  err << "qxmemctl: no command given\n";
  return kExitUsage;
}

}  // namespace qx::memctl
