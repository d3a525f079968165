// The cost of the method frame: Info.GetCurrentDate through everything a caller goes through (creation
// by ProgID, the call context, the descriptor parse, a pooled connection with its isolation statement,
// the T-SQL translation of "Select GetDate()", the detached result), against the same SELECT on a raw
// SQLite connection that stays open and prepares the statement each time. Both run in one process on
// one database file; the run ends with the ratio of the two (the goal is at most 3).
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/sqlite/sqlite_engine.h"
#include "frame/info.h"
#include "frame/service_registration.h"
#include "host/call_descriptor.h"
#include "host/database_setup.h"
#include "platform/progid_registry.h"
#include "services/platform_components.h"

namespace {


tallo::bench::BankDatabase& Database() {
  static tallo::bench::BankDatabase db("date", false);
  return db;
}

// The SQLite form of the server's current date and time, as text in the stored date form.
constexpr const char* kRawSelect = "SELECT strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime')";

void BM_RawSqliteSelect(benchmark::State& state) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(Database().path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    state.SkipWithError("cannot open the database");
    return;
  }
  for (auto _ : state) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, kRawSelect, -1, &stmt, nullptr);
    if (sqlite3_step(stmt) == SQLITE_ROW) {
      benchmark::DoNotOptimize(std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))));
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
}
BENCHMARK(BM_RawSqliteSelect);

void BM_GetCurrentDateThroughTheFrame(benchmark::State& state) {
  const std::string& descriptor = Database().descriptor;
  for (auto _ : state) {
    auto info = tallo::CreateObjectAs<tallo::Info>(tallo::Info::kProgID);
    benchmark::DoNotOptimize(info->GetCurrentDate(descriptor));
  }
}
BENCHMARK(BM_GetCurrentDateThroughTheFrame);

}  // namespace

int main(int argc, char** argv) {
  return tallo::bench::RunBenchmarks(argc, argv, [](const tallo::bench::TimesReporter& times) {
    times.PrintRatio("GetCurrentDate through the frame / raw SQLite SELECT", "BM_GetCurrentDateThroughTheFrame",
                     "BM_RawSqliteSelect", 3);
  });
}
