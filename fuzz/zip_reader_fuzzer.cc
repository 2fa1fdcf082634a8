// Fuzz target for the ZIP reader: the input is written to a file, opened as
// an archive, and every entry is listed and extracted to memory and to a new
// file. Any input must give false results, never a crash, leak or hang. A
// second reader reads every entry piece by piece (never inflating one whole
// when it is opened): what it extracts, the first must extract the same. The
// first may extract more: its whole-entry decoder reads the unused codes
// that zlib refuses (see ZipReader::kDefaultWholeEntryLimit), and such an
// entry counts as whole only when its size and CRC are the stated ones.
// Skipping an entry's content must give the verdict and length reading does.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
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
  qx::ZipReader piecewise;
  piecewise.SetWholeEntryLimit(0);
  piecewise.SetReadInPlace(false);
  const bool opened = reader.Open(archive_path);
  if (opened != piecewise.Open(archive_path) || reader.Count() != piecewise.Count()) __builtin_trap();
  if (opened) {
    std::vector<uint8_t> content;
    std::vector<uint8_t> piecewise_content;
    for (uint32_t i = 0; i < reader.Count(); ++i) {
      std::string name;
      uint32_t entry_size = 0;
      if (!reader.EntryInfo(i, &name, &entry_size)) continue;
      const bool extracted = reader.ExtractToMemory(i, &content, kLimit);
      if (extracted && content.size() != entry_size) __builtin_trap();
      if (piecewise.ExtractToMemory(i, &piecewise_content, kLimit) && (!extracted || piecewise_content != content)) {
        __builtin_trap();
      }
      // Skipping the content checks it as reading does.
      if (reader.OpenEntry(i)) {
        uint64_t total = 0;
        int32_t n = 0;
        uint8_t scratch[4096];
        while (total <= kLimit && (n = reader.SkipEntry(65536, scratch, sizeof scratch)) > 0) total += n;
        const bool skipped_whole = reader.CloseEntry();
        if (total <= kLimit && skipped_whole != extracted) __builtin_trap();
        if (extracted && total != content.size()) __builtin_trap();
      }
      // So does reading it from the start without inflating it whole first.
      if (reader.OpenEntryForPrefix(i)) {
        uint64_t total = 0;
        int32_t n = 0;
        uint8_t piece[4096];
        bool same = true;
        while (total <= kLimit && (n = reader.ReadEntry(piece, sizeof piece)) > 0) {
          same = same && total + n <= content.size() && std::memcmp(piece, content.data() + total, n) == 0;
          total += n;
        }
        const bool read_whole = reader.CloseEntry();
        if (total <= kLimit && read_whole != extracted) __builtin_trap();
        if (extracted && (total != content.size() || !same)) __builtin_trap();
      }
      std::remove(out_path.c_str());
      reader.ExtractToFile(i, out_path, kLimit);
    }
    reader.Close();
    piecewise.Close();
  }
  std::remove(out_path.c_str());
  std::remove(archive_path.c_str());
  return 0;
}
