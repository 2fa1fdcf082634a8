// The keylogger detector's module search: BMStrStr.dll's BMBinBin search
// (ByteSearch, a Horspool search on a pair-keyed shift table) and the classic
// one-byte Horspool against glibc's memmem, on the same generated 64 MiB
// module image in the same run. The four patterns are the ones the detector
// looks for and none occurs, so every search reads the whole range. Figures
// in bench/README.md.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "standins/bmstrstr/byte_search.h"

namespace {

constexpr size_t kImageSize = size_t{64} << 20;
constexpr size_t kChunk = 4096;

std::string Utf16(const std::string& ascii) {
  std::string wide;
  for (char c : ascii) {
    wide.push_back(c);
    wide.push_back('\0');
  }
  return wide;
}

// "CallNextHookEx" in ASCII and the three vendor names in UTF-16LE.
const std::vector<std::string>& Patterns() {
  static const std::vector<std::string> patterns = {"CallNextHookEx", Utf16("Microsoft Corporation"),
                                                    Utf16("Logitech"), Utf16("Yahoo")};
  return patterns;
}

// A module image as the detector maps it: page-sized runs of code-like
// random bytes, zero padding, ASCII import and string tables, and UTF-16LE
// resource text. The words share prefixes with the patterns ("CallNextHook",
// "Microsoft Windows", "Logon", "Yahtzee") so the searches meet near misses.
// `text_only` leaves out the code and the padding: every page is strings,
// dense in the patterns' letters, the hard case for a search that skips on
// a rare byte.
std::vector<uint8_t> MakeImage(bool text_only) {
  static const char* const kAsciiWords[] = {
      "GetProcAddress", "LoadLibraryA", "CallWindowProcA", "SetWindowsHookExA", "CallNextHook",
      "UnhookWindowsHookEx", "GetMessageA", "DispatchMessageA", "kernel32.dll", "user32.dll",
      "CreateFileA", "ReadFile", "WriteFile", "CloseHandle", "HookProc", "NextHookEx"};
  static const char* const kWideWords[] = {
      "CompanyName", "FileDescription", "FileVersion", "Microsoft Windows", "Corporation",
      "Logon", "Logitec", "Yahtzee", "Yaho", "ProductName", "LegalCopyright", "OriginalFilename",
      "Translation", "VarFileInfo", "StringFileInfo", "Microsoft Corp."};
  std::mt19937 rng(20261213);
  std::vector<uint8_t> out;
  out.reserve(kImageSize);
  while (out.size() < kImageSize) {
    const unsigned kind = text_only ? 70 + rng() % 30 : rng() % 100;
    const size_t end = out.size() + kChunk;
    if (kind < 50) {
      while (out.size() < end) out.push_back(static_cast<uint8_t>(rng()));
    } else if (kind < 70) {
      out.resize(end, 0);
    } else if (kind < 85) {
      while (out.size() < end) {
        const std::string word = kAsciiWords[rng() % 16];
        out.insert(out.end(), word.begin(), word.end());
        out.push_back(0);
      }
    } else {
      while (out.size() < end) {
        const std::string word = Utf16(kWideWords[rng() % 16]);
        out.insert(out.end(), word.begin(), word.end());
        out.push_back(0);
        out.push_back(0);
      }
    }
  }
  out.resize(kImageSize);
  for (const std::string& p : Patterns()) {
    if (memmem(out.data(), out.size(), p.data(), p.size()) != nullptr) {
      std::fprintf(stderr, "byte_search_bench: a pattern occurs in the generated image\n");
      std::abort();
    }
  }
  return out;
}

const std::vector<uint8_t>& Image(bool text_only) {
  static const std::vector<uint8_t> mixed = MakeImage(false);
  if (!text_only) return mixed;
  static const std::vector<uint8_t> text = MakeImage(true);
  return text;
}

using Search = bool (*)(const std::vector<uint8_t>& text, const std::string& pattern);

bool SearchByteSearch(const std::vector<uint8_t>& text, const std::string& pattern) {
  return qx::standins::ByteSearch(text.data(), text.size(), reinterpret_cast<const uint8_t*>(pattern.data()),
                                  pattern.size()) != qx::standins::kNotFound;
}

bool SearchHorspool(const std::vector<uint8_t>& text, const std::string& pattern) {
  return qx::standins::HorspoolFind(text.data(), text.size(), reinterpret_cast<const uint8_t*>(pattern.data()),
                                    pattern.size()) != qx::standins::kNotFound;
}

bool SearchMemmem(const std::vector<uint8_t>& text, const std::string& pattern) {
  return memmem(text.data(), text.size(), pattern.data(), pattern.size()) != nullptr;
}

// range(0): the pattern's index, or 4 for all four in turn (one detector
// candidate's work); range(1): 0 for the mixed image, 1 for strings only.
template <Search search>
void BM_Search(benchmark::State& state) {
  const std::vector<uint8_t>& image = Image(state.range(1) != 0);
  const auto& patterns = Patterns();
  const size_t which = static_cast<size_t>(state.range(0));
  const size_t first = which < patterns.size() ? which : 0;
  const size_t last = which < patterns.size() ? which + 1 : patterns.size();
  for (auto _ : state) {
    for (size_t i = first; i < last; ++i) {
      bool found = search(image, patterns[i]);
      benchmark::DoNotOptimize(found);
      if (found) state.SkipWithError("pattern found in the image");
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (last - first) * image.size()));
}

BENCHMARK_TEMPLATE(BM_Search, SearchByteSearch)->Name("BM_ByteSearch")->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Search, SearchHorspool)->Name("BM_Horspool")->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Search, SearchMemmem)->Name("BM_Memmem")->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
