// For tests: StartupFiles over an in-memory Windows file system. Paths
// compare without regard to case; folders are implied by the files below
// them or added on their own.
#pragma once

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "memcheck/startup_cleaner.h"

namespace qx::memcheck {

// Paths are stored and looked up upper-cased, so "c:\windows" and "C:\WINDOWS" name the same
// entry, while shortcut targets and variable values keep their case.
class FakeStartupFiles : public StartupFiles {
 public:
  // AddFolder walks up from "C:\WINDOWS\SYSTEM", so both the system and the Windows folder exist
  // from the start.
  FakeStartupFiles() { AddFolder("C:\\WINDOWS\\SYSTEM"); }

  void AddFile(const std::string& path) {
    // The upper-cased path is stored, but the parent is taken from the path as given; AddFolder
    // upper-cases it again.
    files_.insert(UpperCase(path));
    AddFolder(Parent(path));
  }
  void AddFolder(const std::string& path) {
    // The walk stops at two characters, so drive roots are never recorded: "C:\A\B" adds "C:\A\B"
    // and "C:\A" but not "C:". A path without a backslash ends the walk after one step.
    for (std::string folder = UpperCase(path); folder.size() > 2; folder = Parent(folder)) folders_.insert(folder);
  }
  void AddShortcut(const std::string& path, const std::string& target) {
    AddFile(path);
    // A shortcut is also a plain file, so it is listed and can be removed.
    shortcuts_[UpperCase(path)] = target;
  }
  void SetVariable(const std::string& name, const std::string& value) { variables_[UpperCase(name)] = value; }
  // The file stays present, and RemoveFile on it returns false.
  void RefuseDeletion(const std::string& path) { undeletable_.insert(UpperCase(path)); }
  bool HasFile(const std::string& path) const { return files_.count(UpperCase(path)) != 0; }

  // Paths as passed to RemoveFile, with their case, in call order.
  std::vector<std::string> deleted;
  // Counts every ShortcutTarget call, found or not.
  int shortcut_loads = 0;

  bool Exists(const std::string& path) override {
    return files_.count(UpperCase(path)) != 0 || folders_.count(UpperCase(path)) != 0;
  }
  std::string WindowsFolder() override { return "C:\\WINDOWS"; }
  std::string SystemFolder() override { return "C:\\WINDOWS\\SYSTEM"; }

  bool ExpandEnvironment(const std::string& text, std::string* out) override {
    std::string result;
    for (size_t i = 0; i < text.size(); ++i) {
      // The closing '%' of an unknown name can open the next one: in "%A%B%" with only B known,
      // "%A" is copied and "%B%" is replaced.
      const size_t close = text[i] == '%' ? text.find('%', i + 1) : std::string::npos;
      const auto found = close == std::string::npos ? variables_.end()
                                                    : variables_.find(UpperCase(text.substr(i + 1, close - i - 1)));
      if (found == variables_.end()) {
        result += text[i];
        continue;
      }
      result += found->second;
      i = close;
    }
    *out = result;
    // Never fails; unknown names stay as written, percent signs included.
    return true;
  }

  bool ListFolder(const std::string& folder, std::vector<FolderEntry>* entries) override {
    const std::string prefix = UpperCase(folder) + "\\";
    // An unknown folder returns false before *entries is cleared, so the caller's list is
    // untouched.
    if (folders_.count(UpperCase(folder)) == 0) return false;
    entries->clear();
    for (const std::string& file : files_) {
      // Files have both flags false; subfolders have the first flag true and the second true only
      // after MarkLink.
      if (IsChild(file, prefix)) entries->push_back(FolderEntry{file.substr(prefix.size()), false, false});
    }
    for (const std::string& sub : folders_) {
      if (IsChild(sub, prefix)) entries->push_back(FolderEntry{sub.substr(prefix.size()), true, links_.count(sub) != 0});
    }
    // In name order, files and folders mixed, as the system lists them.
    std::sort(entries->begin(), entries->end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return true;
  }
  void MarkLink(const std::string& folder) { links_.insert(UpperCase(folder)); }

  // Answers only for paths given to AddShortcut; a plain file with the same path gives false.
  bool ShortcutTarget(const std::string& path, std::string* target) override {
    ++shortcut_loads;
    const auto found = shortcuts_.find(UpperCase(path));
    if (found == shortcuts_.end()) return false;
    *target = found->second;
    return true;
  }

  bool RemoveFile(const std::string& path) override {
    // Only files can be removed; the parent folders stay, so Exists still finds them.
    if (undeletable_.count(UpperCase(path)) != 0 || files_.erase(UpperCase(path)) == 0) return false;
    deleted.push_back(path);
    return true;
  }

 private:
  static std::string Parent(const std::string& path) {
    const size_t slash = path.rfind('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
  }
  // Only direct children count: with prefix "C:\WINDOWS\", "C:\WINDOWS\SYSTEM" matches but
  // "C:\WINDOWS\SYSTEM\X" does not.
  static bool IsChild(const std::string& path, const std::string& prefix) {
    return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
           path.find('\\', prefix.size()) == std::string::npos;
  }

  std::set<std::string> files_;
  std::set<std::string> folders_;
  std::set<std::string> links_;
  std::set<std::string> undeletable_;
  std::map<std::string, std::string> shortcuts_;
  std::map<std::string, std::string> variables_;
};

}  // namespace qx::memcheck
