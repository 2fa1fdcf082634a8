// The cookie cleaner's rule matching over one scan of a cookie folder: 10 000
// cookie file names against 2 000 rules, 1 % of the names matching, with the
// multi-pattern matcher against searching every rule's pattern in turn. Both
// must name the same first matching rule for every file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "crumbwatch/cookie_match.h"

namespace {

using qx::crumbwatch::CookieList;
using qx::crumbwatch::CookieMatcher;

constexpr int kRules = 2000;
constexpr int kFiles = 10000;
constexpr int kMatchingFiles = kFiles / 100;

std::string Word(std::mt19937& random, int min, int max) {
  std::string word(static_cast<size_t>(std::uniform_int_distribution<int>(min, max)(random)), 'a');
  for (char& c : word) c = static_cast<char>('a' + std::uniform_int_distribution<int>(0, 25)(random));
  return word;
}

struct Folder {
  CookieList rules;
  std::vector<std::string> paths;  // lower-cased, folder included
};

// Rules look like the list's: host names with or without the "@", some with
// a trailing "."; names like user@host[n].txt, with hosts drawn so that none
// but the chosen 1 % hold a pattern (checked below).
const Folder& TheFolder() {
  static const Folder folder = [] {
    Folder f;
    std::mt19937 random(2003);
    for (int i = 0; i < kRules; ++i) {
      std::string pattern = Word(random, 5, 10) + (i % 3 == 0 ? "." : ".example");
      if (i % 2 == 0) pattern = "@" + pattern;
      f.rules.push_back({pattern, "rule " + std::to_string(i)});
    }
    const std::string base = "c:\\documents and settings\\someone\\cookies\\";
    for (int i = 0; i < kFiles; ++i) {
      std::string host;
      if (i % (kFiles / kMatchingFiles) == 0) {
        const auto& rule = f.rules[std::uniform_int_distribution<size_t>(0, f.rules.size() - 1)(random)];
        host = (rule.pattern[0] == '@' ? rule.pattern.substr(1) : "www." + rule.pattern) + "net";
      } else {
        host = "www." + Word(random, 6, 14) + ".com";
      }
      f.paths.push_back(base + "someone@" + host + "[" + std::to_string(i % 4 + 1) + "].txt");
    }
    return f;
  }();
  return folder;
}

void BM_CookieMatcher(benchmark::State& state) {
  const Folder& folder = TheFolder();
  const CookieMatcher matcher(folder.rules);
  int matched = 0;
  for (auto _ : state) {
    matched = 0;
    for (const std::string& path : folder.paths) {
      matched += matcher.FirstMatch(qx::crumbwatch::MatchSubject(path)) != qx::crumbwatch::kNoRule;
    }
    benchmark::DoNotOptimize(matched);
  }
  state.counters["matched"] = matched;
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_CookieMatcher)->Unit(benchmark::kMillisecond);

void BM_InOrderSearch(benchmark::State& state) {
  const Folder& folder = TheFolder();
  int matched = 0;
  for (auto _ : state) {
    matched = 0;
    for (const std::string& path : folder.paths) {
      matched += qx::crumbwatch::FirstMatchInOrder(folder.rules, qx::crumbwatch::MatchSubject(path)) !=
                 qx::crumbwatch::kNoRule;
    }
    benchmark::DoNotOptimize(matched);
  }
  state.counters["matched"] = matched;
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_InOrderSearch)->Unit(benchmark::kMillisecond);

// Building the matcher: paid once per start.
void BM_CookieMatcherBuild(benchmark::State& state) {
  const Folder& folder = TheFolder();
  for (auto _ : state) {
    CookieMatcher matcher(folder.rules);
    benchmark::DoNotOptimize(&matcher);
  }
}
BENCHMARK(BM_CookieMatcherBuild)->Unit(benchmark::kMillisecond);

// Both ways must agree on every file, and the folder must hold the intended
// share of matches, or the figures mean nothing.
bool Agree() {
  const Folder& folder = TheFolder();
  const CookieMatcher matcher(folder.rules);
  int matched = 0;
  for (const std::string& path : folder.paths) {
    const auto subject = qx::crumbwatch::MatchSubject(path);
    const int32_t expected = qx::crumbwatch::FirstMatchInOrder(folder.rules, subject);
    if (matcher.FirstMatch(subject) != expected) {
      std::fprintf(stderr, "disagreement on %s\n", path.c_str());
      return false;
    }
    matched += expected != qx::crumbwatch::kNoRule;
  }
  std::fprintf(stderr, "%d of %d files match one of %d rules\n", matched, kFiles, kRules);
  return matched >= kMatchingFiles;
}

}  // namespace

int main(int argc, char** argv) {
  if (!Agree()) return EXIT_FAILURE;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return EXIT_FAILURE;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return EXIT_SUCCESS;
}
