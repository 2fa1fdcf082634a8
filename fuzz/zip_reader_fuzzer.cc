// Fuzz target for the ZIP reader: the input is written to a file, opened as
// an archive, and every entry is listed and extracted to memory and to a new
// file. Any input must give false results, never a crash, leak or hang.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/zip/zip_reader.h"

namespace {

// Scratch paths unique to this process, so parallel fuzzers do not collide.
struct Scratch {
  std::string archive;
  std::string extracted;
};

const Scratch& ScratchPaths() {
  static const Scratch paths = [] {
    std::random_device random;
    const std::string base = (std::filesystem::temp_directory_path() / ("qx_zip_fuzz_" + std::to_string(random()))).string();
    return Scratch{base + ".zip", base + ".out"};
  }();
  return paths;
}

// Keeps each run quick: bombs are cut off by the limit, not inflated.
constexpr uint64_t kLimit = 1u << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& archive_path = ScratchPaths().archive;
  const std::string& out_path = ScratchPaths().extracted;
  std::FILE* f = std::fopen(archive_path.c_str(), "wb");
  if (f == nullptr) return 0;
  const bool written = std::fwrite(data, 1, size, f) == size;
  std::fclose(f);
  if (!written) return 0;

  qx::ZipReader reader;
  if (reader.Open(archive_path)) {
    std::vector<uint8_t> content;
    for (uint32_t i = 0; i < reader.Count(); ++i) {
      std::string name;
      uint32_t entry_size = 0;
      if (!reader.EntryInfo(i, &name, &entry_size)) continue;
      if (reader.ExtractToMemory(i, &content, kLimit) && content.size() != entry_size) __builtin_trap();
      std::remove(out_path.c_str());
      reader.ExtractToFile(i, out_path, kLimit);
    }
    reader.Close();
  }
  std::remove(out_path.c_str());
  std::remove(archive_path.c_str());
  return 0;
}
