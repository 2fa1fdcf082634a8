// What the main program does with a parsed command line: hand-overs
// (confirm with the engine, then delete, quarantine, ignore; the mail
// report), the quarantine commands and the scan. Portable: the engine, the
// boot-time deletion and the console come in through the small interfaces
// below, so the whole flow is tested natively with fakes.
#pragma once

#include <functional>
#include <string>

#include "mainprog/command_line.h"

namespace qx::mainprog {

// Exit codes (README.md).
constexpr int kExitDone = 0;
constexpr int kExitPestsFound = 1;        // /Scan found pests
constexpr int kExitUsage = 2;
constexpr int kExitUnconfirmed = 3;       // the engine does not identify the file as that pest: nothing done
constexpr int kExitEngineUnavailable = 4;
constexpr int kExitFailed = 5;            // an action or a scan could not be completed
constexpr int kExitTargetExists = 6;      // restore without /Force onto an existing file
constexpr int kExitNoSuchEntry = 7;
constexpr int kExitDamaged = 8;           // quarantined bytes missing, or not the bytes the index names

// The name under which the keylogger detector hands over a heuristic
// finding that the user chose to act on. The signature database does not
// know it, so the engine cannot confirm such a file; the detector's user
// has judged it, and it is acted on when the database indeed has no pest of
// that name. Any other name the engine does not confirm is refused.
constexpr char kHeuristicKeyloggerName[] = "Generic_KeyLogger";

// The engine, as the main program needs it.
class PestJudge {
 public:
  virtual ~PestJudge() = default;
  enum class Verdict { kPest, kClean, kUnexamined };
  // Starts the engine with its signature database; false with a reason.
  virtual bool Start(std::string* problem) = 0;
  // Identifies one file; the pest's name on kPest.
  virtual Verdict Judge(const std::string& path, std::string* pest_name) = 0;
  // True when the database has a pest of this name.
  virtual bool KnowsPest(const std::string& name) = 0;
  // Scans a file or folder: `found` for each pest, `unexamined` for each
  // object that could not be fully examined. False when the scan could not
  // run at all.
  virtual bool Scan(const std::string& path, const std::function<void(const std::string&, const std::string&)>& found,
                    const std::function<void(const std::string&, const std::string&)>& unexamined) = 0;
};

enum class RemoveOutcome { kDeleted, kScheduled, kGone, kFailed };

struct Environment {
  std::string data_folder;       // SuiteDataFolder: quarantine, logs and reports live under it
  PestJudge* judge = nullptr;
  // Deletes a file now; a file that cannot be deleted now (in use) is
  // scheduled for deletion at the next boot.
  std::function<RemoveOutcome(const std::string& path)> remove;
  // Console output, one line without its end; never called for a hand-over
  // with /NoPause.
  std::function<void(const std::string& line)> say;
  std::function<std::string()> now;                   // UTC time text
};

// Runs the command; returns the exit code.
int RunCommand(const Command& command, Environment& environment);

// The usual removal: delete now; when that fails and the file is still
// there, `schedule` (Stagehand's code; 0 scheduled, 2 missing) decides.
RemoveOutcome RemoveFile(const std::string& path, const std::function<int32_t(const std::string&)>& schedule);

}  // namespace qx::mainprog
