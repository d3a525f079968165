// Parser throughput on the component's largest statement texts: the cache key is computed for every
// statement a method runs, so parsing must stay cheap next to the translation it saves.
#include <benchmark/benchmark.h>

#include <string>

#include "tsql/parser/lexer.h"
#include "tsql/parser/parser.h"

namespace {

const std::string kReport =
    " IF OBJECT_ID('tempdb..#Data')<>0 DROP TABLE #Data\r\n Create Table #Data( \r\n"
    "   FID  int IDENTITY (1, 1) NOT NULL , \r\n   FFrameworkNumber varchar(355),\r\n   FBankType int,  \r\n"
    "   FCreditAmt Decimal(28,10),\r\n   FSumSort smallint,\r\n   FTypeID smallint\r\n   )\r\n"
    "INSERT INTO #Data(FFrameworkNumber,FBankType,FCreditAmt,FSumSort,FTypeID)\r\n"
    "SELECT t_GR_FrameWork.FNumber AS FFrameworkNumber,t_SubMessage.FID as FBankType,"
    "t_BK_Detail.FCreditAmt AS FCreditAmt,0,1\r\nFROM t_BK_Detail\r\n"
    "INNER JOIN t_BK_Acnt ON t_BK_Detail.FAcntID=t_BK_Acnt.FItemID\r\n"
    "LEFT JOIN t_GR_FrameWork ON t_BK_Acnt.FFrameWork=t_GR_FrameWork.FFrameWorkID\r\n"
    "LEFT JOIN t_SubMessage ON t_BK_Acnt.FBankTypeID=t_SubMessage.FInterID\r\n"
    "WHERE 1=1 AND t_BK_Detail.FTransTime>='2024-01-01' \r\nAND t_BK_Detail.FTransTime<'2024-02-01' \r\n"
    "AND t_BK_Acnt.FAcntNumber IN('6222','6223','6224') \r\n\r\n"
    "UPDATE t1 SET t1.FEndBalance=t2.FBalance \r\nFROM #Data t1 INNER JOIN t_bk_balance t2 ON "
    "t1.FAcntNumber=t2.FAcntNumber\r\nWHERE Convert(char(8),t2.FDate,112)='20240131' \r\n"
    "INSERT INTO #Data(FFrameworkNumber,FBankType,FCreditAmt,FSumSort,FTypeID)\r\n"
    "SELECT FFrameworkNumber,FBankType,ISNULL(SUM(FCreditAmt),0),\r\n"
    " CASE WHEN Grouping(FBankType)=1 THEN 101 \r\n WHEN Grouping(FFrameworkNumber)=1 THEN 102 \r\n"
    " WHEN Grouping(FAcntNumber)=1 THEN 103 ELSE 0 END  \r\n,2\r\nFROM #Data\r\nWHERE FTypeID=1\r\n"
    "Group By FBankType,FFrameworkNumber,FAcntNumber with rollup\r\n"
    "DELETE FROM #Data WHERE FSumSort=103 OR FTypeID=1 \r\n"
    "UPDATE t1 SET t1.FEndBalance=t2.FEndBalance FROM #Data t1 \r\n"
    "INNER JOIN (SELECT FBankType,ISNULL(SUM(FEndBalance),0) AS FEndBalance FROM #Data WHERE FSumSort=0 GROUP "
    "BY FBankType)t2\r\nON t1.FBankType=t2.FBankType\r\nWHERE t1.FSumSort=102\r\n";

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
