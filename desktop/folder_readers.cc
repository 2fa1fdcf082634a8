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
  if (stored.empty() || !port::ShortPath(stored, kFolderValueCapacity - 1, &short_form)) return "";
  return short_form.empty() ? short_form : WithSeparator(short_form);
}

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
  ReadCLLocation(&ignored);
  return ReadRepairing(ReadLocationFolder, kLocationValue, folder);
}

bool ReadMainProgramOptionsText(std::string* text) {
  return port::ReadMachineString(port::kSettingsKey, kMainProgramOptionsValue, kFolderValueCapacity,
                                 /*create_key=*/true, text);
}

}  // namespace qx::desktop
