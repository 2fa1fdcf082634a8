// Sample inputs for the "ZQ" codec tests: deterministic generators of the
// kinds of data the codec must handle (random, text, record-like, runs).
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace qx::zq::test_data {

inline std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

// Bytes drawn from [low, low + span).
inline std::vector<uint8_t> RandomRange(size_t n, uint32_t seed, uint8_t low, uint32_t span) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(low + rng() % span);
  return v;
}

// English-like words with punctuation and line breaks.
inline std::vector<uint8_t> Text(size_t n, uint32_t seed) {
  static const char* const kWords[] = {"the",   "scan",    "engine", "reads",   "a",    "file",     "of",
                                       "pest",  "records", "and",    "matches", "each", "checksum", "with",
                                       "known", "entries", "when",   "found",   "it",   "reports",  "to"};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < n) {
    s += kWords[rng() % (sizeof(kWords) / sizeof(kWords[0]))];
    const uint32_t r = rng() % 16;
    s += r == 0 ? ".\n" : r == 1 ? ", " : " ";
  }
  s.resize(n);
  return std::vector<uint8_t>(s.begin(), s.end());
}

// Records laid out like signature records: ids, checksums, mostly-zero
// fields, sizes and names such as "Trojan.Downloader.Agent.12345".
inline std::vector<uint8_t> RecordLike(size_t count, uint32_t seed) {
  static const char* const kKinds[] = {"Trojan.Downloader", "Adware", "Spyware", "Worm",
                                       "Backdoor",          "Dialer"};
  static const char* const kFamilies[] = {"Agent", "SearchBar", "CoolWeb", "Small", "Delf", "Zlob", "Gator"};
  std::mt19937 rng(seed);
  std::vector<uint8_t> out;
  const auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  uint32_t id = 1000;
  for (size_t i = 0; i < count; ++i) {
    id += 1 + rng() % 3;
    put32(id);
    put32(static_cast<uint32_t>(rng()));
    put32(0);
    put32(0);
    put32(rng() % 4 == 0 ? static_cast<uint32_t>(rng()) : 0);
    put32(static_cast<uint32_t>(rng() % 3000000));
    put32(0);
    const uint32_t extra = rng() % 10 == 0 ? rng() % 8 : 0;
    put32(extra);
    for (uint32_t j = 0; j < extra; ++j) out.push_back(static_cast<uint8_t>(rng()));
    std::string name = std::string(kKinds[rng() % 6]) + "." + kFamilies[rng() % 7] + ".";
    name += rng() % 2 ? std::to_string(rng() % 100000) : std::string(1, static_cast<char>('a' + rng() % 26));
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(0);
  }
  return out;
}

// Runs of one byte with random lengths, some long.
inline std::vector<uint8_t> Runs(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v;
  while (v.size() < n) {
    const size_t length = rng() % 8 == 0 ? rng() % 5000 : 1 + rng() % 40;
    v.insert(v.end(), length, static_cast<uint8_t>(rng() % 4 == 0 ? 0 : rng()));
  }
  v.resize(n);
  return v;
}

// Random bytes followed by copies of pieces of them from distances around
// every boundary of the long-match length adjustment.
inline std::vector<uint8_t> FarCopies(uint32_t seed) {
  std::vector<uint8_t> v = RandomBytes(70000, seed);
  std::mt19937 rng(seed);
  for (uint32_t distance : {127u, 128u, 638u, 639u, 14334u, 14335u, 65535u, 65536u, 69000u}) {
    for (uint32_t length : {2u, 3u, 4u, 5u, 6u, 7u, 40u}) {
      for (uint32_t i = 0; i < length; ++i) {
        const uint8_t copy = v[v.size() - distance];
        v.push_back(copy);
      }
      for (uint32_t i = 0; i < 3; ++i) v.push_back(static_cast<uint8_t>(rng()));
    }
  }
  return v;
}

}  // namespace qx::zq::test_data
