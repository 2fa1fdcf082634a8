// The startup-reference cleaner: finds every place from which the system
// starts a given file at logon or at a program's start (the Run keys, the
// open commands of the executable file types, the two Startup folders) and
// removes the references to it.
//
// A cleaning builds a fresh StartupLocationSet, reads every location into
// lists of existing and missing references, then removes those whose path is
// the pest's path (case ignored): Run values are deleted, open commands reset,
// files in the Startup folders deleted. Nothing survives a cleaning.
//
// The registry is reached through StartupSettings and files and shortcuts
// through StartupFiles, so the same code runs natively over the text store
// and a fake file system, and on Windows over the real ones.
//
// Threading: one cleaning at a time per set of interfaces (the watch thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/port/registry.h"
#include "memcheck/startup_cleaner_rules.h"

namespace qx::memcheck {

// Limits on what one cleaning reads: texts longer than the longest command
// line the system can start are skipped, and a key or folder cannot make the
// cleaning's work grow without end.
constexpr size_t kMaxStartupText = 32768;
constexpr size_t kMaxValuesPerKey = 16384;
constexpr size_t kMaxFolderEntries = 10000;  // per Startup folder, subfolders included
constexpr int kMaxFolderDepth = 8;

// The registry as the cleaner uses it.
class StartupSettings {
 public:
  virtual ~StartupSettings() = default;
  // As port::VisitRegistryValues with the limits above.
  virtual bool VisitValues(port::RegistryRoot root, const std::string& key,
                           const std::function<bool(const port::RegistryEntry&)>& visit) = 0;
  // As port::ReadRegistryString, at most kMaxStartupText bytes.
  virtual port::RegistryRead ReadString(port::RegistryRoot root, const std::string& key, const std::string& value,
                                        std::string* out, port::RegistryType* type) = 0;
  virtual bool DeleteValue(port::RegistryRoot root, const std::string& key, const std::string& value) = 0;
  // Sets a REG_SZ value of an existing key (never creates the key).
  virtual bool WriteString(port::RegistryRoot root, const std::string& key, const std::string& value,
                           const std::string& data) = 0;
};

// StartupSettings over the port layer's store: the registry on Windows, the
// text store elsewhere; every call reaches the one registry view given.
class PortStartupSettings : public StartupSettings {
 public:
  explicit PortStartupSettings(port::RegistryView view = port::RegistryView::kDefault) : view_(view) {}

  bool VisitValues(port::RegistryRoot root, const std::string& key,
                   const std::function<bool(const port::RegistryEntry&)>& visit) override;
  port::RegistryRead ReadString(port::RegistryRoot root, const std::string& key, const std::string& value,
                                std::string* out, port::RegistryType* type) override;
  bool DeleteValue(port::RegistryRoot root, const std::string& key, const std::string& value) override;
  bool WriteString(port::RegistryRoot root, const std::string& key, const std::string& value,
                   const std::string& data) override;

 private:
  port::RegistryView view_;
};

struct FolderEntry {
  std::string name;
  bool is_directory = false;
  bool is_link = false;  // a reparse point (junction, symbolic link): never descended into
};

// Files, folders and shortcuts as the cleaner uses them (Windows paths).
class StartupFiles : public PathProbe {
 public:
  // Expands %NAME% environment references; false when that fails.
  virtual bool ExpandEnvironment(const std::string& text, std::string* out) = 0;
  // The entries of a folder, without "." and "..". False when it cannot be
  // listed.
  virtual bool ListFolder(const std::string& folder, std::vector<FolderEntry>* entries) = 0;
  // The raw target path stored in the shortcut file at path; false when the
  // shortcut cannot be loaded.
  virtual bool ShortcutTarget(const std::string& path, std::string* target) = 0;
  // Deletes the file, read-only or not; false when it is still there.
  virtual bool RemoveFile(const std::string& path) = 0;
};

enum class ReferenceList { kExisting = 0, kMissing = 1 };

// One place from which programs are started, read into two lists of
// referenced paths: those that exist and those that do not but look like
// file paths.
class StartupLocation {
 public:
  enum Kind : int32_t { kAllValues = 1, kOneValue = 2, kFolder = 4 };

  virtual ~StartupLocation() = default;
  StartupLocation(const StartupLocation&) = delete;
  StartupLocation& operator=(const StartupLocation&) = delete;

  Kind kind() const { return kind_; }
  // Set when the location cannot be read or holds nothing to clean; an
  // invalid location is not put in a set.
  bool IsInvalid() const { return invalid_; }
  const std::vector<std::string>& paths(ReferenceList list) const { return paths_[Index(list)]; }

 protected:
  explicit StartupLocation(Kind kind) : kind_(kind) {}
  static size_t Index(ReferenceList list) { return list == ReferenceList::kExisting ? 0 : 1; }
  void MarkInvalid() { invalid_ = true; }

  std::vector<std::string> paths_[2];

 private:
  Kind kind_;
  bool invalid_ = false;
};

struct RegistryRecord {
  port::RegistryRoot root = port::RegistryRoot::kLocalMachine;
  std::string key_path;
  std::string value_name;  // empty: the key's default value
  std::string data;        // the value's text as read
};

// The values of one registry key (kAllValues) that reference files; one
// RegistryRecord per path, in lists parallel to the path lists.
class RegistryLocation : public StartupLocation {
 public:
  // Reads every string value of root\key (a Run key). A key that cannot be
  // opened gives a valid, empty location. A REG_EXPAND_SZ value is expanded
  // before it is classified.
  static std::unique_ptr<RegistryLocation> ReadRunKey(port::RegistryRoot root, const std::string& key,
                                                      StartupSettings& settings, StartupFiles& files);

  const std::vector<RegistryRecord>& records(ReferenceList list) const { return records_[Index(list)]; }

 protected:
  explicit RegistryLocation(Kind kind) : StartupLocation(kind) {}
  void Add(ReferenceList list, std::string path, RegistryRecord record);

  std::vector<RegistryRecord> records_[2];
};

// The default value of one open-command key (kOneValue): a program put in
// front of StandardOpenCommand. Each reference carries the text the value is
// reset to.
class OpenCommandLocation : public RegistryLocation {
 public:
  // Reads the default value of root\key. A key that cannot be opened gives a
  // valid, empty location; a value that cannot be read, that is exactly
  // StandardOpenCommand or that does not contain it gives an invalid one.
  static std::unique_ptr<OpenCommandLocation> Read(port::RegistryRoot root, const std::string& key,
                                                   const std::string& replacement, StartupSettings& settings,
                                                   StartupFiles& files);

  const std::vector<std::string>& replacements(ReferenceList list) const { return replacements_[Index(list)]; }

 private:
  OpenCommandLocation() : RegistryLocation(kOneValue) {}
  std::vector<std::string> replacements_[2];
};

struct FileRecord {
  std::string path;    // the file in the folder
  std::string target;  // a shortcut's target, or the path itself
};

// The files of a Startup folder and its subfolders (kFolder) that reference
// files: shortcuts (".lnk", any case) by their targets, other files by their
// own paths, both taken whole (StartupText::kFileName). One FileRecord per
// path, in lists parallel to the path lists.
class FolderLocation : public StartupLocation {
 public:
  // Invalid when the folder holds no existing reference. At most
  // kMaxFolderEntries entries and kMaxFolderDepth levels are read, breadth
  // first (the folder's own entries before any subfolder's); links to
  // folders are not followed.
  static std::unique_ptr<FolderLocation> Read(const std::string& folder, StartupFiles& files);

  const std::vector<FileRecord>& records(ReferenceList list) const { return records_[Index(list)]; }

 private:
  FolderLocation() : StartupLocation(kFolder) {}
  void Walk(const std::string& root, StartupFiles& files);

  std::vector<FileRecord> records_[2];
};

// All locations of one cleaning, in three ordered lists; only valid
// locations are kept.
class StartupLocationSet {
 public:
  // Reads the Run keys, the open commands and (with_folders) the Startup
  // folders, in this order.
  void Build(StartupSettings& settings, StartupFiles& files, bool with_folders = true);

  // Removes every reference whose path equals pest_path (case ignored):
  // first the Run values, then the open commands, then the files in the
  // folders; in each list the existing references of all locations before
  // the missing ones. Returns how many were removed; failed removals are not
  // counted. An open command is reset only while it still holds the text
  // read, so a key seen under two names (HKEY_CLASSES_ROOT and
  // HKEY_LOCAL_MACHINE\Software\CLASSES) counts once.
  int32_t Clean(const std::string& pest_path, StartupSettings& settings, StartupFiles& files) const;

  const std::vector<std::unique_ptr<RegistryLocation>>& registry() const { return registry_; }
  const std::vector<std::unique_ptr<OpenCommandLocation>>& open_commands() const { return open_commands_; }
  const std::vector<std::unique_ptr<FolderLocation>>& folders() const { return folders_; }

 private:
  std::vector<std::unique_ptr<RegistryLocation>> registry_;
  std::vector<std::unique_ptr<OpenCommandLocation>> open_commands_;
  std::vector<std::unique_ptr<FolderLocation>> folders_;
};

// The cleaning: builds a set, cleans it for pest_path, returns the count.
int32_t CleanStartupReferences(const std::string& pest_path, StartupSettings& settings, StartupFiles& files);

// The cleaning of a system with several registry views (64-bit Windows
// starts programs from the Run keys and open commands of both): the
// registry locations of every view, the Startup folders once (with the
// first view's settings). A key that two views share is cleaned by the
// first; the second finds nothing left, so nothing counts twice.
int32_t CleanStartupReferences(const std::string& pest_path, const std::vector<StartupSettings*>& views,
                               StartupFiles& files);

// The key whose "Startup" (per user) and "Common Startup" (machine) values
// name the Startup folders.
constexpr char kUserShellFoldersKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

}  // namespace qx::memcheck
