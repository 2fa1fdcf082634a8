// The engine's costs on a generated 100 000-record signature database: the
// signature load (read, check, descramble, decode, three index rebuilds),
// efpi2 hits and misses, identification of a warm small file, the resident
// memory with the records loaded and after their eviction, and the CRC-32
// by each of its ways. See
// bench/README.md.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/base/crc32.h"
#include "common/port/scratch_folder.h"
#include "engine/database/test_dat_files.h"
#include "engine/engine.h"
#include "engine/host_records.h"

namespace qx::engine {
namespace {

constexpr int kRecords = 100000;

// One generated database on disk, shared by every benchmark.
struct Fixture {
  Fixture() : folder("enginebench") {
    std::mt19937 rng(2002);
    records.reserve(kRecords);
    for (int i = 0; i < kRecords; ++i) {
      SignatureRecord r;
      r.pest_id = 1 + i / 3;  // a few files per pest, as in the real data
      r.pvt = rng() | 1;      // neither 0 nor 0xFFFFFFFF
      r.image_crc = (i % 2 == 0) ? (rng() | 1) : 0;
      r.file_size = 4096 + rng() % (4 << 20);
      static const char* const kKinds[] = {"Trojan", "Adware", "Spyware", "Keylogger", "Dialer", "Worm"};
      r.name = std::string(kKinds[rng() % 6]) + ".Family" + std::to_string(rng() % 3000) + "." +
               std::to_string(i % 97);
      records.push_back(r);
    }
    // A real pest file: its signature is the last record.
    pest_content = std::string(1024, 'P');
    records.back().pvt = Crc32(pest_content.data(), pest_content.size());
    records.back().file_size = static_cast<uint32_t>(pest_content.size());
    pest_path = folder.WriteFile("pest.exe", pest_content);
    signature_path = folder.Child("QXFILE.DAT");
    testing::WriteBytes(signature_path, testing::SignatureFile(records, -1, /*level=*/9));
  }

  port::ScratchFolder folder;
  std::vector<SignatureRecord> records;
  std::string signature_path;
  std::string pest_content;
  std::string pest_path;
};

Fixture& TheFixture() {
  static Fixture fixture;
  return fixture;
}

std::unique_ptr<Engine> LoadedEngine() {
  const std::string folder = TheFixture().folder.path() + port::kPathSeparator;
  Engine::Options options;
  options.folders.location = [folder](std::string* out) {
    *out = folder;
    return true;
  };
  options.folders.cl_location = [](std::string*) { return false; };
  options.folders.executable_folder = [](std::string*) { return false; };
  auto engine = std::make_unique<Engine>(options);
  engine->exclusions().SetFilePath(TheFixture().folder.Child("excluded.dat"));
  if (engine->Initialize() != 0) std::abort();
  return engine;
}

// Resident bytes of the process, after handing the allocator's free memory
// back to the system: glibc keeps freed large blocks for reuse once it has
// seen many of them, which would hide what an eviction releases.
uint64_t ResidentBytes() {
  malloc_trim(0);
  std::ifstream statm("/proc/self/statm");
  uint64_t pages_total = 0, pages_resident = 0;
  statm >> pages_total >> pages_resident;
  return pages_resident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

// Resident memory before the records are back, with them, and after the
// discard that the eviction thread makes after a minute without lookups.
void BM_ResidentMemory(benchmark::State& state) {
  auto engine = LoadedEngine();
  PEST_MATCH match;
  const uint64_t before = ResidentBytes();
  uint64_t loaded = 0, evicted = 0;
  for (auto _ : state) {
    engine->Efpi2(TheFixture().records[0].pvt, 0, 0, 0, &match);  // records back in memory
    loaded = ResidentBytes();
    engine->database().Discard();  // what the eviction thread does after a minute
    evicted = ResidentBytes();
  }
  state.counters["rss_before_kib"] = static_cast<double>(before) / 1024;
  state.counters["rss_loaded_kib"] = static_cast<double>(loaded) / 1024;
  state.counters["rss_evicted_kib"] = static_cast<double>(evicted) / 1024;
  state.counters["records_kib"] = static_cast<double>(loaded - evicted) / 1024;
}
BENCHMARK(BM_ResidentMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SignatureLoad(benchmark::State& state) {
  PestDatabase database;
  const std::string& path = TheFixture().signature_path;
  for (auto _ : state) {
    // Never used since loading, so every load reads and rebuilds.
    if (database.Load(path) != 0) state.SkipWithError("load failed");
  }
  state.counters["records"] = kRecords;
}
BENCHMARK(BM_SignatureLoad)->Unit(benchmark::kMillisecond);

// Keys spread over the whole database: each lookup misses the cache for its
// index slot and its record.
void BM_Efpi2Hit(benchmark::State& state) {
  auto engine = LoadedEngine();
  const auto& records = TheFixture().records;
  PEST_MATCH match;
  size_t i = 0;
  for (auto _ : state) {
    const SignatureRecord& r = records[i];
    if (engine->Efpi2(r.pvt, 0, 0, 0, &match) == 0) state.SkipWithError("miss");
    benchmark::DoNotOptimize(match);
    i = (i + 7919) % records.size();
  }
}
BENCHMARK(BM_Efpi2Hit);

// The same few modules asked about again and again, as the memory scanner
// does once a second: index slots and records stay in the cache.
void BM_Efpi2HitHot(benchmark::State& state) {
  auto engine = LoadedEngine();
  const auto& records = TheFixture().records;
  uint32_t keys[16];
  for (size_t k = 0; k < 16; ++k) keys[k] = records[k * 6007].pvt;
  PEST_MATCH match;
  size_t i = 0;
  for (auto _ : state) {
    if (engine->Efpi2(keys[i], 0, 0, 0, &match) == 0) state.SkipWithError("miss");
    benchmark::DoNotOptimize(match);
    i = (i + 1) % 16;
  }
}
BENCHMARK(BM_Efpi2HitHot);

void BM_Efpi2Miss(benchmark::State& state) {
  auto engine = LoadedEngine();
  PEST_MATCH match;
  uint32_t key = 2;  // even keys: the generated pvts are odd, their complements even
  for (auto _ : state) {
    benchmark::DoNotOptimize(engine->Efpi2(key | 0x80000000u, 0, 0, 0, &match));
    key += 2;
  }
}
BENCHMARK(BM_Efpi2Miss);

void BM_ScanSingleFileWarm(benchmark::State& state) {
  auto engine = LoadedEngine();
  const std::string& path = TheFixture().pest_path;
  for (auto _ : state) {
    PEST_INFORMATION* info = engine->ScanSingleFile(path.c_str());
    if (info == nullptr) state.SkipWithError("not identified");
    FreePestInformation(info);
  }
}
BENCHMARK(BM_ScanSingleFileWarm)->Unit(benchmark::kMicrosecond);

// The CRC-32 by each way the processor offers, on a file prefix (2047 bytes)
// and on an archive entry's content (64 KiB). A way the processor lacks is
// skipped.
void BM_Crc32(benchmark::State& state) {
  const auto method = static_cast<Crc32Method>(state.range(0));
  if (!Crc32MethodAvailable(method)) {
    state.SkipWithError("not offered by this processor");
    return;
  }
  std::vector<uint8_t> data(static_cast<size_t>(state.range(1)));
  std::mt19937 random(7);
  for (uint8_t& b : data) b = static_cast<uint8_t>(random());
  for (auto _ : state) {
    benchmark::DoNotOptimize(Crc32UpdateWith(method, kCrc32Init, data.data(), data.size()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(1));
}
BENCHMARK(BM_Crc32)
    ->ArgNames({"method", "bytes"})
    ->ArgsProduct({{static_cast<int>(Crc32Method::kTables), static_cast<int>(Crc32Method::kFolding),
                    static_cast<int>(Crc32Method::kWideFolding)},
                   {2047, 65536}});


}  // namespace
}  // namespace qx::engine

BENCHMARK_MAIN();
