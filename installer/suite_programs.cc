/*
 * Holds the table of the three suite programs and the pure helpers of the setup helper: matching a
 * process path to a program directly in the folder, choosing signal files, packing the exit code
 * and parsing the command line.
 */
#include "installer/suite_programs.h"

#include <cstdlib>

namespace qx::installer {

// Crumbwatch and tapwatch share the signal file qxsa.dat, so SignalFilesFor must drop duplicates;
// only crumbwatch also has a stop event.
const SuiteProgram kSuitePrograms[3] = {
    {kMemCheckBit, "qxmemcheck.exe", "mem_ter", false},
    {kCrumbwatchBit, "crumbwatch.exe", "qxsa.dat", true},
    {kTapwatchBit, "tapwatch.exe", "qxsa.dat", false},
};

const char* const kSignalFiles[2] = {"mem_ter", "qxsa.dat"};

namespace {

char Fold(char c) {
  if (c == '/') return '\\';
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Fold(a[i]) != Fold(b[i])) return false;
  }
  return true;
}

}  // namespace

uint32_t SuiteProgramAt(const std::string& process_path, const std::string& folder) {
  std::string dir = folder;
  if (!dir.empty() && Fold(dir.back()) == '\\') dir.pop_back();
  // A folder of only a separator, such as "\", is empty by here; without this check a path like
  // "\qxmemcheck.exe" would match it.
  if (dir.empty()) return 0;
  const size_t cut = process_path.find_last_of("\\/");
  if (cut == std::string::npos) return 0;
  // The whole directory part must equal the folder, so a subfolder or a sibling such as Quellix2
  // gives 0.
  if (!SameText(process_path.substr(0, cut), dir)) return 0;
  const std::string name = process_path.substr(cut + 1);
  for (const SuiteProgram& program : kSuitePrograms) {
    if (SameText(name, program.file_name)) return program.bit;
  }
  return 0;
}

std::vector<std::string> SignalFilesFor(uint32_t running) {
  std::vector<std::string> files;
  for (const SuiteProgram& program : kSuitePrograms) {
    if ((running & program.bit) == 0) continue;
    bool listed = false;
    for (const std::string& file : files) listed = listed || file == program.signal_file;
    if (!listed) files.push_back(program.signal_file);
  }
  return files;
}

int StopExitCode(uint32_t was_running, uint32_t still_running) {
  // Example: was 3 and still 2 gives 3 | (2 << 4) = 35; the largest value, 7 | 112 = 119, stays
  // below kHelperFailed.
  return static_cast<int>((was_running & kAllProgramBits) |
                          ((still_running & was_running & kAllProgramBits) << kStillRunningShift));
}

bool ParseStopRequest(const std::vector<std::string>& arguments, StopRequest* request) {
  if (arguments.size() < 2 || arguments.size() > 3 || !SameText(arguments[0], "stop") || arguments[1].empty()) {
    return false;
  }
  request->folder = arguments[1];
  request->wait_seconds = kDefaultWaitSeconds;
  if (arguments.size() == 3) {
    const std::string& text = arguments[2];
    // A limit of three digits keeps strtoul from overflowing, and signs, spaces and suffixes are
    // refused before conversion.
    if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    const unsigned long seconds = std::strtoul(text.c_str(), nullptr, 10);
    if (seconds < 1 || seconds > 600) return false;
    request->wait_seconds = static_cast<uint32_t>(seconds);
  }
  return true;
}

}  // namespace qx::installer
