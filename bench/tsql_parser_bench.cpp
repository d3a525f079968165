// Parser throughput on the component's largest statement texts: the cache key is computed for every
// statement a method runs, so parsing must stay cheap next to the translation it saves.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "platform/date.h"
#include "platform/dictionary.h"
#include "platform/vector.h"
#include "queries/internal/statement_text.h"
#include "tsql/parser/lexer.h"
#include "tsql/parser/parser.h"

namespace {

// The report's main script as the method builds it: three accounts, January 2024, framework first.
const std::string kReport = [] {
  auto accounts = std::make_shared<tallo::Vector>();
  for (const char* number : {"6222", "6223", "6224"}) accounts->Add(tallo::Variant(number));
  tallo::Dictionary filter;
  filter.Value("StartDate", tallo::Variant(tallo::Date::FromParts({2024, 1, 1})));
  filter.Value("EndDate", tallo::Variant(tallo::Date::FromParts({2024, 1, 31})));
  return tallo::queries::internal::BalanceReportMainScript(
      tallo::queries::internal::ReadBalanceReportRequest(filter, *accounts));
}();

const std::string kPoint =
    "Select FBankType=s.FID,a.* From t_BK_Payment a Left Join t_BK_Acnt b on a.FPayAcntID=b.FItemID"
    " Left Join t_Submessage s ON b.FBankTypeID=s.FInterID Where a.FInterID=42";

void BM_LexReport(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(tallo::tsql::Lex(kReport));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kReport.size()));
}
BENCHMARK(BM_LexReport);

void BM_ParseReport(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(tallo::tsql::ParseBatch(kReport));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kReport.size()));
}
BENCHMARK(BM_ParseReport);

void BM_ParsePointQuery(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(tallo::tsql::ParseBatch(kPoint));
}
BENCHMARK(BM_ParsePointQuery);

void BM_ParseFilter(benchmark::State& state) {
  const std::string filter = "a.FAmt > 100.50 and b.FAcntName like '%x%' and a.FDate>='2024-01-01'";
  for (auto _ : state) benchmark::DoNotOptimize(tallo::tsql::ParseSearchCondition(filter));
}
BENCHMARK(BM_ParseFilter);

}  // namespace

BENCHMARK_MAIN();
