// The startup-reference cleaner's cost on a busy machine, on the real
// registry and file system (run under wine or on Windows): 200 values in the
// user's Run key, each naming an existing program with arguments, and a
// Startup folder of 200 shortcuts to those programs. Times each kind of
// location on its own and a whole cleaning for a pest referenced nowhere
// (every location read, nothing removed); median and fastest of the runs.
// The user's "Startup" folder value is pointed at a scratch folder for the
// run and put back afterwards, the Run values removed. See bench/README.md.
//
//   qx_bench_startup_cleaner [runs]      (default 15)
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/port/registry.h"
#include "common/port/scratch_folder.h"
#include "memcheck/startup_cleaner.h"
#include "memcheck/startup_cleaner_win32.h"

namespace qx::memcheck {
namespace {

using port::RegistryRoot;
using port::RegistryType;

constexpr int kEntries = 200;
const std::string kRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

double Now() {
  LARGE_INTEGER frequency;
  LARGE_INTEGER counter;
  ::QueryPerformanceFrequency(&frequency);
  ::QueryPerformanceCounter(&counter);
  return static_cast<double>(counter.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

template <typename Step>
void Measure(const char* name, int runs, int per, Step step) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const double start = Now();
    step();
    times.push_back(Now() - start);
  }
  std::sort(times.begin(), times.end());
  const double median = times[times.size() / 2];
  std::printf("%-44s median %8.2f ms  fastest %8.2f ms", name, median, times.front());
  if (per > 0) std::printf("  (%.1f us per entry)", median * 1000.0 / per);
  std::printf("\n");
}

std::string ValueName(int i) {
  char name[32];
  std::snprintf(name, sizeof(name), "QxBench%03d", i);
  return name;
}

int Run(int runs) {
  port::ScratchFolder scratch("cleaner-bench");
  const std::string startup = scratch.Child("Startup");
  ::CreateDirectoryA(startup.c_str(), nullptr);
  std::string saved_startup;
  RegistryType saved_type = RegistryType::kExpandString;
  const bool had_startup = port::ReadRegistryString(RegistryRoot::kCurrentUser, kUserShellFoldersKey, "Startup",
                                                    kMaxStartupText, &saved_startup, &saved_type) ==
                           port::RegistryRead::kOk;
  bool ready = port::WriteRegistryString(RegistryRoot::kCurrentUser, kUserShellFoldersKey, "Startup", startup,
                                         RegistryType::kString, true);
  for (int i = 0; ready && i < kEntries; ++i) {
    char program[32];
    std::snprintf(program, sizeof(program), "program%03d.exe", i);
    const std::string path = scratch.Child(program);
    HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
    ready = file != INVALID_HANDLE_VALUE &&
            port::WriteRegistryString(RegistryRoot::kCurrentUser, kRun, ValueName(i), "\"" + path + "\" /background",
                                      RegistryType::kString, true) &&
            WriteShortcut(startup + "\\" + ValueName(i) + ".lnk", path);
  }

  if (ready) {
    // Each step makes its own SystemStartupFiles, as a cleaning does: one
    // kept for the whole run would keep the component library initialised.
    PortStartupSettings settings;
    size_t references = 0;
    Measure("Run keys (7, one with 200 values)", runs, kEntries, [&] {
      SystemStartupFiles files;
      references = 0;
      for (const char* key : {"RunServices", "RunServicesOnce", "run", "RunOnce"}) {
        references += RegistryLocation::ReadRunKey(RegistryRoot::kLocalMachine,
                                                   std::string("Software\\Microsoft\\Windows\\CurrentVersion\\") + key,
                                                   settings, files)
                          ->paths(ReferenceList::kExisting)
                          .size();
      }
      for (const char* key : {"Run", "RunOnce", "RunServices"}) {
        references += RegistryLocation::ReadRunKey(RegistryRoot::kCurrentUser,
                                                   std::string("Software\\Microsoft\\Windows\\CurrentVersion\\") + key,
                                                   settings, files)
                          ->paths(ReferenceList::kExisting)
                          .size();
      }
    });
    std::printf("  existing references found in the Run keys: %zu\n", references);
    Measure("Open commands (10 keys)", runs, 0, [&] {
      SystemStartupFiles files;
      for (const char* type : {"exefile", "comfile", "batfile", "htafile", "piffile"}) {
        OpenCommandLocation::Read(RegistryRoot::kClassesRoot, std::string(type) + "\\shell\\open\\command",
                                  StandardOpenCommand, settings, files);
        OpenCommandLocation::Read(RegistryRoot::kLocalMachine,
                                  std::string("Software\\CLASSES\\") + type + "\\shell\\open\\command",
                                  StandardOpenCommand, settings, files);
      }
    });
    Measure("Startup folder (200 shortcuts)", runs, kEntries, [&] {
      SystemStartupFiles files;
      references = FolderLocation::Read(startup, files)->paths(ReferenceList::kExisting).size();
    });
    std::printf("  existing references found in the folder: %zu\n", references);
    // The alternative: the component library initialised and released
    // around each shortcut (a fresh SystemStartupFiles per shortcut).
    Measure("200 shortcuts, library set up per shortcut", runs, kEntries, [&] {
      std::string target;
      for (int i = 0; i < kEntries; ++i) SystemStartupFiles().ShortcutTarget(startup + "\\" + ValueName(i) + ".lnk", &target);
    });
    Measure("200 shortcuts, library set up once", runs, kEntries, [&] {
      std::string target;
      SystemStartupFiles once;
      for (int i = 0; i < kEntries; ++i) once.ShortcutTarget(startup + "\\" + ValueName(i) + ".lnk", &target);
    });
    int32_t removed = 0;
    Measure("Whole cleaning, pest referenced nowhere", runs, 0,
            [&] { removed = SystemStartupCleaner().Clean(scratch.Child("not-a-pest.exe").c_str()); });
    std::printf("  removed: %d\n", static_cast<int>(removed));
  } else {
    std::fprintf(stderr, "could not set up the Run values, shortcuts or Startup folder value\n");
  }

  for (int i = 0; i < kEntries; ++i) port::DeleteRegistryValue(RegistryRoot::kCurrentUser, kRun, ValueName(i));
  if (had_startup) {
    port::WriteRegistryString(RegistryRoot::kCurrentUser, kUserShellFoldersKey, "Startup", saved_startup, saved_type,
                              true);
  } else {
    port::DeleteRegistryValue(RegistryRoot::kCurrentUser, kUserShellFoldersKey, "Startup");
  }
  return ready ? 0 : 1;
}

}  // namespace
}  // namespace qx::memcheck

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  return qx::memcheck::Run(runs);
}
