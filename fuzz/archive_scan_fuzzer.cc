// Fuzz target for the archive scan as a whole: the input is written to a file
// and scanned as a top-level archive, nested archives included, with small
// limits, over a fake engine. Any input must end quickly with nothing left in
// the temporary folder, every reported entry announced by its object event,
// and the count returned equal to the entries reported.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "common/port/system.h"
#include "engine/scan/archive_scan.h"
#include "engine/scan/fake_scan_environment.h"

namespace {

namespace fs = std::filesystem;

// Scratch paths unique to this process, so parallel fuzzers do not collide.
// Nested archives go to a private temporary folder, where anything left
// behind shows.
struct Scratch {
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(base, ignored);
  }
  fs::path base;
  std::string archive;
  fs::path temp_folder;
};

const Scratch& ScratchPaths() {
  static const Scratch paths = [] {
    std::random_device random;
    const fs::path base = fs::temp_directory_path() / ("qx_archive_fuzz_" + std::to_string(random()));
    const fs::path temp = base / "tmp";
    fs::create_directories(temp);
    for (const char* var : {"TMPDIR", "TMP", "TEMP"}) qx::port::SetEnvironmentValue(var, temp.string());
    return Scratch{base, (base / "input.zip").string(), temp};
  }();
  return paths;
}

// Small enough that every input finishes in milliseconds, large enough to
// let nested archives and their entries through.
constexpr QX_SCAN_LIMITS kLimits{1u << 20, 256u << 10, 200, 4};

struct Tally {
  qx::engine::FakeScanEnvironment* env = nullptr;
  int32_t reports = 0;
};
Tally* g_tally = nullptr;

int32_t CountReport(char* path, int32_t, PEST_INFORMATION* info, int32_t) {
  qx::engine::FreeFakeRecord(info);
  ++g_tally->reports;
  // The display base is the archive path, so an entry's chain joined with
  // "|" is its display name.
  const auto& events = g_tally->env->events;
  if (events.empty() || events.back() != "1 0 " + std::string(path)) __builtin_trap();
  return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Scratch& paths = ScratchPaths();
  std::FILE* f = std::fopen(paths.archive.c_str(), "wb");
  if (f == nullptr) return 0;
  const bool written = std::fwrite(data, 1, size, f) == size;
  std::fclose(f);
  if (!written) return 0;

  qx::engine::FakeScanEnvironment env;
  env.mode = 1;  // every entry within the largest size is identified
  env.limits = kLimits;
  Tally tally;
  tally.env = &env;
  g_tally = &tally;
  qx::engine::ScanCallbacks callbacks;
  callbacks.cdecl_callback = &CountReport;
  const int32_t count = qx::engine::ScanArchive(env, paths.archive, paths.archive, callbacks);
  g_tally = nullptr;
  if (count != tally.reports) __builtin_trap();
  if (tally.reports > static_cast<int32_t>(kLimits.maxFiles)) __builtin_trap();
  if (fs::directory_iterator(paths.temp_folder) != fs::directory_iterator()) __builtin_trap();
  std::remove(paths.archive.c_str());
  return 0;
}
