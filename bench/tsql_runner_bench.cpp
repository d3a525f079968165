// Cost of running translated T-SQL on SQLite: a statement whose translation is cached (the common case:
// the same text with other literals), the full translation of a new text, and the grouped report insert
// with its ROLLUP levels.
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "engine/sqlite/sqlite_batch_runner.h"
#include "tsql/translation_cache.h"

namespace {

struct Db {
  sqlite3* db = nullptr;
  std::unique_ptr<tallo::engine::SqliteBatchRunner> runner;
  std::string path;
  Db() {
    path = (std::filesystem::temp_directory_path() / "tsql_runner_bench.db").string();
    std::filesystem::remove(path);
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    runner = std::make_unique<tallo::engine::SqliteBatchRunner>(db);
    runner->Execute(
        "CREATE TABLE t_Pay (FInterID int IDENTITY(1,1) NOT NULL PRIMARY KEY, FName varchar(50) NOT NULL, "
        "FAmt money NOT NULL, FDate datetime NULL, FGroup int NULL)",
        {});
    for (int i = 0; i < 200; ++i) {
      runner->Execute("INSERT INTO t_Pay (FName, FAmt, FDate, FGroup) VALUES ('name" + std::to_string(i) + "', " +
                          std::to_string(i) + ".25, '2024-03-10', " + std::to_string(i % 7) + ")",
                      {});
    }
  }
  ~Db() {
    runner.reset();
    sqlite3_close(db);
    std::filesystem::remove(path);
  }
};

void BM_CachedSelect(benchmark::State& state) {
  Db d;
  int i = 0;
  for (auto _ : state) {
    auto out = d.runner->Execute("Select a.* From t_Pay a Where a.FInterID=" + std::to_string(1 + (i++ % 200)), {});
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_CachedSelect);

void BM_TranslateNewText(benchmark::State& state) {
  Db d;
  int i = 0;
  for (auto _ : state) {
    // A column alias that changes every time makes the text new to the cache.
    auto out = d.runner->Execute("Select FName AS n" + std::to_string(i++) + ", FAmt From t_Pay Where FInterID=3", {});
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_TranslateNewText);

void BM_RollupReport(benchmark::State& state) {
  Db d;
  for (auto _ : state) {
    auto out = d.runner->Execute(
        "SELECT FGroup, FName, SUM(FAmt), GROUPING(FName) FROM t_Pay GROUP BY FGroup, FName WITH ROLLUP", {});
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_RollupReport);

}  // namespace
BENCHMARK_MAIN();
