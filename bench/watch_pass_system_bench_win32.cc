// The memory scanner's watch pass over the system's own processes (run under
// wine or on Windows): each process source (the process-status functions of
// the NT family, the snapshots of the 95 family) in a cold pass (empty
// ChecksumCache: every image and file checksummed) and in the steady state
// (every process cached), median and fastest of the runs, per pass and per
// process; then what one process costs in each platform call of a pass. See
// bench/README.md.
//
//   qx_bench_watch_pass_system [runs]      (default 21)
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "common/process/process_enumerator.h"
#include "common/process/process_enumerator_win32.h"
#include "memcheck/process_sources_win32.h"
#include "memcheck/watch_pass.h"

namespace qx::memcheck {
namespace {

// Keeps the timed name reads from being optimised away.
volatile size_t benchmark_sink_ = 0;

double Now() {
  LARGE_INTEGER frequency;
  LARGE_INTEGER counter;
  ::QueryPerformanceFrequency(&frequency);
  ::QueryPerformanceCounter(&counter);
  return static_cast<double>(counter.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

struct Figures {
  double median = 0;
  double fastest = 0;
};

Figures Summarise(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return {times[times.size() / 2], times.front()};
}

void BenchSource(const char* name, const std::function<std::unique_ptr<ProcessSource>()>& make, int runs,
                 ProcessTable* table) {
  std::unique_ptr<ProcessSource> source = make();
  std::vector<double> cold;
  int32_t count = 0;
  for (int i = 0; i < runs; ++i) {
    ChecksumCache cache;
    const double start = Now();
    count = RunWatchPass(*source, cache, *table, kProcessEntryLimit);
    cold.push_back(Now() - start);
  }
  ChecksumCache cache;
  RunWatchPass(*source, cache, *table, kProcessEntryLimit);
  std::vector<double> steady;
  for (int i = 0; i < runs; ++i) {
    const double start = Now();
    count = RunWatchPass(*source, cache, *table, kProcessEntryLimit);
    steady.push_back(Now() - start);
  }
  const Figures c = Summarise(cold);
  const Figures s = Summarise(steady);
  const double n = count > 0 ? count : 1;
  std::printf("%-8s %4d processes  cold pass %8.2f ms (fastest %7.2f), %6.3f ms/process\n", name, count, c.median,
              c.fastest, c.median / n);
  std::printf("%-8s %4s            steady pass %6.2f ms (fastest %7.2f), %6.3f ms/process\n", name, "", s.median,
              s.fastest, s.median / n);
}

// The calls a process-status pass makes for one process, each timed on its
// own over every process the system lists (medians over the runs).
void BenchCalls(int runs) {
  ProcessEnumerator enumerator(ProcessBackEnd::kPsapi);
  if (!enumerator.BindPsapi()) return;
  const ProcessEnumerator::Bindings& b = enumerator.bindings();
  DWORD ids[1024];
  DWORD bytes = 0;
  if (!b.enum_processes(ids, sizeof(ids), &bytes)) return;
  const DWORD count = bytes / sizeof(DWORD);
  std::vector<double> open, modules, base, file, read;
  for (int r = 0; r < runs; ++r) {
    double t[5] = {};
    int opened = 0;
    for (DWORD i = 0; i < count; ++i) {
      double start = Now();
      HANDLE process = ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, ids[i]);
      t[0] += Now() - start;
      if (process == nullptr) continue;
      HMODULE first = nullptr;
      DWORD needed = 0;
      start = Now();
      const BOOL listed = b.enum_process_modules(process, &first, sizeof(first), &needed);
      t[1] += Now() - start;
      if (listed) {
        ++opened;
        start = Now();
        benchmark_sink_ += ModuleBaseName(b, process, first).size();
        t[2] += Now() - start;
        start = Now();
        benchmark_sink_ += ModuleFileName(b, process, first).size();
        t[3] += Now() - start;
        uint8_t image[kImageSampleSize];
        SIZE_T got = 0;
        start = Now();
        ::ReadProcessMemory(process, first, image, sizeof(image), &got);
        t[4] += Now() - start;
      }
      ::CloseHandle(process);
    }
    if (opened == 0) return;
    open.push_back(t[0] / opened);
    modules.push_back(t[1] / opened);
    base.push_back(t[2] / opened);
    file.push_back(t[3] / opened);
    read.push_back(t[4] / opened);
  }
  std::printf("per process: open %.3f ms, first module %.3f ms, base name %.3f ms, file name %.3f ms, "
              "4 KiB read %.3f ms\n",
              Summarise(open).median, Summarise(modules).median, Summarise(base).median, Summarise(file).median,
              Summarise(read).median);
}

}  // namespace
}  // namespace qx::memcheck

int main(int argc, char** argv) {
  using namespace qx::memcheck;
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
  auto table = std::make_unique<ProcessTable>();
  BenchSource("psapi", MakePsapiProcessSource, runs, table.get());
  BenchSource("toolhelp", MakeToolHelpProcessSource, runs, table.get());
  BenchCalls(runs);
  return 0;
}
