// qxsetuphelper.exe, the installer's helper: ends the suite's programs that
// run from the install folder the way the suite defines, before files are
// replaced or removed.
//
//   qxsetuphelper stop FOLDER [SECONDS]
//
// It lists the running processes, creates the exit-signal file of each
// suite program that runs from FOLDER ("mem_ter", "qxsa.dat"), sets the
// cookie cleaner's stop event when the cleaner runs, waits up to SECONDS
// (default 15) for them to end, and then removes the signal files, so that
// the next start is not ended at once. Nothing is ever terminated. The exit
// code says what was running and what still runs (installer/suite_programs.h);
// 128 when it could not do its work.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "common/port/wide_win32.h"
#include "common/process/process_enumerator.h"
#include "installer/suite_programs.h"

namespace qx::installer {
namespace {

// The long form of a path, so that a short name in the process list or on
// the command line compares equal to the long one.
std::string LongPath(const std::string& path) {
  std::vector<wchar_t> buffer(32768);
  const DWORD n = GetLongPathNameW(port::WidePath(path).c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
  return n > 0 && n < buffer.size() ? port::NarrowPath(std::wstring_view(buffer.data(), n)) : path;
}

struct RunningProgram {
  uint32_t bit;
  HANDLE process;
};

int Stop(const StopRequest& request) {
  const std::string folder = LongPath(request.folder);
  ProcessEnumerator lister;
  if (!lister.ListProcesses()) return kHelperFailed;
  std::vector<RunningProgram> running;
  uint32_t was_running = 0;
  for (const ProcessRecord& record : lister.processes()) {
    if (record.path.empty()) continue;
    const uint32_t bit = SuiteProgramAt(LongPath(record.path), folder);
    if (bit == 0) continue;
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, record.processId);
    if (process == nullptr) continue;  // ended meanwhile
    running.push_back({bit, process});
    was_running |= bit;
  }

  for (const std::string& name : SignalFilesFor(was_running)) {
    HANDLE file = CreateFileW(port::WidePath(folder + "\\" + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
  // Held until the wait is over: the event lives as long as a handle does.
  HANDLE stop_event = nullptr;
  if (was_running & kCrumbwatchBit) {
    stop_event = OpenEventA(EVENT_MODIFY_STATE, FALSE, kStopEventName);
    if (stop_event != nullptr) SetEvent(stop_event);
  }

  const DWORD deadline = GetTickCount() + request.wait_seconds * 1000;
  uint32_t still_running = 0;
  for (const RunningProgram& program : running) {
    const DWORD now = GetTickCount();
    const DWORD left = static_cast<int32_t>(deadline - now) > 0 ? deadline - now : 0;
    if (WaitForSingleObject(program.process, left) != WAIT_OBJECT_0) still_running |= program.bit;
    CloseHandle(program.process);
  }
  if (stop_event != nullptr) CloseHandle(stop_event);

  for (const char* name : kSignalFiles) {
    DeleteFileW(port::WidePath(folder + "\\" + name).c_str());
  }
  return StopExitCode(was_running, still_running);
}

}  // namespace
}  // namespace qx::installer

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return qx::installer::kHelperFailed;
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(qx::port::NarrowPath(wide[i]));
  LocalFree(wide);
  qx::installer::StopRequest request;
  if (!qx::installer::ParseStopRequest(arguments, &request)) return qx::installer::kHelperFailed;
  return qx::installer::Stop(request);
}
