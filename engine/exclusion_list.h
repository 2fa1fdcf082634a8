// The user's exclusion list: files and folders the engine never identifies
// and directory walks never enter, kept in the text file "excluded.dat"
// (docs/excluded-dat.md) and guarded by a tamper stamp (tamper_stamp.h).
// Besides the user's entries, every path containing "QUARANTINE" or
// "_RESTORE" (any letter case) counts as excluded.
//
// Only entries that are absolute paths take part in matching
// (IsActiveExclusionEntry); other lines of the file are kept, enumerated and
// rewritten, but exclude nothing.
//
// Threading: every member may be called from any thread. The entries are an
// immutable snapshot behind a shared pointer; a reload builds a new snapshot
// and swaps it in, so IsExcluded never waits for file I/O and never sees a
// half-loaded list. File operations (reload, add, remove, find-first) are
// serialised by a second lock. The tamper message is shown after that lock
// is released, so a message box waiting for the user blocks only the thread
// that found the tampering.
//
// Processes: every change to the file (add, remove, and the stamp that goes
// with it) is made under the file's cross-process lock (port::FileLock),
// from the file as read under that lock, and by writing a new file that is
// stamped and renamed over the old one. A reload that finds a wrong stamp
// waits for the lock and reads again before judging, so a change by another
// process of the suite is never taken for tampering.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/folder_memo.h"
#include "engine/tamper_stamp.h"

namespace qx::engine {

class ExclusionList {
 public:
  static constexpr char kDefaultFileName[] = "excluded.dat";
  // Longest entry kept in the list; longer lines and paths are refused.
  static constexpr size_t kMaxEntryLength = 259;
  // Longest line of the file that is read; longer lines are skipped whole.
  static constexpr size_t kMaxLineLength = 510;
  // Longest short form of a path under test.
  static constexpr size_t kMaxTestedPathLength = 4095;
  // What a removed entry becomes until the file is rewritten; entries equal
  // to it (any case) are never written.
  static constexpr char kRemovedMarker[] = "badfood";
  static constexpr char kMessageCaption[] = "Quellix";
  static constexpr char kTamperMessage[] =
      "Quellix has detected an unauthorized change to excluded.dat. Its content will be discarded.";

  explicit ExclusionList(std::string file_name = kDefaultFileName);
  ExclusionList(const ExclusionList&) = delete;
  ExclusionList& operator=(const ExclusionList&) = delete;

  // Uses `path` as the list file instead of searching for it; an empty path
  // restores the search. For tests and tools.
  void SetFilePath(std::string path);
  // The file in use now: the fixed path if set; else the data-file locator's
  // result for the file name; else executable folder + separator + file name
  // (which the first Add creates); empty when even that is unknown.
  std::string FilePath() const;

  // Verifies the stamp and reads the file. A tampered file is emptied, the
  // list becomes empty and the tamper message is shown once. A file whose
  // stamp is wrong is judged only under the file's lock (waited for at most
  // a few seconds), after reading it again.
  void Reload();

  // True when path lies in or equals an entry (compared in short form,
  // without regard to case) or contains "QUARANTINE" or "_RESTORE". Uses the
  // list as last loaded.
  //
  // Where the separator is "\\" (Windows) "lies in" means that the entry and a
  // separator occur in the path; a drive-lettered entry can only occur at
  // its start. Where it is "/" both the path and the entry are normalised
  // (NormalisePosixPath) and "lies in" means that the path starts with the
  // entry followed by "/": an entry matches at the start of a path and at a
  // folder boundary only, so "/srv/bin" covers neither "/srv/cabin" nor
  // "/x/srv/bin", and a relative entry never matches an absolute path.
  bool IsExcluded(const std::string& path) const;
  // IsExcluded for an entry of a listed folder, with the same answer: path
  // is the folder's path joined with the entry's name, leaf_short the
  // entry's short name as the listing gave it (its name when it has none),
  // and *folder what the tests of the same folder's entries have learnt of
  // the folder's short form (taken from the first lookup whose result ends
  // in leaf_short; until then each entry's short form is looked up).
  bool IsExcludedEntry(const std::string& path, const std::string& leaf_short, FolderMemo* folder) const;

  // Takes the file's lock and reloads; true when path is excluded
  // afterwards: at once when it already is (nothing written), else after
  // adding its short form without a trailing separator (natively:
  // normalised) as a new last line and stamping. False when the lock is not
  // had within a few seconds, the file exists but cannot be read or opened
  // for writing, nothing can be written there, or the entry would be empty,
  // longer than kMaxEntryLength characters or inactive (not an absolute
  // path, or a root: it would match nothing, or everything).
  // A path with neither an exact ANSI form nor a short form that has one
  // cannot be written to the file: Add then writes nothing and fails.
  bool Add(const std::string& path);

  // Takes the file's lock and reloads, then removes every entry equal (any
  // case) to path without one trailing separator, or on Windows to path as
  // given (natively: both normalised); the path is not converted to short
  // form. Rewrites and
  // stamps the file. False when no entry matched, or the lock is not had
  // within a few seconds. When the file cannot be rewritten the result is
  // still true and the entry comes back at the next reload.
  bool Remove(const std::string& path);

  // Enumeration. FindFirst reloads and starts over; each returns the next
  // entry (in the file's ANSI form, as the exports hand it out; Entries()
  // gives the UTF-8 form) or null after the last. The texts belong to the list: they stay
  // valid until the next FindFirst (on any thread), even when reloads happen
  // in between, because the enumeration keeps its own snapshot. FindNext
  // without a FindFirst enumerates the list as last loaded.
  const char* FindFirst();
  const char* FindNext();

  // A copy of the entries as last loaded.
  std::vector<std::string> Entries() const;

 private:
  using Snapshot = std::shared_ptr<const std::vector<std::string>>;

  // Reads the file at path (the caller holds file_mutex_, and the file's
  // lock when lock_held), judges its stamp, publishes its entries and, when
  // asked, gives the content as read and whether the file could be read (a
  // missing file can). True when the file was found tampered (and emptied);
  // the caller shows the message once file_mutex_ is released.
  bool ReloadLocked(const std::string& path, bool lock_held, std::string* content, bool* readable);
  // Replace the file's content and stamp it; the caller holds both locks.
  // WriteListFile writes a new file beside it and renames it over the list
  // (ReplaceWithNewFile), or, where that fails, rewrites the list in place.
  // False when nothing was written, also for an existing file that cannot
  // be opened for writing.
  bool WriteListFile(const std::string& path, const std::string& content);
  bool ReplaceWithNewFile(const std::string& path, const std::string& content, uint32_t checksum);
  void Publish(Snapshot entries);
  Snapshot Current() const;
  Snapshot CurrentNeedles() const;
  // IsExcluded and IsExcludedEntry (folder null: nothing known).
  bool Judge(const std::string& path, const std::string& leaf_short, FolderMemo* folder) const;

  const std::string file_name_;

  // Guards file access and stamp_ within the process. Taken before the
  // file's cross-process lock and before list_mutex_, never after.
  std::mutex file_mutex_;
  TamperStamp stamp_;

  mutable std::mutex list_mutex_;  // guards everything below
  std::string fixed_path_;
  Snapshot entries_;
  // The entries upper-cased, each followed by the path separator: what
  // IsExcluded looks for, made once per load rather than once per test.
  Snapshot folder_needles_;
  Snapshot enumeration_;
  size_t cursor_ = 0;
};

// One spelling of a "/"-separated path: every "//" and "/./" made "/", a
// trailing "/" or "/." and a leading "./" dropped ("/" and "." stay as they
// are). ".." is kept: without the file system it cannot be resolved.
std::string NormalisePosixPath(std::string path);

// The entries of an exclusion file's content, before short-path conversion:
// lines split at LF (a CR before it dropped), cut at the first '|', empty
// ones skipped, lines longer than ExclusionList::kMaxLineLength skipped.
std::vector<std::string> ParseExclusionLines(const std::string& content);

}  // namespace qx::engine
