// Shared pieces of the benchmark programs: a database of the component's schema in a folder of its own, a
// console reporter that keeps every benchmark's mean real and
// CPU time (over its repetitions), so that a program can print the ratios of a method against its
// hand-written counterpart after one run, and the main function that runs the benchmarks and then prints.
// Header only; used by one thread.
#pragma once

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/sqlite/sqlite_engine_options.h"
#include "frame/service_registration.h"
#include "host/call_descriptor.h"
#include "host/database_setup.h"
#include "services/platform_components.h"

namespace tallo::bench {

// Gives a hand-written side's connection the page cache the engine gives its own connections, so that
// both sides of a comparison read the same file with the same memory.
inline void UseEnginePageCache(sqlite3* db) {
  const std::string pragma =
      "PRAGMA main.cache_size=" + std::to_string(-engine::SqliteEngineOptions{}.page_cache_kib);
  sqlite3_exec(db, pragma.c_str(), nullptr, nullptr, nullptr);
}

// A database for one benchmark program, in a temporary folder named after `tag` and the process (removed
// at the end): the schema, and the demo data when `demo`; its fingerprint key; the platform components
// and service classes registered; and the descriptor of a call by user 1 in "chs".
class BankDatabase {
 public:
  BankDatabase(const std::string& tag, bool demo)
      : folder(std::filesystem::temp_directory_path() / ("tallo_bench_" + tag + "_" + std::to_string(getpid()))) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    path = (folder / "bank.db").string();
    host::InitializeDatabase(path, demo);
    services::RegisterPlatformComponents();
    RegisterServiceClasses();
    descriptor = host::BuildDescriptor(host::DescribeDatabase(host::DescriptorConnectString(path), 1, "chs"));
  }
  ~BankDatabase() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  BankDatabase(const BankDatabase&) = delete;
  BankDatabase& operator=(const BankDatabase&) = delete;

  std::filesystem::path folder;
  std::string path;
  std::string descriptor;
};

class TimesReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      Sum& s = sums_[run.benchmark_name()];
      s.real += run.GetAdjustedRealTime();
      s.cpu += run.GetAdjustedCPUTime();
      ++s.count;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Mean times of a benchmark by its full name ("BM_X/100000/iterations:3"); 0 when it did not run.
  double Real(const std::string& name) const { return Mean(name, &Sum::real); }
  double Cpu(const std::string& name) const { return Mean(name, &Sum::cpu); }

  // Prints "what: R times real[, C times CPU] (goal: at most G)" when both benchmarks ran.
  void PrintRatio(const std::string& what, const std::string& ours, const std::string& theirs, double goal,
                  bool with_cpu = false) const {
    const double a = Real(ours), b = Real(theirs);
    if (a <= 0 || b <= 0) return;
    if (with_cpu && Cpu(theirs) > 0) {
      std::printf("%s: %.2f times real, %.2f times CPU (goal: at most %.2f)\n", what.c_str(), a / b,
                  Cpu(ours) / Cpu(theirs), goal);
    } else {
      std::printf("%s: %.2f times (goal: at most %.2f)\n", what.c_str(), a / b, goal);
    }
  }

 private:
  struct Sum {
    double real = 0, cpu = 0;
    int count = 0;
  };
  double Mean(const std::string& name, double Sum::*field) const {
    auto it = sums_.find(name);
    return it == sums_.end() || it->second.count == 0 ? 0 : it->second.*field / it->second.count;
  }
  std::map<std::string, Sum> sums_;
};

// The main function of a benchmark program: runs the benchmarks the command line selects with a
// TimesReporter, then `after` (which prints the ratios).
inline int RunBenchmarks(int argc, char** argv, const std::function<void(const TimesReporter&)>& after) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  after(reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace tallo::bench
