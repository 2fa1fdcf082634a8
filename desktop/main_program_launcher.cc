#include "desktop/main_program_launcher.h"

#include "desktop/folder_readers.h"
#include "common/base/data_folders.h"

namespace qx::desktop {

bool FindMainProgram(std::string* program_path) {
  // An empty folder would make the system search the current folder (and
  // its path) for the program: only a folder that names one is used.
  std::string folder;
  if (!ReadCLLocation(&folder) || folder.empty()) {
    if (!ReadLocation(&folder) || folder.empty()) {
      if (!OwnFolder(&folder)) return false;
      folder = WithSeparator(folder);
    }
  }
  const std::string path = folder + kMainProgramName;
  if (CommandLineLength(path) > kProgramPathCapacity - 1) return false;
  *program_path = path;
  return true;
}

LaunchResult LaunchMainProgram(const std::string& pest_path, const MemScannerOptions& options,
                               const std::string& pest_name, ProcessStarter& starter, uint32_t wait_limit_ms) {
  MainProgramRequest request;
  if (!FindMainProgram(&request.program_path)) return LaunchResult::kNotStarted;
  request.pest_path = pest_path;
  std::string settings_text;
  if (ReadMainProgramOptionsText(&settings_text)) request.settings_text = settings_text;
  request.options = options;
  request.pest_name = pest_name;
  std::string command_line;
  if (BuildMainProgramCommandLine(request, &command_line) != CommandLineResult::kOk) return LaunchResult::kNotStarted;
  return starter.RunAndWait(request.program_path, command_line, wait_limit_ms);
}

}  // namespace qx::desktop
