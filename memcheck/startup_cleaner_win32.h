// The startup-reference cleaner on Windows: the registry through the port
// layer, files and folders through the Win32 file functions, shortcut
// targets through the system's shell-link object.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "memcheck/action_seams.h"
#include "memcheck/startup_cleaner.h"

namespace qx::memcheck {

class SystemStartupFiles : public StartupFiles {
 public:
  bool Exists(const std::string& path) override;
  std::string WindowsFolder() override;
  std::string SystemFolder() override;
  bool ExpandEnvironment(const std::string& text, std::string* out) override;
  bool ListFolder(const std::string& folder, std::vector<FolderEntry>* entries) override;
  // Loads the shortcut read-only with the shell-link object and returns its
  // raw (unexpanded) target. The component library is initialised for the
  // calling thread around each load when it was not already.
  bool ShortcutTarget(const std::string& path, std::string* target) override;
  bool RemoveFile(const std::string& path) override;
};

// The cleaner the program's watch loop calls: CleanStartupReferences over
// PortStartupSettings and SystemStartupFiles. Call on the watch thread.
class SystemStartupCleaner : public StartupCleaner {
 public:
  int32_t Clean(const char* path) override;
};

// For tests and tools: writes a shortcut at shortcut_path whose target is
// target_path, through the shell-link object. False on failure.
bool WriteShortcut(const std::string& shortcut_path, const std::string& target_path);

}  // namespace qx::memcheck
