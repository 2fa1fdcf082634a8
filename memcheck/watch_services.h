// What the watch loop's judging step needs from outside: the ScanHost (the
// engine through the scan host library) and the WatchActions (settings,
// dialogs, notifications, cleaner, termination, main program). The Win32
// program implements both over the real host and windows; tests use fakes.
//
// Threading: called on the watch thread only. Dialogs and the main program
// are synchronous: a call returns when the user answered or the program
// ended.
#pragma once

#include <cstdint>
#include <string>

#include "common/engine_api.h"
#include "desktop/mem_scanner_options.h"
#include "memcheck/pest_alert.h"

namespace qx::memcheck {

class ScanHost {
 public:
  virtual ~ScanHost() = default;
  // The host's fpi2: non-zero when the checksums name a known pest; then
  // *match is filled (its name may lack a terminator: read at most 256).
  virtual uint8_t Fpi2(uint32_t file_checksum, uint32_t second_file_checksum, uint32_t reserved_checksum,
                       uint32_t memory_checksum, PEST_MATCH* match) = 0;
  // qxIsFileExcluded: true when the user excluded the file.
  virtual bool IsFileExcluded(const char* path) = 0;
  // qxAddExclusion: never ask about the file again ("&Ignore Forever").
  virtual void AddExclusion(const char* path) = 0;
};

// Answers of the alert dialog. Any other value: it could not be shown.
enum AlertAnswer : int32_t {
  kAlertNo = 0,             // "&No", or the dialog was closed
  kAlertYes = 1,            // "&Yes"
  kAlertYesAndDelete = 2,   // "&Yes" with "Delete the file on disk too." checked
  kAlertIgnoreForever = 3,  // "&Ignore Forever"
};

// The message shown when the cleaner removed count > 0 references, and its
// caption (information icon).
std::string RemovedReferencesText(int32_t count);
constexpr char kMemoryScannerCaption[] = "Quellix Memory Scanner";

// Shown (warning icon, without holding up the watch loop) when the main
// program had not ended after the launcher's wait limit of ten minutes.
constexpr char kMainProgramStillRunningText[] =
    "QuellixCl.exe has been running for 10 minutes. The memory scanner no longer waits for it and goes on "
    "watching the running programs.";

// What the terminate step did.
struct TerminateOutcome {
  bool ended = false;    // the judged process was ended
  bool deleted = false;  // its file was deleted
};

class WatchActions {
 public:
  virtual ~WatchActions() = default;

  // The settings as stored now: the defaults (interactive 1, all else 0,
  // both texts empty) overlaid with the stored "MemScannerOptions" value
  // (at most 518 bytes). Called afresh at every detection.
  virtual desktop::MemScannerOptions ReadSettings() = 0;

  // Shows the alert dialog, modal and without owner, for the detection.
  // Returns an AlertAnswer, or any other value when it could not be shown.
  virtual int32_t ShowAlert(const PestAlert& alert) = 0;

  // Queues a notification of the detection for the companion pipe:
  // delete_file says whether the file was deleted, acted whether the judged
  // process was ended.
  virtual void PushNotification(const PestAlert& alert, bool delete_file, bool acted) = 0;

  // Removes the startup references to the file at path; returns how many
  // were removed.
  virtual int32_t CleanStartupReferences(const char* path) = 0;

  // Shows RemovedReferencesText(count) with kMemoryScannerCaption and the
  // information icon.
  virtual void ShowRemovedReferences(int32_t count) = 0;

  // Terminates the judged process with exit code 0 (waiting up to 5000 ms
  // for it to end when delete_file is set) and, when delete_file is set,
  // deletes the file at path whether or not the process could be
  // terminated. The process is the one judged only while it still has the
  // judged creation time (creation_time 0: unknown, as on systems that do
  // not keep it): a process that ended meanwhile, its id now another
  // program's, is never touched.
  virtual TerminateOutcome TerminateProcess(uint32_t process_id, uint64_t creation_time, const char* path,
                                            bool delete_file) = 0;

  // Hands the file to the main program with the settings and the pest name
  // (the engine's whole name) and waits for it to end, at most ten minutes
  // (desktop::kMainProgramWaitLimitMs); a main program still running then is
  // left to run and the user told so, while the watch loop goes on.
  virtual void LaunchMainProgram(const char* path, const desktop::MemScannerOptions& settings,
                                 const char* pest_name) = 0;
};

}  // namespace qx::memcheck
