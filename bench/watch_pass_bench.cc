// The memory scanner's watch pass over a process source that serves a fixed
// table (the platform's enumeration is not part of it): the steady state,
// with every process's checksums cached and every process judged, and the
// cold pass, with the checksums taken from small real files. The reference
// in the same run is a plain loop that asks the same source for the same
// processes and copies their names into the table, the floor of any pass.
// See bench/README.md.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/base/crc32.h"
#include "common/port/scratch_folder.h"
#include "memcheck/process_caches.h"
#include "memcheck/process_source.h"
#include "memcheck/watch_judging.h"
#include "memcheck/watch_pass.h"

namespace qx::memcheck {
namespace {

struct FixedProcess {
  uint32_t id = 0;
  std::string base_name;
  std::string path;
};

// Serves a fixed table: names copied out as a platform source copies them,
// images copied from memory.
class FixedSource : public ProcessSource {
 public:
  FixedSource(const std::vector<FixedProcess>& processes, const uint8_t* image)
      : processes_(processes), image_(image) {}
  bool StartPass() override {
    cursor_ = 0;
    return true;
  }
  bool NextProcess(uint32_t* process_id) override {
    if (cursor_ >= processes_.size()) return false;
    current_ = &processes_[cursor_++];
    *process_id = current_->id;
    return true;
  }
  bool OpenProcess(ProcessModule* module) override {
    module->base_name = current_->base_name;
    module->path = current_->path;
    module->image_base = 0x400000;
    return true;
  }
  bool ReadImage(uint64_t, uint8_t* buffer) override {
    std::memcpy(buffer, image_, kImageSampleSize);
    std::memcpy(buffer, &current_->id, sizeof(current_->id));  // each image differs
    return true;
  }
  void CloseProcess() override {}

 private:
  const std::vector<FixedProcess>& processes_;
  const uint8_t* image_;
  size_t cursor_ = 0;
  const FixedProcess* current_ = nullptr;
};

// Knows no pest; never excludes.
class CleanHost : public ScanHost {
 public:
  uint8_t Fpi2(uint32_t, uint32_t, uint32_t, uint32_t, PEST_MATCH*) override { return 0; }
  bool IsFileExcluded(const std::string&) override { return false; }
  bool AddExclusion(const std::string&) override { return true; }
};

class NoActions : public WatchActions {
 public:
  desktop::MemScannerOptions ReadSettings() override { return {}; }
  int32_t ShowAlert(const PestAlert&) override { return kAlertNo; }
  void PushNotification(const PestAlert&, bool, bool) override {}
  int32_t CleanStartupReferences(const std::string&) override { return 0; }
  void ShowRemovedReferences(int32_t) override {}
  void ShowCannotExclude(const std::string&) override {}
  TerminateOutcome TerminateProcess(uint32_t, uint64_t, const std::string&, bool) override { return {}; }
  void LaunchMainProgram(const std::string&, const desktop::MemScannerOptions&, const std::string&) override {}
};

// N processes with ids spread like a real system's, names like
// "svc0123.exe", each with its own small executable on disk.
struct Fixture {
  explicit Fixture(size_t n) : folder("watchbench") {
    for (size_t i = 0; i < kImageSampleSize; ++i) image[i] = static_cast<uint8_t>(i * 131 + 7);
    std::string content(8192, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 31 + 3);
    for (size_t i = 0; i < n; ++i) {
      FixedProcess p;
      p.id = static_cast<uint32_t>(4 + i * 4 + (i % 7) * 4096);
      const std::string name = "svc" + std::to_string(1000 + i) + ".exe";
      std::memcpy(content.data(), &p.id, sizeof(p.id));  // each file differs
      const std::string path = folder.WriteFile(name, content);
      p.base_name = name;
      p.path = path;
      processes.push_back(p);
    }
  }
  port::ScratchFolder folder;
  std::vector<FixedProcess> processes;
  uint8_t image[kImageSampleSize];
  std::unique_ptr<ProcessTable> table = std::make_unique<ProcessTable>();
};

void PerProcess(benchmark::State& state, size_t n) {
  state.counters["per_process"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
}

// The floor: the same source calls and the same table writes, no caches.
void BM_PlainLoop(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  Fixture f(n);
  FixedSource source(f.processes, f.image);
  for (auto _ : state) {
    source.StartPass();
    uint32_t count = 0, id = 0;
    while (count < kProcessEntryLimit && source.NextProcess(&id)) {
      ProcessEntry& entry = f.table->entries[count++];
      entry = ProcessEntry();
      entry.process_id = id;
      ProcessModule module;
      source.OpenProcess(&module);
      entry.base_name = std::move(module.base_name);
      entry.path = std::move(module.path);
      source.CloseProcess();
    }
    source.EndPass();
    benchmark::DoNotOptimize(count);
    benchmark::ClobberMemory();
  }
  PerProcess(state, n);
}
BENCHMARK(BM_PlainLoop)->Arg(100)->Arg(1023)->Unit(benchmark::kMicrosecond);

// Steady state: every process's checksums in the cache.
void BM_SteadyPass(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  Fixture f(n);
  FixedSource source(f.processes, f.image);
  ChecksumCache cache;
  RunWatchPass(source, cache, *f.table, kProcessEntryLimit);
  for (auto _ : state) {
    benchmark::DoNotOptimize(RunWatchPass(source, cache, *f.table, kProcessEntryLimit));
  }
  PerProcess(state, n);
}
BENCHMARK(BM_SteadyPass)->Arg(100)->Arg(1023)->Unit(benchmark::kMicrosecond);

// Steady state of the loop's whole turn: the pass and the judging of its
// entries, every process already judged clean.
void BM_SteadyPassAndJudging(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  Fixture f(n);
  FixedSource source(f.processes, f.image);
  ChecksumCache cache;
  JudgedList judged;
  CleanHost host;
  NoActions actions;
  PassDetails details;
  JudgeEntries(*f.table, details, RunWatchPass(source, cache, *f.table, kProcessEntryLimit, &details), judged, host,
               actions);
  for (auto _ : state) {
    const int32_t count = RunWatchPass(source, cache, *f.table, kProcessEntryLimit, &details);
    JudgeEntries(*f.table, details, count, judged, host, actions);
  }
  PerProcess(state, n);
}
BENCHMARK(BM_SteadyPassAndJudging)->Arg(100)->Arg(1023)->Unit(benchmark::kMicrosecond);

// Cold: an empty cache each pass, so every image is checksummed and every
// file opened and read (8 KiB files in the page cache).
void BM_ColdPass(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  Fixture f(n);
  FixedSource source(f.processes, f.image);
  for (auto _ : state) {
    ChecksumCache cache;
    benchmark::DoNotOptimize(RunWatchPass(source, cache, *f.table, kProcessEntryLimit));
  }
  PerProcess(state, n);
}
BENCHMARK(BM_ColdPass)->Arg(100)->Arg(1023)->Unit(benchmark::kMicrosecond);

// The pass and judging with lists of 250 and 100 records over 1023
// processes: the lists thrash, so most checksums are taken again and most
// processes asked about again every pass.
void BM_SteadyPassSmallLists(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  Fixture f(n);
  FixedSource source(f.processes, f.image);
  ChecksumCache cache(250);
  JudgedList judged(100);
  CleanHost host;
  NoActions actions;
  PassDetails details;
  for (int warm = 0; warm < 3; ++warm) {
    JudgeEntries(*f.table, details, RunWatchPass(source, cache, *f.table, kProcessEntryLimit, &details), judged,
                 host, actions);
  }
  for (auto _ : state) {
    const int32_t count = RunWatchPass(source, cache, *f.table, kProcessEntryLimit, &details);
    JudgeEntries(*f.table, details, count, judged, host, actions);
  }
  PerProcess(state, n);
}
BENCHMARK(BM_SteadyPassSmallLists)->Arg(1023)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qx::memcheck

BENCHMARK_MAIN();
