/*
 * Resolves the suite's data folders from the running executable's path and two machine settings
 * values, and searches them in a fixed order for a named file. Folder values are read through one
 * helper, which opens the settings key (creating it when missing) and uses a fixed buffer
 * capacity. A path exists when its attributes can be read.
 */
#include "common/base/data_folders.h"

#include "common/port/file_system.h"
#include "common/port/registry.h"

namespace qx {
namespace {

bool ReadFolderValue(const char* value, std::string* folder) {
  return port::ReadMachineString(port::kSettingsKey, value, kFolderValueCapacity, /*create_key=*/true, folder);
}

bool Exists(const std::string& path) {
  port::PathAttributes attributes;
  return port::GetPathAttributes(path, &attributes);
}

}  // namespace

bool ExecutableFolder(std::string* folder) {
  std::string path;
  if (!port::ExecutablePath(&path)) return false;
  const size_t separator = path.rfind(port::kPathSeparator);
  if (separator == std::string::npos) return false;
  // Keeps everything before the last separator, so with / as separator "a/b/qx" yields "a/b".
  folder->assign(path, 0, separator);
  return true;
}

std::string WithSeparator(const std::string& folder) {
  if (!folder.empty() && folder.back() == port::kPathSeparator) return folder;
  return folder + port::kPathSeparator;
}

bool ReadLocationFolder(std::string* folder) {
  std::string value;
  if (!ReadFolderValue(kLocationValue, &value)) return false;
  *folder = value.empty() ? value : WithSeparator(value);
  return true;
}

bool ReadCLLocationFolder(std::string* folder) { return ReadFolderValue(kCLLocationValue, folder); }

std::string LocateDataFile(const std::string& name) {
  std::string folder;
  if (ExecutableFolder(&folder)) {
    const std::string path = folder + port::kPathSeparator + name;
    if (Exists(path)) return path;
  }
  // A failed read skips the step, and folder is only consulted after a read that succeeded.
  if (ReadCLLocationFolder(&folder)) {
    const std::string path = WithSeparator(folder) + name;
    if (Exists(path)) return path;
  }
  if (ReadLocationFolder(&folder)) {
    const std::string path = WithSeparator(folder) + name;
    if (Exists(path)) return path;
  }
  return "";
}

}  // namespace qx
