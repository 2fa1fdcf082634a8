// The startup-reference cleaner on Windows: the registry through the port
// layer, files and folders through the wide Win32 file functions, shortcut
// targets through the system's wide shell-link object; every text UTF-8.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "memcheck/action_seams.h"
#include "memcheck/startup_cleaner.h"

namespace qx::memcheck {

// Use from one thread, for one cleaning: the first shortcut initialises the
// component library for the calling thread (when it was not already), and
// it stays initialised until the object is destroyed.
class SystemStartupFiles : public StartupFiles {
 public:
  SystemStartupFiles();
  ~SystemStartupFiles() override;
  SystemStartupFiles(const SystemStartupFiles&) = delete;
  SystemStartupFiles& operator=(const SystemStartupFiles&) = delete;

  bool Exists(const std::string& path) override;
  std::string WindowsFolder() override;
  std::string SystemFolder() override;
  bool ExpandEnvironment(const std::string& text, std::string* out) override;
  bool ListFolder(const std::string& folder, std::vector<FolderEntry>* entries) override;
  // Loads the shortcut read-only with the shell-link object and returns its
  // raw (unexpanded) target.
  bool ShortcutTarget(const std::string& path, std::string* target) override;
  // Deletes the file, clearing its read-only attribute first when that is
  // what refuses the deletion (restored when it still fails).
  bool RemoveFile(const std::string& path) override;

 private:
  struct Shell;
  std::unique_ptr<Shell> shell_;
};

// The cleaner the program's watch loop calls: CleanStartupReferences over
// PortStartupSettings and SystemStartupFiles. Call on the watch thread.
class SystemStartupCleaner : public StartupCleaner {
 public:
  int32_t Clean(const std::string& path) override;
};

// For tests and tools: writes a shortcut at shortcut_path whose target is
// target_path, through the shell-link object. False on failure.
bool WriteShortcut(const std::string& shortcut_path, const std::string& target_path);

}  // namespace qx::memcheck
