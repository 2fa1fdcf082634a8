// Speed and size of the "ZQ" codec against zlib and memcpy on the same data:
// a generated 100 000-record signature database (the data the codec exists
// for) and generated English-like text. Decode figures are MB/s of decoded
// output; encode figures MB/s of input. See bench/README.md.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/zq/zq_block.h"
#include "common/zq/zq_encoder.h"

namespace {

// --- sample data -------------------------------------------------------------

// Pest names as a signature database holds them: a kind, a family and a
// variant ("Trojan.Downloader.Agent.12345", "Adware.SearchBar.b"). Variants
// of a family arrive together, as they are added to the database in batches.
class NameMaker {
 public:
  // Keeps a reference to the caller's generator, not a copy, so the generator must outlive the
  // maker, and each name drawn advances the same sequence the caller uses for the record fields.
  explicit NameMaker(std::mt19937* rng) : rng_(*rng) {
    static const char* const kFamilies[] = {
        "Agent",  "SearchBar",    "CoolWeb",   "Bancos",    "Delf",     "Small",     "Zlob",   "Bagle",
        "Netsky", "Rbot",         "Hupigon",   "Gator",     "Bonzi",    "Xupiter",   "ISTbar", "Dyfuca",
        "Qhost",  "Vundo",        "Tibs",      "Banker",    "Lineage",  "Mydoom",    "Sober",  "Sdbot",
        "Spybot", "Mytob",        "Zhelatin",  "Nuwar",     "Winfixer", "Smitfraud", "BHO",    "Hotbar",
        "Zango",  "180Solutions", "NewDotNet", "WebHancer", "Cydoor",   "Claria",    "Ezula",  "TopText"};
    static const char* const kSyllables[] = {"ko",  "ra",  "ven", "tor", "lix", "mo",  "dan", "ser",
                                             "qui", "bel", "zar", "nep", "fa",  "gul", "tri", "os"};
    for (const char* f : kFamilies) families_.push_back(f);
    // Grows the list to 600 families: the 40 fixed names come first, then made-up names of 2 to 4
    // of the 16 syllables, e.g. "ko", "ven", "os" giving "Kovenos".
    while (families_.size() < 600) {
      std::string name;
      const int parts = 2 + static_cast<int>(rng_() % 3);
      for (int i = 0; i < parts; ++i) name += kSyllables[rng_() % 16];
      // Every syllable starts with a lowercase letter, so shifting by 'A' - 'a' turns the first
      // character into its capital.
      name[0] = static_cast<char>(name[0] - 'a' + 'A');
      families_.push_back(name);
    }
  }

  // Each call returns one name of the current batch and starts a new batch once the count runs
  // out, so all names of a batch share kind and family and differ only in the variant suffix.
  std::string Next() {
    if (left_in_batch_ == 0) StartBatch();
    --left_in_batch_;
    std::string name = kind_ + "." + family_;
    switch (variant_style_) {
      case 0:  // numbered: ".12345"
        // Numbers climb by 1 to 40 per name, so a batch holds ascending, close variants such as
        // 500, 523, 531.
        number_ += 1 + rng_() % 40;
        name += "." + std::to_string(number_);
        break;
      case 1:  // lettered: ".b", ".ab"
        // letter_ advances once per name, so 25 gives ".z" and the next name ".aa".
        name += "." + Letters(letter_++);
        break;
      case 2:
        // Half of these names get ".gen" and the rest no suffix, so one batch can repeat the very
        // same name.
        name += rng_() % 2 ? ".gen" : "";
        break;
    }
    return name;
  }

 private:
  // Draws everything a batch shares: kind, family, variant style, starting number and letter, and
  // a length of 1 to 25 names.
  void StartBatch() {
    static const char* const kKinds[] = {"Trojan.Downloader",
                                         "Trojan.Dropper",
                                         "Trojan.Clicker",
                                         "Trojan.Proxy",
                                         "Trojan.PSW",
                                         "Trojan",
                                         "Adware",
                                         "Adware",
                                         "Spyware",
                                         "Worm",
                                         "Worm.Email",
                                         "Backdoor",
                                         "Dialer",
                                         "Hijacker",
                                         "Keylogger",
                                         "BHO",
                                         "Adware",
                                         "Trojan.Downloader"};
    // Repeated entries weight the draw: "Adware" is 3 of the 18 and "Trojan.Downloader" 2 of them.
    kind_ = kKinds[rng_() % (sizeof(kKinds) / sizeof(kKinds[0]))];
    // A few families hold most of the variants.
    const size_t pick = rng_() % 4 == 0 ? rng_() % families_.size() : rng_() % 40;
    family_ = families_[pick];
    // The first draw gives numbered with 2 in 5; otherwise a second draw gives lettered with 4 in
    // 5, so the odds are 10/25 numbered, 12/25 lettered and 3/25 plain or ".gen".
    variant_style_ = static_cast<int>(rng_() % 5 < 2 ? 0 : rng_() % 5 < 4 ? 1 : 2);
    number_ = rng_() % 90000;
    letter_ = static_cast<int>(rng_() % 30);
    left_in_batch_ = 1 + static_cast<int>(rng_() % 25);
  }

  // Below 26 the result is one letter; from 26 a leading letter is added, e.g. 27 gives "ab".
  // letter_ starts below 30 and rises at most 25 per batch, so two letters always suffice here.
  static std::string Letters(int n) {
    std::string s(1, static_cast<char>('a' + n % 26));
    if (n >= 26) s.insert(s.begin(), static_cast<char>('a' + (n / 26 - 1) % 26));
    return s;
  }

  std::mt19937& rng_;
  std::vector<std::string> families_;
  std::string kind_;
  std::string family_;
  int variant_style_ = 0;
  uint32_t number_ = 0;
  int letter_ = 0;
  int left_in_batch_ = 0;
};

// Decoded signature records laid end to end: pestId, pvt (a CRC-32), two
// unused words, imageCrc, fileSize, an unused word, N, N opaque bytes, name.
std::vector<uint8_t> SignatureDatabase(size_t count) {
  // A fixed seed makes the database byte for byte the same on every run, so sizes and rates
  // compare across runs.
  std::mt19937 rng(20020917);
  NameMaker names(&rng);
  std::vector<uint8_t> out;
  // Writes the low byte first: 0x11223344 becomes 44 33 22 11.
  const auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  int32_t pest_id = 1000;
  for (size_t i = 0; i < count; ++i) {
    // Ids mostly rise by one; one record in eight adds a further gap of 0 to 19.
    pest_id += 1 + (rng() % 8 == 0 ? static_cast<int32_t>(rng() % 20) : 0);
    put32(static_cast<uint32_t>(pest_id));
    put32(static_cast<uint32_t>(rng()));                        // pvt
    // Mostly zero: one record in 20 holds a value below 16 here, and one in 50 a random word in
    // the next field.
    put32(rng() % 20 == 0 ? rng() % 16 : 0);                    // unused
    put32(rng() % 50 == 0 ? static_cast<uint32_t>(rng()) : 0);  // unused
    const uint32_t image = rng() % 10;                          // imageCrc
    // From a draw of 0 to 9: 0 to 3 give a random word, 4 to 8 zero, 9 all ones.
    put32(image < 4 ? static_cast<uint32_t>(rng()) : image < 9 ? 0 : 0xFFFFFFFFu);
    // Spreads sizes evenly on a log scale from 2048 up to just under 2048 times 2^11; e.g. a draw
    // of 5000 gives 2048 * 2^5 = 65536.
    put32(static_cast<uint32_t>(2048.0 * std::pow(2.0, (rng() % 11000) / 1000.0)));  // fileSize
    put32(rng() % 20 == 0 ? 1 : 0);                                                  // unused
    // One record in 33 carries 4 to 32 opaque bytes; every other record has N = 0 and nothing
    // follows it.
    const uint32_t extra = rng() % 33 == 0 ? 4 + rng() % 29 : 0;                     // N
    put32(extra);
    for (uint32_t j = 0; j < extra; ++j) out.push_back(static_cast<uint8_t>(rng()));
    const std::string name = names.Next();
    out.insert(out.end(), name.begin(), name.end());
    // The terminating zero ends the name, so records vary in length and can only be walked from
    // the start.
    out.push_back(0);
  }
  return out;
}

// A draw of 0 ends a sentence with a newline and 1 with a space, and only those two capitalise the
// next word; 2 adds a comma and the rest a space. The final resize may cut the last word short, so
// the result is exactly n bytes.
std::vector<uint8_t> EnglishText(size_t n) {
  static const char* const kWords[] = {
      "the",    "of",      "and",     "to",     "a",       "in",       "is",     "it",   "that",   "for",
      "was",    "on",      "with",    "as",     "be",      "program",  "file",   "scan", "engine", "records",
      "found",  "removes", "process", "window", "startup", "settings", "user",   "data", "when",   "which",
      "system", "folder",  "entries", "each",   "known",   "reports",  "checks", "from", "their",  "after"};
  std::mt19937 rng(7);
  std::string s;
  bool capital = true;
  while (s.size() < n) {
    std::string w = kWords[rng() % 40];
    if (capital) w[0] = static_cast<char>(w[0] - 'a' + 'A');
    s += w;
    const uint32_t r = rng() % 20;
    capital = r < 2;
    s += r == 0 ? ".\n" : r == 1 ? ". " : r == 2 ? ", " : " ";
  }
  s.resize(n);
  return std::vector<uint8_t>(s.begin(), s.end());
}

// --- fixtures ------------------------------------------------------------------

struct Corpus {
  // The uncompressed sample; both encodings below are made from it once, in MakeCorpus.
  std::vector<uint8_t> data;
  std::vector<uint8_t> zq;    // level 9 with checksum
  std::vector<uint8_t> zlib;  // zlib level 9
};

// compressBound gives the largest output compress2 can produce, so the buffer is never too small;
// the vector is then trimmed to the size actually written, and any failure aborts since no figure
// could be trusted.
std::vector<uint8_t> ZlibCompress(const std::vector<uint8_t>& data, int level) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::vector<uint8_t> out(size);
  if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), level) != Z_OK) std::abort();
  out.resize(size);
  return out;
}

// The ZQ block is decoded and compared before any timing, so a codec that decodes wrongly stops
// the program instead of reporting a speed.
Corpus MakeCorpus(std::vector<uint8_t> data) {
  Corpus c;
  c.data = std::move(data);
  c.zq = qx::zq::Encode(c.data.data(), c.data.size(), {true, 9});
  c.zlib = ZlibCompress(c.data, 9);
  std::vector<uint8_t> check(c.data.size());
  if (qx::zq::Decode(c.zq.data(), c.zq.size(), check.data(), check.size()) != c.data.size() ||
      check != c.data) {
    std::fprintf(stderr, "ZQ round trip failed\n");
    std::abort();
  }
  return c;
}

// Built on first call and shared by every benchmark; each benchmark fetches its corpus before its
// timed loop, so building is never timed.
const Corpus& Signatures() {
  static const Corpus corpus = MakeCorpus(SignatureDatabase(100000));
  return corpus;
}

const Corpus& Text() {
  static const Corpus corpus = MakeCorpus(EnglishText(2000000));
  return corpus;
}

// Argument 0 selects the signature database; any other value selects the text.
const Corpus& Pick(int64_t which) { return which == 0 ? Signatures() : Text(); }
const char* NameOf(int64_t which) { return which == 0 ? "signature_db" : "text"; }

// zq_per_zlib9 below 1 means the ZQ block is the smaller of the two.
void SetSizeCounters(benchmark::State& state, const Corpus& c) {
  state.counters["decoded_bytes"] = static_cast<double>(c.data.size());
  state.counters["zq_bytes"] = static_cast<double>(c.zq.size());
  state.counters["zlib9_bytes"] = static_cast<double>(c.zlib.size());
  state.counters["zq_per_zlib9"] = static_cast<double>(c.zq.size()) / static_cast<double>(c.zlib.size());
}

// --- decoding ------------------------------------------------------------------

void BM_ZqDecode(benchmark::State& state) {
  const Corpus& c = Pick(state.range(0));
  state.SetLabel(NameOf(state.range(0)));
  std::vector<uint8_t> out(c.data.size());
  for (auto _ : state) {
    // Decode returns the number of bytes written; anything short of the full output marks the run
    // as failed.
    const uint32_t n = qx::zq::Decode(c.zq.data(), c.zq.size(), out.data(), out.size());
    if (n != c.data.size()) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  // zlib and memcpy below count the same decoded size, so all three rates share one scale.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(c.data.size()));
  SetSizeCounters(state, c);
}

void BM_ZlibInflate(benchmark::State& state) {
  const Corpus& c = Pick(state.range(0));
  state.SetLabel(NameOf(state.range(0)));
  std::vector<uint8_t> out(c.data.size());
  for (auto _ : state) {
    // Reset every iteration, because uncompress replaces it with the length it wrote.
    uLongf size = static_cast<uLongf>(out.size());
    if (uncompress(out.data(), &size, c.zlib.data(), static_cast<uLong>(c.zlib.size())) != Z_OK) {
      state.SkipWithError("inflate failed");
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(c.data.size()));
}

// Copies the decoded data without decoding, a reference rate for the output writing that both
// decoders do.
void BM_Memcpy(benchmark::State& state) {
  const Corpus& c = Pick(state.range(0));
  state.SetLabel(NameOf(state.range(0)));
  std::vector<uint8_t> out(c.data.size());
  for (auto _ : state) {
    std::memcpy(out.data(), c.data.data(), c.data.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(c.data.size()));
}

// The block checksum alone, part of every decode of a checksummed block.
void BM_ZqChecksum(benchmark::State& state) {
  const Corpus& c = Pick(state.range(0));
  state.SetLabel(NameOf(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(qx::zq::BlockChecksum(c.data.data(), c.data.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(c.data.size()));
}

// Argument 0 runs on the signature database and 1 on the text.
BENCHMARK(BM_ZqDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZqChecksum)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// --- encoding ------------------------------------------------------------------

void BM_ZqEncode(benchmark::State& state) {
  // Encoding is timed on the signature database only.
  const Corpus& c = Signatures();
  const int level = static_cast<int>(state.range(0));
  size_t size = 0;
  for (auto _ : state) {
    // Every level keeps the checksum on, as the corpus block does; zq_per_zlib9 compares with zlib
    // at level 9 whatever level is timed.
    const std::vector<uint8_t> block = qx::zq::Encode(c.data.data(), c.data.size(), {true, level});
    size = block.size();
    benchmark::DoNotOptimize(block.data());
  }
  state.SetLabel("signature_db");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(c.data.size()));
  state.counters["zq_bytes"] = static_cast<double>(size);
  state.counters["zq_per_zlib9"] = static_cast<double>(size) / static_cast<double>(c.zlib.size());
}

void BM_ZlibDeflate(benchmark::State& state) {
  const Corpus& c = Signatures();
  size_t size = 0;
  for (auto _ : state) {
    // The argument is the zlib level, 6 or 9 as registered below.
    const std::vector<uint8_t> out = ZlibCompress(c.data, static_cast<int>(state.range(0)));
    size = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetLabel("signature_db");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(c.data.size()));
  state.counters["zlib_bytes"] = static_cast<double>(size);
}

// MinTime(2.0) gives each encoder run at least two seconds of timing.
BENCHMARK(BM_ZqEncode)->Arg(1)->Arg(3)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ZlibDeflate)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

// Supplies main, which runs every benchmark registered above.
BENCHMARK_MAIN();
