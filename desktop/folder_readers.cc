/*
 * Reads the suite's folder settings, turns each into short form with a trailing separator, and
 * writes the program's own folder into any value that could not be read. ReadSuiteFolders gathers
 * the location, CL location and own folder; SuiteDataFolder, QuarantineFolder, SuiteFileCandidates
 * and LocateSuiteFile then pick from them in that order, skipping failed or empty entries. Each
 * call reads the settings afresh, and nothing is kept between calls.
 */
#include "desktop/folder_readers.h"

#include "common/base/data_folders.h"
#include "common/port/file_system.h"
#include "common/port/registry.h"
#include "desktop/main_program_command.h"

namespace qx::desktop {
namespace {

using ReadValue = bool (*)(std::string*);

// The stored folder in short form with a trailing separator. A folder that
// does not exist has no short form: the result is then empty.
std::string ShortFolder(const std::string& stored) {
  std::string short_form;
  // An empty value and a ShortPath failure both give an empty folder, yet ReadRepairing still
  // counts the read as a success.
  if (stored.empty() || !port::ShortPath(stored, kFolderValueCapacity - 1, &short_form)) return "";
  return short_form.empty() ? short_form : WithSeparator(short_form);
}

// A value that reads is kept even when it is empty or stale. Only a failed read leads to the
// repair, which writes OwnFolder's form (no separator) and ignores the write's result. False is
// returned even after a repair, so the caller knows this lookup failed.
bool ReadRepairing(ReadValue read, const char* value_name, std::string* folder) {
  folder->clear();
  std::string stored;
  if (read(&stored)) {
    *folder = ShortFolder(stored);
    return true;
  }
  std::string own;
  if (OwnFolder(&own)) port::WriteMachineString(port::kSettingsKey, value_name, own);
  return false;
}

}  // namespace

bool OwnFolder(std::string* folder) {
  std::string module_folder;
  if (!ExecutableFolder(&module_folder)) return false;
  std::string short_form;
  // Short form only where the platform has short paths; elsewhere, or when ShortPath fails, the
  // module folder is used as it is.
  if (port::kHasShortPaths && port::ShortPath(module_folder, kFolderValueCapacity - 1, &short_form)) {
    *folder = short_form;
  } else {
    *folder = module_folder;
  }
  return true;
}

bool ReadCLLocation(std::string* folder) { return ReadRepairing(ReadCLLocationFolder, kCLLocationValue, folder); }

bool ReadLocation(std::string* folder) {
  std::string ignored;
  // Read only so that its repair runs, which means one ReadLocation leaves both values in place;
  // its result is discarded.
  ReadCLLocation(&ignored);
  return ReadRepairing(ReadLocationFolder, kLocationValue, folder);
}

bool ReadMainProgramOptionsText(std::string* text) {
  // The tests show that 259 characters are accepted and 260 rejected under kFolderValueCapacity.
  return port::ReadMachineString(port::kSettingsKey, kMainProgramOptionsValue, kFolderValueCapacity,
                                 /*create_key=*/true, text);
}

}  // namespace qx::desktop

namespace qx::desktop {

SuiteFolders ReadSuiteFolders() {
  SuiteFolders folders;
  // Order matters: with both values missing, ReadLocation repairs both and fails, and the
  // ReadCLLocation after it then reads the value just written, so location_ok is false while
  // cl_location_ok is true.
  folders.location_ok = ReadLocation(&folders.location);
  folders.cl_location_ok = ReadCLLocation(&folders.cl_location);
  folders.own_ok = OwnFolder(&folders.own);
  return folders;
}

std::string SuiteDataFolder(const SuiteFolders& folders) {
  std::string base;
  if (folders.location_ok && !folders.location.empty()) {
    base = folders.location;
  } else if (folders.cl_location_ok && !folders.cl_location.empty()) {
    base = folders.cl_location;
  } else if (folders.own_ok && !folders.own.empty()) {
    base = folders.own;
  } else {
    return "";
  }
  // Only one separator goes: a stored "C:\QX\\" ends as "C:\QX\". Both a backslash and the
  // platform separator count.
  if (base.back() == '\\' || base.back() == port::kPathSeparator) base.pop_back();
  return base;
}

std::string QuarantineFolder(const SuiteFolders& folders) {
  const std::string base = SuiteDataFolder(folders);
  return base.empty() ? base : base + port::kPathSeparator + kQuarantineFolderName;
}

std::vector<std::string> SuiteFileCandidates(const SuiteFolders& folders, const std::string& name) {
  std::vector<std::string> candidates;
  const struct {
    bool ok;
    const std::string& folder;
  } order[] = {{folders.location_ok, folders.location},
               {folders.cl_location_ok, folders.cl_location},
               {folders.own_ok, folders.own}};
  for (const auto& entry : order) {
    if (!entry.ok || entry.folder.empty()) continue;
    const char last = entry.folder.back();
    // A folder without a trailing backslash or slash gets a backslash before the name.
    candidates.push_back(entry.folder + (last == '\\' || last == '/' ? "" : "\\") + name);
  }
  return candidates;
}

std::string LocateSuiteFile(const std::string& name) {
  for (const std::string& candidate : SuiteFileCandidates(ReadSuiteFolders(), name)) {
    port::PathAttributes attributes;
    // A folder of that name is passed over, and the first existing file wins.
    if (port::GetPathAttributes(candidate, &attributes) && !attributes.is_directory) return candidate;
  }
  return "";
}

}  // namespace qx::desktop
