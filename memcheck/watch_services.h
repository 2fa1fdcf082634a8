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
  // qxIsFileExcluded: true when the user excluded the file at path (UTF-8,
  // whole). The exclusion list holds 8-bit (ANSI) paths: the system's host
  // asks by the path's ANSI or short form; a file with neither is excluded
  // only through an excluded folder that holds it.
  virtual bool IsFileExcluded(const std::string& path) = 0;
  // qxAddExclusion: never ask about the file again ("&Ignore Forever"). The
  // system's host stores the path's ANSI form, else its short form; false,
  // with nothing stored, when the path has neither (no other path is ever
  // stored in its place).
  virtual bool AddExclusion(const std::string& path) = 0;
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

// Shown (information icon) after "&Ignore Forever" when the file's path
// cannot be stored in the exclusion list; followed by a blank line and the
// path.
constexpr char kCannotExcludeText[] =
    "This file cannot be added to the exclusion list: its path cannot be written in this system's code page and "
    "the volume gives it no short name. You will be asked about it again when it next runs.";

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
  virtual int32_t CleanStartupReferences(const std::string& path) = 0;

  // Shows RemovedReferencesText(count) with kMemoryScannerCaption and the
  // information icon.
  virtual void ShowRemovedReferences(int32_t count) = 0;

  // Shows kCannotExcludeText with the path (kMemoryScannerCaption,
  // information icon).
  virtual void ShowCannotExclude(const std::string& path) = 0;

  // Terminates the judged process with exit code 0 (waiting up to 5000 ms
  // for it to end when delete_file is set) and, when delete_file is set,
  // deletes the file at path whether or not the process could be
  // terminated. The process is the one judged only while it still has the
  // judged creation time (creation_time 0: unknown, as on systems that do
  // not keep it): a process that ended meanwhile, its id now another
  // program's, is never touched.
  virtual TerminateOutcome TerminateProcess(uint32_t process_id, uint64_t creation_time, const std::string& path,
                                            bool delete_file) = 0;

  // Hands the file to the main program with the settings and the pest name
  // (the engine's whole name) and waits for it to end, at most ten minutes
  // (desktop::kMainProgramWaitLimitMs); a main program still running then is
  // left to run and the user told so, while the watch loop goes on.
  virtual void LaunchMainProgram(const std::string& path, const desktop::MemScannerOptions& settings,
                                 const std::string& pest_name) = 0;
};

}  // namespace qx::memcheck
