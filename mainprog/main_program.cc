/*
 * Carries out a parsed Command against the data folder: RunCommand builds a Session, which
 * dispatches on the verb. A hand-over that asks for Delete or Quarantine acts only after the
 * engine confirms the file; Report and Ignore only log. Quarantine, restore and purge share one
 * index file, held under a file lock while it is read, changed and saved. Every hand-over outcome
 * passes through Finish, which logs it, shows it unless silent, and writes a report file when mail
 * was asked for. RemoveFile deletes a file, or hands it to a schedule callback when deletion
 * fails.
 */
#include "mainprog/main_program.h"

#include <cctype>
#include <cstdio>

#include "common/port/file_lock.h"
#include "common/port/file_system.h"
#include "desktop/folder_readers.h"
#include "mainprog/action_log.h"
#include "mainprog/quarantine_codec.h"
#include "mainprog/quarantine_index.h"

namespace qx::mainprog {
namespace {

constexpr char kReportsFolderName[] = "Reports";
// Waits up to 30 seconds for another holder of the index lock before the command fails.
constexpr uint32_t kIndexLockWaitMs = 30000;
// Numbered copies "stem (N).ext" the keylogger detector may have left.
constexpr int kMaxDetectorCopyNumber = 999;

bool SameNameNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Splits at either kind of slash: "C:\a\b.exe" gives "b.exe", and a path with no slash is returned
// whole.
std::string BaseName(const std::string& path) {
  const size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

class Session {
 public:
  // Both paths are fixed here: the quarantine folder inside the data folder, and the index file
  // inside that folder.
  Session(const Command& command, Environment& env) : command_(command), env_(env) {
    quarantine_ = env.data_folder + port::kPathSeparator + desktop::kQuarantineFolderName;
    index_path_ = quarantine_ + port::kPathSeparator + kIndexFileName;
  }

  int Run() {
    switch (command_.verb) {
      case Verb::kHandOver:
        return HandOver();
      case Verb::kScan:
        return Scan();
      case Verb::kListQuarantine:
        return List();
      case Verb::kRestore:
        return Restore();
      case Verb::kPurge:
        return Purge();
      case Verb::kHelp:
        Say(UsageText());
        return kExitDone;
    }
    // Reached only for a verb value outside the enum.
    return kExitUsage;
  }

 private:
  void Say(const std::string& line) {
    // /NoPause silences only a hand-over; the own commands always print when say is set.
    const bool silent = command_.verb == Verb::kHandOver && command_.no_pause;
    if (env_.say && !silent) env_.say(line);
  }

  void Log(const std::string& action, const std::string& outcome, const std::string& pest, const std::string& path,
           const std::string& detail) {
    LogRecord record{env_.now(), action, outcome, pest, path, detail};
    // A log failure only warns, because the action it records has already succeeded or failed.
    if (!AppendToLog(env_.data_folder + port::kPathSeparator + kLogFolderName, record)) {
      Say("warning: the action log cannot be written");
    }
  }

  // Logs and tells the outcome of a hand-over, then writes the mail report
  // when one was asked for; returns `code`.
  int Finish(int code, const std::string& action, const std::string& outcome, const std::string& pest,
             const std::string& detail) {
    Log(action, outcome, pest, command_.path, detail);
    Say(action + " " + outcome + ": " + command_.path + (detail.empty() ? "" : " (" + detail + ")"));
    if (command_.mail) WriteMailReport(action, outcome, pest, detail);
    return code;
  }

  void WriteMailReport(const std::string& action, const std::string& outcome, const std::string& pest,
                       const std::string& detail) {
    const std::string folder = env_.data_folder + port::kPathSeparator + kReportsFolderName;
    // Colons are replaced because a Windows file name cannot contain them.
    std::string stamp = env_.now();
    for (char& c : stamp) {
      if (c == ':') c = '-';
    }
    std::string path;
    port::File out;
    bool opened = port::CreateFolder(folder);
    // Tries report-<stamp>.txt, then suffixes -2 up to -100, creating only new files so an earlier
    // report with the same stamp is never overwritten; nothing is tried when the folder cannot be
    // made.
    for (int n = 1; opened && n <= 100; ++n) {
      path = folder + port::kPathSeparator + "report-" + stamp + (n > 1 ? "-" + std::to_string(n) : "") + ".txt";
      if (out.Open(path, port::Access::kWrite, port::kShareRead, port::Disposition::kCreateNew)) break;
    }
    // now() is called a second time, so the Time line can differ from the stamp in the file name.
    std::string text = "Quellix report\r\nTime: " + env_.now() + "\r\nTo: " + command_.mail_address +
                       "\r\nFile: " + command_.path + "\r\nPest: " + pest + "\r\nAction: " + action + " " + outcome +
                       "\r\n";
    if (!detail.empty()) text += "Detail: " + detail + "\r\n";
    // Covers both failures: none of the 100 names could be created, or the write failed.
    if (!out.is_open() || !out.Write(text.data(), text.size())) {
      Log("MAIL", "failed", pest, command_.path, "the report cannot be written into " + folder);
      Say("MAIL failed: the report cannot be written into " + folder);
      return;
    }
    // No mail is sent; the report file is the only outcome, and it is logged as unsent.
    const std::string note = "no mail transport is configured; nothing was sent to " + command_.mail_address +
                             "; report kept in " + path;
    Log("MAIL", "unsent", pest, command_.path, note);
    Say("MAIL unsent: " + note);
  }

  static std::string ActionWord(HandOverAction action) {
    switch (action) {
      case HandOverAction::kDelete:
        return "DELETE";
      case HandOverAction::kQuarantine:
        return "QUARANTINE";
      case HandOverAction::kIgnore:
        return "IGNORE";
      case HandOverAction::kReport:
        return "HANDOVER";
    }
    return "HANDOVER";
  }

  int HandOver() {
    const std::string action = ActionWord(command_.action);
    const std::string& pest = command_.pest_name;
    std::string note = command_.conflicting ? "conflicting action switches; the least harmful was taken" : "";
    auto with_note = [&](const std::string& text) { return note.empty() ? text : text + "; " + note; };
    port::PathAttributes attributes;
    // A missing path ends every action as done, because the pest's file is already gone.
    if (!port::GetPathAttributes(command_.path, &attributes)) {
      return Finish(kExitDone, action, "gone", pest, with_note("the file is already gone"));
    }
    if (attributes.is_directory) {
      return Finish(kExitFailed, action, "refused", pest, "a folder is never handled as a pest's file");
    }
    // Ignore and Report never call the engine, so they succeed even when it cannot start.
    if (command_.action == HandOverAction::kIgnore) {
      return Finish(kExitDone, action, "done", pest, with_note("left as it is"));
    }
    if (command_.action == HandOverAction::kReport) {
      return Finish(kExitDone, action, "done", pest, "no action asked for; the file is left as it is");
    }
    std::string confirmed_name;
    std::string why;
    const int confirmation = Confirm(&confirmed_name, &why);
    if (confirmation != kExitDone) return Finish(confirmation, action, "unconfirmed", pest, why);
    // The reason for a detector finding goes before the note about conflicting switches.
    if (!why.empty()) note = note.empty() ? why : why + "; " + note;
    return command_.action == HandOverAction::kDelete ? Delete(confirmed_name, note)
                                                      : Quarantine(confirmed_name, note);
  }

  // kExitDone when the file may be acted on (confirmed_name: the engine's
  // name, or the handed name of a detector finding); else the exit code and
  // the reason.
  int Confirm(std::string* confirmed_name, std::string* why) {
    std::string problem;
    if (!env_.judge->Start(&problem)) {
      *why = "the engine cannot confirm the file: " + problem;
      return kExitEngineUnavailable;
    }
    std::string found;
    switch (env_.judge->Judge(command_.path, &found)) {
      case PestJudge::Verdict::kPest:
        // With a handed pest name, the engine must report the same name apart from letter case;
        // without one, any detection confirms the file.
        if (!command_.pest_name.empty() && !SameNameNoCase(found, command_.pest_name)) {
          *why = "the engine identifies the file as " + found + ", not as " + command_.pest_name;
          return kExitUnconfirmed;
        }
        *confirmed_name = found;
        why->clear();
        return kExitDone;
      case PestJudge::Verdict::kClean:
        // A clean verdict still confirms a detector finding named kHeuristicKeyloggerName, but
        // only while the engine knows no pest of that name; once it does, its own verdict decides.
        if (command_.pest_name == kHeuristicKeyloggerName && !env_.judge->KnowsPest(command_.pest_name)) {
          *confirmed_name = command_.pest_name;
          *why = "a keylogger detector finding, judged by its user";
          return kExitDone;
        }
        *why = "the engine finds no pest in the file";
        return kExitUnconfirmed;
      case PestJudge::Verdict::kUnexamined:
        break;
    }
    *why = "the engine could not examine the file";
    return kExitUnconfirmed;
  }

  int Delete(const std::string& pest, const std::string& note) {
    auto with = [&](const std::string& text) { return note.empty() ? text : text + "; " + note; };
    switch (env_.remove(command_.path)) {
      case RemoveOutcome::kDeleted:
        return Finish(kExitDone, "DELETE", "done", pest, with("deleted"));
      case RemoveOutcome::kScheduled:
        return Finish(kExitDone, "DELETE", "scheduled", pest, with("in use; deleted at the next boot"));
      case RemoveOutcome::kGone:
        return Finish(kExitDone, "DELETE", "gone", pest, with("the file is already gone"));
      case RemoveOutcome::kFailed:
        break;
    }
    return Finish(kExitFailed, "DELETE", "failed", pest, with("the file can neither be deleted nor scheduled"));
  }

  // Holds the index lock and reads the index; false (with the code) when
  // either fails.
  bool OpenIndex(port::FileLock* lock, QuarantineIndex* index, int* code, std::string* why) {
    // The folder is made before locking because the lock is taken on the index path inside it.
    if (!port::CreateFolder(quarantine_)) {
      *code = kExitFailed;
      *why = "the quarantine folder " + quarantine_ + " cannot be made";
      return false;
    }
    if (!lock->Lock(index_path_, kIndexLockWaitMs)) {
      *code = kExitFailed;
      *why = "the quarantine index is held by another program";
      return false;
    }
    // The index is read only after the lock is held, so its entries cannot change under the caller
    // until it unlocks.
    const IndexFileResult read = LoadIndexFile(index_path_, index);
    if (read != IndexFileResult::kOk) {
      *code = kExitFailed;
      *why = read == IndexFileResult::kTooLarge ? "the quarantine index is too large to read"
                                                : "the quarantine index cannot be read";
      return false;
    }
    return true;
  }

  // Removes plain copies of these bytes that the keylogger detector put into
  // the quarantine folder under the file's own name ("name", "stem (N).ext"):
  // the entry made here stands for them.
  int AbsorbDetectorCopies(const QuarantineHeader& facts) {
    // For "x.exe" the candidates are x.exe, then x (2).exe up to x (999).exe. A name with no dot,
    // or only a leading one like ".hidden", keeps no extension: .hidden (2).
    const std::string name = BaseName(command_.path);
    const size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    const std::string extension = stem.size() == name.size() ? "" : name.substr(dot);
    int removed = 0;
    for (int n = 1; n <= kMaxDetectorCopyNumber; ++n) {
      const std::string candidate = quarantine_ + port::kPathSeparator +
                                    (n == 1 ? name : stem + " (" + std::to_string(n) + ")" + extension);
      port::PathAttributes attributes;
      // Sizes are compared before hashing, so only files of the same size are read; a copy is
      // deleted only when its SHA-256 also matches.
      if (!port::GetPathAttributes(candidate, &attributes) || attributes.is_directory ||
          attributes.size != facts.size) {
        continue;
      }
      QuarantineHeader copy;
      if (HashFile(candidate, &copy) && copy.digest == facts.digest && port::DeletePath(candidate)) ++removed;
    }
    return removed;
  }

  int Quarantine(const std::string& pest, const std::string& note) {
    auto with = [&](const std::string& text) { return note.empty() ? text : text + "; " + note; };
    port::FileLock lock;
    QuarantineIndex index;
    int code = kExitDone;
    std::string why;
    if (!OpenIndex(&lock, &index, &code, &why)) return Finish(code, "QUARANTINE", "failed", pest, with(why));
    QuarantineHeader facts;
    // Hashed before anything is written, so the bytes EncodeFile stores can be checked against the
    // bytes first read.
    if (!HashFile(command_.path, &facts)) {
      return Finish(kExitFailed, "QUARANTINE", "failed", pest, with("the file cannot be read (or is too large)"));
    }
    std::string done;
    // An existing entry for this path and digest is reused instead of storing the same bytes
    // twice.
    const QuarantineEntry* same = FindSameFile(index, command_.path, facts.digest);
    uint32_t id = same != nullptr ? same->id : NextId(index);
    if (same != nullptr) {
      done = "already in the quarantine as entry " + std::to_string(id);
    } else {
      // NextId gives 0 when no number is free.
      if (id == 0) return Finish(kExitFailed, "QUARANTINE", "failed", pest, with("no quarantine number is free"));
      QuarantineEntry entry;
      entry.id = id;
      entry.stored_name = StoredNameFor(id);
      const std::string stored = quarantine_ + port::kPathSeparator + entry.stored_name;
      QuarantineHeader written;
      const CodecResult encoded = EncodeFile(command_.path, stored, &written);
      // A differing digest means the file changed between hashing and encoding; the stored file is
      // removed and the index stays untouched.
      if (encoded != CodecResult::kOk || written.digest != facts.digest) {
        if (encoded == CodecResult::kOk) port::DeletePath(stored);
        return Finish(kExitFailed, "QUARANTINE", "failed", pest,
                      with(encoded == CodecResult::kTooLarge ? "the file is too large for the quarantine"
                           : encoded == CodecResult::kTargetUnwritable
                               ? "the quarantine file " + stored + " cannot be written"
                               : "the file cannot be read, or changed while it was read"));
      }
      entry.time = env_.now();
      entry.size = written.size;
      entry.digest = written.digest;
      entry.pest_name = pest;
      entry.original_path = command_.path;
      index.entries.push_back(entry);
      // The index is saved before the original is removed, so a failed save removes only the new
      // stored file and leaves the original in place.
      if (SaveIndexFile(index_path_, index) != IndexFileResult::kOk) {
        port::DeletePath(stored);
        return Finish(kExitFailed, "QUARANTINE", "failed", pest, with("the quarantine index cannot be written"));
      }
      done = "entry " + std::to_string(id) + " (" + entry.stored_name + ", SHA-256 " + Sha256Hex(entry.digest) + ")";
    }
    const int absorbed = AbsorbDetectorCopies(facts);
    if (absorbed > 0) done += "; " + std::to_string(absorbed) + " plain copy of the keylogger detector replaced";
    // The index work is finished, so the lock is released before the original file is removed.
    lock.Unlock();
    switch (env_.remove(command_.path)) {
      case RemoveOutcome::kDeleted:
      case RemoveOutcome::kGone:
        // Deleted and already gone both count as quarantined, since an index entry with these
        // bytes exists.
        return Finish(kExitDone, "QUARANTINE", "done", pest, with(done));
      case RemoveOutcome::kScheduled:
        return Finish(kExitDone, "QUARANTINE", "scheduled", pest,
                      with(done + "; the original is in use and goes at the next boot"));
      case RemoveOutcome::kFailed:
        break;
    }
    return Finish(kExitFailed, "QUARANTINE", "failed", pest,
                  with(done + "; but the original can neither be deleted nor scheduled"));
  }

  int List() {
    QuarantineIndex index;
    // Listing reads the index without taking the lock or creating the folder.
    const IndexFileResult read = LoadIndexFile(index_path_, &index);
    if (read != IndexFileResult::kOk) {
      Say("the quarantine index " + index_path_ + " cannot be read");
      return kExitFailed;
    }
    Say("Quarantine: " + quarantine_);
    if (index.entries.empty()) Say("(no quarantined files)");
    for (const QuarantineEntry& e : index.entries) {
      port::PathAttributes attributes;
      const bool present =
          port::GetPathAttributes(quarantine_ + port::kPathSeparator + e.stored_name, &attributes);
      Say(std::to_string(e.id) + "  " + e.time + "  " + std::to_string(e.size) + " bytes  " +
          (e.pest_name.empty() ? std::string("(no pest name)") : e.pest_name) + "  " + e.original_path);
      // (MISSING) marks an entry whose stored file is absent; the entry is still listed.
      Say("    SHA-256 " + Sha256Hex(e.digest) + "  " + e.stored_name + (present ? "" : "  (MISSING)"));
    }
    if (!index.damaged_lines.empty()) {
      Say(std::to_string(index.damaged_lines.size()) + " damaged line(s) in the index were kept as they are");
    }
    return kExitDone;
  }

  int EntryCommand(const char* action, bool restore) {
    port::FileLock lock;
    QuarantineIndex index;
    int code = kExitDone;
    std::string why;
    const std::string id_text = "entry " + std::to_string(command_.id);
    auto fail = [&](int exit_code, const std::string& outcome, const std::string& pest, const std::string& path,
                    const std::string& detail) {
      Log(action, outcome, pest, path, id_text + ": " + detail);
      Say(std::string(action) + " " + outcome + ": " + id_text + ": " + detail);
      return exit_code;
    };
    if (!OpenIndex(&lock, &index, &code, &why)) return fail(code, "failed", "", "", why);
    const QuarantineEntry* found = FindEntry(index, command_.id);
    if (found == nullptr) return fail(kExitNoSuchEntry, "refused", "", "", "no such quarantine entry");
    // Copied because the erase below invalidates found, while the entry's fields are still needed
    // afterwards.
    const QuarantineEntry entry = *found;
    const std::string stored = quarantine_ + port::kPathSeparator + entry.stored_name;
    std::string target;
    if (restore) {
      target = command_.restore_to.empty() ? entry.original_path : command_.restore_to;
      port::PathAttributes attributes;
      // A folder as target gets the original file name appended: restoring into D:\back gives
      // D:\back\<original name>.
      if (port::GetPathAttributes(target, &attributes) && attributes.is_directory) {
        target += port::kPathSeparator + BaseName(entry.original_path);
      }
      // Tested after the folder case, so the existence check applies to the final file path.
      if (port::GetPathAttributes(target, &attributes) && !command_.force) {
        return fail(kExitTargetExists, "refused", entry.pest_name, target, "the file exists; /Force replaces it");
      }
      QuarantineHeader expected;
      expected.size = entry.size;
      expected.digest = entry.digest;
      // DecodeFile checks the stored bytes against the size and SHA-256 recorded in the index; any
      // failure other than an unwritable target counts as damaged data.
      switch (DecodeFile(stored, target, expected)) {
        case CodecResult::kOk:
          break;
        case CodecResult::kTargetUnwritable:
          return fail(kExitFailed, "failed", entry.pest_name, target, "the file cannot be written");
        default:
          return fail(kExitDamaged, "failed", entry.pest_name, target,
                      "the quarantined bytes are missing or not those quarantined (SHA-256 differs); nothing written");
      }
    }
    // The index is saved before the stored file is deleted, so a failed save keeps both the entry
    // and its file; a purge takes this path without decoding.
    index.entries.erase(index.entries.begin() + (found - index.entries.data()));
    if (SaveIndexFile(index_path_, index) != IndexFileResult::kOk) {
      return fail(kExitFailed, "failed", entry.pest_name, target, "the quarantine index cannot be written");
    }
    // By this point the entry is already gone from the saved index.
    port::DeletePath(stored);
    const std::string detail = id_text + (restore ? ", SHA-256 " + Sha256Hex(entry.digest) + " checked" : "");
    Log(action, "done", entry.pest_name, restore ? target : entry.original_path, detail);
    Say(std::string(action) + " done: " + (restore ? target : entry.original_path) + " (" + detail + ")");
    return kExitDone;
  }

  int Restore() { return EntryCommand("RESTORE", true); }
  int Purge() { return EntryCommand("PURGE", false); }

  int Scan() {
    std::string problem;
    if (!env_.judge->Start(&problem)) {
      Say("the engine cannot be started: " + problem);
      return kExitEngineUnavailable;
    }
    int found = 0;
    int unexamined = 0;
    const bool ran = env_.judge->Scan(
        command_.path,
        [&](const std::string& path, const std::string& name) {
          ++found;
          Say(path + ": " + name + " FOUND");
        },
        [&](const std::string& path, const std::string& why) {
          ++unexamined;
          Say(path + ": not examined (" + why + ")");
        });
    if (!ran) {
      Say(command_.path + ": cannot be scanned");
      return kExitFailed;
    }
    Say("Detections: " + std::to_string(found) + ", not examined: " + std::to_string(unexamined));
    // Any detection gives kExitPestsFound; otherwise one unexamined file makes the scan fail, so a
    // clean result needs every file examined.
    if (found > 0) return kExitPestsFound;
    return unexamined > 0 ? kExitFailed : kExitDone;
  }

  const Command& command_;
  Environment& env_;
  std::string quarantine_;
  std::string index_path_;
};

}  // namespace

// The Session holds references to the command and the environment, so it lives only for this call.
int RunCommand(const Command& command, Environment& environment) { return Session(command, environment).Run(); }

// Existence is checked before and after the delete attempt, so a file that vanished counts as gone
// rather than failed. Only a file still present is passed to schedule, whose result 0 is taken as
// scheduled and 2 as gone.
RemoveOutcome RemoveFile(const std::string& path, const std::function<int32_t(const std::string&)>& schedule) {
  port::PathAttributes attributes;
  if (!port::GetPathAttributes(path, &attributes)) return RemoveOutcome::kGone;
  if (port::DeletePath(path)) return RemoveOutcome::kDeleted;
  if (!port::GetPathAttributes(path, &attributes)) return RemoveOutcome::kGone;
  if (!schedule) return RemoveOutcome::kFailed;
  switch (schedule(path)) {
    case 0:
      return RemoveOutcome::kScheduled;
    case 2:
      return RemoveOutcome::kGone;
    default:
      return RemoveOutcome::kFailed;
  }
}

}  // namespace qx::mainprog
