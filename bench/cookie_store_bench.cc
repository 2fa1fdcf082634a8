// The cookie cleaner on a browser's cookie store: a Chromium-layout store of
// 100 000 rows against 2 000 rules, 1 % of the rows listed. The cleaner's
// one pass (read every row once, judge it with the multi-pattern matcher,
// delete the listed rows by rowid in one transaction, integrity check)
// against one "DELETE ... WHERE host LIKE ..." per rule in one transaction.
// Every iteration works on a fresh copy of the same store, and both must
// remove exactly the listed rows.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/port/scratch_folder.h"
#include "crumbwatch/cookie_list.h"
#include "crumbwatch/cookie_match.h"
#include "crumbwatch/cookie_store.h"
#include "crumbwatch/testing/cookie_store_fixture.h"

namespace {

using qx::crumbwatch::CookieList;
using qx::crumbwatch::StoreKind;

constexpr int kRules = 2000;
constexpr int kRows = 100000;
constexpr int kListedRows = kRows / 100;

std::string Word(std::mt19937& random, int min, int max) {
  std::string word(static_cast<size_t>(std::uniform_int_distribution<int>(min, max)(random)), 'a');
  for (char& c : word) c = static_cast<char>('a' + std::uniform_int_distribution<int>(0, 25)(random));
  return word;
}

struct Bench {
  qx::port::ScratchFolder scratch{"storebench"};
  std::string template_path;
  std::string work_path;
  CookieList rules;
  int listed = 0;  // rows a rule names, by the in-order reference search
};

// Rules as in the list: host names with or without the "@", some ending in
// "."; rows of hosts drawn so that only the chosen 1 % hold a pattern.
Bench& TheBench() {
  static Bench* bench = [] {
    auto* b = new Bench;
    std::mt19937 random(2003);
    for (int i = 0; i < kRules; ++i) {
      std::string pattern = Word(random, 5, 10) + (i % 3 == 0 ? "." : ".example");
      if (i % 2 == 0) pattern = "@" + pattern;
      b->rules.push_back({pattern, "rule " + std::to_string(i)});
    }
    std::vector<qx::crumbwatch::testing::Row> rows;
    rows.reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
      std::string host;
      if (i % (kRows / kListedRows) == 0) {
        const auto& rule = b->rules[std::uniform_int_distribution<size_t>(0, b->rules.size() - 1)(random)];
        host = rule.pattern[0] == '@' ? "." + rule.pattern.substr(1) + "net" : "www." + rule.pattern + "net";
      } else {
        host = (i % 2 ? "." : "www.") + Word(random, 6, 14) + ".com";
      }
      rows.emplace_back(host, "c" + std::to_string(i), "", "/", Word(random, 20, 40));
    }
    b->template_path = b->scratch.Child("template");
    b->work_path = b->scratch.Child("Cookies");
    if (!qx::crumbwatch::testing::MakeStore(StoreKind::kChromium, b->template_path, rows)) std::abort();
    for (const auto& row : rows) {
      b->listed += qx::crumbwatch::FirstMatchInOrder(b->rules, qx::crumbwatch::RowRuleSubject(row.host)) !=
                   qx::crumbwatch::kNoRule;
    }
    return b;
  }();
  return *bench;
}

void FreshCopy(const Bench& bench) {
  std::filesystem::copy_file(bench.template_path, bench.work_path, std::filesystem::copy_options::overwrite_existing);
}

void BM_StoreCleanOnePass(benchmark::State& state) {
  Bench& bench = TheBench();
  const qx::crumbwatch::CookieMatcher matcher(bench.rules);
  qx::crumbwatch::CookieStore store;
  store.kind = StoreKind::kChromium;
  store.browser = "chrome";
  store.profile = "bench";
  store.path = bench.work_path;
  size_t removed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    FreshCopy(bench);
    state.ResumeTiming();
    const qx::crumbwatch::StoreReport report = qx::crumbwatch::CleanStore(store, matcher, {});
    if (report.status != qx::crumbwatch::StoreStatus::kOk) {
      state.SkipWithError(report.detail.c_str());
      return;
    }
    removed = report.listed.size();
  }
  if (static_cast<int>(removed) != bench.listed) state.SkipWithError("removed other rows than the listed ones");
  state.counters["removed"] = static_cast<double>(removed);
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_StoreCleanOnePass)->Unit(benchmark::kMillisecond)->Iterations(5);

// The rule as LIKE: "@x" is a host starting with x (after its leading dot);
// any other pattern anywhere in the host. LIKE ignores ASCII case, as the
// lower-cased matching does.
std::string LikeCondition(const std::string& pattern) {
  std::string escaped;
  const bool anchored = pattern[0] == '@';
  for (const char c : anchored ? pattern.substr(1) : pattern) {
    if (c == '%' || c == '_' || c == '\\') escaped += '\\';
    if (c == '\'') escaped += '\'';
    escaped += c;
  }
  return anchored ? "ltrim(host_key, '.') LIKE '" + escaped + "%' ESCAPE '\\'"
                  : "host_key LIKE '%" + escaped + "%' ESCAPE '\\'";
}

void BM_StoreDeletePerRule(benchmark::State& state) {
  Bench& bench = TheBench();
  int removed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    FreshCopy(bench);
    state.ResumeTiming();
    sqlite3* db = nullptr;
    sqlite3_open(bench.work_path.c_str(), &db);
    removed = 0;
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (const auto& rule : bench.rules) {
      const std::string sql = "DELETE FROM cookies WHERE " + LikeCondition(rule.pattern);
      if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        state.SkipWithError(sqlite3_errmsg(db));
        sqlite3_close(db);
        return;
      }
      removed += sqlite3_changes(db);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  if (removed != bench.listed) state.SkipWithError("removed other rows than the listed ones");
  state.counters["removed"] = removed;
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_StoreDeletePerRule)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  std::fprintf(stderr, "%d of %d rows match one of %d rules\n", TheBench().listed, kRows, kRules);
  if (TheBench().listed < kListedRows) return EXIT_FAILURE;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return EXIT_FAILURE;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return EXIT_SUCCESS;
}
