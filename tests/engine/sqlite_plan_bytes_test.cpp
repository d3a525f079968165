// The runner's plans cost at most its plan bytes: callers sending ever new large filter texts leave the
// process's heap where it was, give or take that bound, instead of keeping each text's parse for ever.
#include <malloc.h>

#include <gtest/gtest.h>

#include <string>

#include "engine/sqlite/sqlite_batch_runner.h"
#include "runner_database.h"
#include "tsql/translation_cache.h"

namespace tallo::engine {
namespace {

size_t HeapInUse() { return mallinfo2().uordblks; }

// A filter of some 400 KB, as a screen's long selection sends it; `terms` makes each text its own.
std::string LargeFilter(int terms) {
  std::string sql = "SELECT COUNT(*) FROM t_Item WHERE FName <> 'a'";
  const std::string long_text(1000, 'x');
  for (int i = 0; i < terms; ++i) sql += " AND FName <> '" + long_text + std::to_string(i) + "'";
  return sql;
}

TEST(SqlitePlanBytes, DistinctLargeTextsDoNotAccumulate) {
  testing_support::RunnerDatabase db("plan_bytes");
  db.Run("CREATE TABLE t_Item (FName varchar(2000) NULL)");
  db.Run("INSERT INTO t_Item VALUES ('b')");
  for (int n = 0; n < 3; ++n) db.Run(LargeFilter(400 + n));  // the caches' own structures settle
  const size_t before = HeapInUse();
  constexpr int kTexts = 40;
  for (int n = 0; n < kTexts; ++n) EXPECT_EQ(db.Scalar(LargeFilter(410 + n)), "1");
  const size_t grown = HeapInUse() > before ? HeapInUse() - before : 0;
  // Unbounded, the 40 parses alone would stay: some 40 MB. Bounded: the plans' 4 MiB and the
  // translations of the 40 texts, which keep no literal.
  EXPECT_LT(grown, size_t{12} << 20) << "heap grew by " << grown << " bytes";
}

}  // namespace
}  // namespace tallo::engine
