#include "memcheck/watch_judging.h"

#include <cstdio>
#include <cstring>

namespace qx::memcheck {
namespace {

// The engine's name, terminated within its 256 bytes.
void CopyMatchName(const PEST_MATCH& match, char (&name)[sizeof(PEST_MATCH::name)]) {
  std::memcpy(name, match.name, sizeof(name));
  name[sizeof(name) - 1] = '\0';
}

// Clears the startup references, ends the judged process and, once it has
// ended, clears them again: a running program's own file cannot be deleted,
// so one that lies in a Startup folder goes only now. *removed (when given)
// is the number of references removed by both.
TerminateOutcome CleanAndTerminate(const PestAlert& alert, uint64_t creation_time,
                                   const desktop::MemScannerOptions& settings, WatchActions& actions,
                                   int32_t* removed) {
  int32_t count = actions.CleanStartupReferences(alert.entry.path);
  const TerminateOutcome outcome =
      actions.TerminateProcess(alert.entry.process_id, creation_time, alert.entry.path, settings.remove != 0);
  if (outcome.ended) count += actions.CleanStartupReferences(alert.entry.path);
  if (removed != nullptr) *removed = count;
  return outcome;
}

void ActAutomatically(const PestAlert& alert, uint64_t creation_time, const std::string& pest_name,
                      desktop::MemScannerOptions settings, JudgedList& judged, WatchActions& actions) {
  const bool ignore = settings.ignore != 0;
  judged.Insert(alert.entry, creation_time);
  if (ignore) {
    actions.PushNotification(alert, false, false);
  } else {
    const TerminateOutcome outcome = CleanAndTerminate(alert, creation_time, settings, actions, nullptr);
    actions.PushNotification(alert, outcome.deleted, outcome.ended);
  }
  actions.LaunchMainProgram(alert.entry.path, settings, pest_name);
}

void AskAndAct(const PestAlert& alert, uint64_t creation_time, const std::string& pest_name,
               desktop::MemScannerOptions settings, JudgedList& judged, ScanHost& host, WatchActions& actions) {
  bool act = true;
  bool remove = false;
  switch (actions.ShowAlert(alert)) {
    case kAlertNo:
      act = false;
      judged.Insert(alert.entry, creation_time);
      break;
    case kAlertYes:
      break;
    case kAlertYesAndDelete:
      remove = true;
      break;
    case kAlertIgnoreForever:
      act = false;
      // A path the list cannot hold is not stored in any other form: the
      // user is told, and the process stays judged for this run only.
      if (!host.AddExclusion(alert.entry.path)) actions.ShowCannotExclude(alert.entry.path);
      judged.Insert(alert.entry, creation_time);
      break;
    default:  // the dialog could not be shown: act without deleting
      break;
  }
  // The stored settings may ask for deletion although the box was not
  // checked. The notification follows the terminate step, so that its
  // delete flag reports whether the file was in fact deleted.
  if (act && remove) settings.remove = 1;
  if (act) {
    int32_t removed = 0;
    const TerminateOutcome outcome = CleanAndTerminate(alert, creation_time, settings, actions, &removed);
    if (removed > 0) actions.ShowRemovedReferences(removed);
    actions.PushNotification(alert, outcome.deleted, outcome.ended);
  } else {
    actions.PushNotification(alert, false, false);
    settings.remove = 0;
    settings.quarantine = 0;
    settings.email = 0;
    settings.ignore = 1;
  }
  actions.LaunchMainProgram(alert.entry.path, settings, pest_name);
}

}  // namespace

std::string RemovedReferencesText(int32_t count) {
  char text[128];
  std::snprintf(text, sizeof(text), "Quellix has removed %d references to this pest in startup locations.",
                static_cast<int>(count));
  return text;
}

void JudgeEntry(const ProcessEntry& entry, uint64_t creation_time, JudgedList& judged, ScanHost& host,
                WatchActions& actions) {
  if (judged.Contains(entry, creation_time)) return;
  if (host.IsFileExcluded(entry.path)) return;
  if (entry.memory_checksum == kNoChecksum) return;
  PEST_MATCH match = {};
  if (host.Fpi2(entry.file_checksum, entry.second_file_checksum, entry.reserved_checksum, entry.memory_checksum,
                &match) == 0) {
    judged.Insert(entry, creation_time);
    return;
  }
  char pest_name[sizeof(match.name)];
  CopyMatchName(match, pest_name);
  if (entry.process_id == 0 || entry.base_name.empty()) return;

  const PestAlert alert = MakePestAlert(entry, pest_name, sizeof(pest_name));
  const desktop::MemScannerOptions settings = actions.ReadSettings();
  if (settings.automatic != 0) {
    ActAutomatically(alert, creation_time, pest_name, settings, judged, actions);
  } else {
    AskAndAct(alert, creation_time, pest_name, settings, judged, host, actions);
  }
}

void JudgeEntries(const ProcessTable& table, const PassDetails& details, int32_t count, JudgedList& judged,
                  ScanHost& host, WatchActions& actions) {
  if (count < 0) count = 0;
  if (count > static_cast<int32_t>(kProcessTableEntries)) count = kProcessTableEntries;
  judged.Forget(PassProcesses(table, details, count));
  for (int32_t i = 0; i < count; ++i) {
    JudgeEntry(table.entries[i], details.creation_times[i], judged, host, actions);
  }
}

}  // namespace qx::memcheck
