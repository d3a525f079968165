// GROUP BY ... WITH ROLLUP on SQLite: the rows of every level with their aggregates, GROUPING values and
// keys (a NULL key of the data beside the NULL of a rolled-up key), HAVING on every level, the stream
// order (each group's subtotal after its rows, the grand total last), aggregates that are not made of
// their parts (AVG, DISTINCT, floating sums), and the forms a rollup is used in.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runner_database.h"

namespace tallo::engine {
namespace {

using testing_support::RunnerDatabase;

struct Case {
  const char* sql;
  const char* expected;
};

class SqliteRollup : public ::testing::Test {
 protected:
  void SetUp() override {
    db_.Run(
        "CREATE TABLE t_Sale (FRegion varchar(10) NULL, FBank int NULL, FName varchar(10) NULL, FAmt money NOT NULL, "
        "FQty int NULL, FRate decimal(28,10) NULL, FReal float NULL)\r\n"
        "INSERT INTO t_Sale VALUES ('N', 1, 'b', 10, 1, 1.5, 0.5)\r\n"
        "INSERT INTO t_Sale VALUES ('N', 1, 'A', 3, NULL, 0.25, 0.25)\r\n"
        "INSERT INTO t_Sale VALUES ('N', 2, 'c', 5, 2, NULL, NULL)\r\n"
        "INSERT INTO t_Sale VALUES ('S', 1, 'd', 7, 4, 2, 1)\r\n"
        "INSERT INTO t_Sale VALUES (NULL, 1, 'z', 1, 1, 1, 2)\r\n"
        "INSERT INTO t_Sale VALUES (NULL, NULL, NULL, 2, NULL, NULL, NULL)");
  }
  void Expect(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      try {
        EXPECT_EQ(db_.Rows(c.sql), c.expected) << c.sql;
      } catch (const tallo::Error& e) {
        ADD_FAILURE() << c.sql << "\n  raised: " << e.description();
      }
    }
  }
  RunnerDatabase db_{"rollup"};
};

TEST_F(SqliteRollup, EveryLevelCarriesItsAggregatesInStreamOrder) {
  Expect({
      {"SELECT FRegion, FBank, SUM(FAmt), COUNT(*), COUNT(FQty), MIN(FName), MAX(FName), SUM(FRate), MAX(FRate), "
       "SUM(FQty), GROUPING(FRegion), GROUPING(FBank) FROM t_Sale GROUP BY FRegion, FBank WITH ROLLUP",
       "(NULL, NULL, $2, 1, 0, NULL, NULL, NULL, NULL, NULL, u1:0, u1:0) "
       "(NULL, 1, $1, 1, 1, 'z', 'z', d:1, d:1, 1, u1:0, u1:0) "
       "(NULL, NULL, $3, 2, 1, 'z', 'z', d:1, d:1, 1, u1:0, u1:1) "
       "('N', 1, $13, 2, 1, 'A', 'b', d:1.75, d:1.5, 1, u1:0, u1:0) "
       "('N', 2, $5, 1, 1, 'c', 'c', NULL, NULL, 2, u1:0, u1:0) "
       "('N', NULL, $18, 3, 2, 'A', 'c', d:1.75, d:1.5, 3, u1:0, u1:1) "
       "('S', 1, $7, 1, 1, 'd', 'd', d:2, d:2, 4, u1:0, u1:0) "
       "('S', NULL, $7, 1, 1, 'd', 'd', d:2, d:2, 4, u1:0, u1:1) "
       "(NULL, NULL, $28, 6, 4, 'A', 'z', d:4.75, d:2, 8, u1:1, u1:1)"},
      // Expressions over keys, aggregates and GROUPING, as the report builds its row kinds.
      {"SELECT ISNULL(FRegion, '-') + ':' + CONVERT(varchar(5), COUNT(*) + 1), ISNULL(SUM(FQty), 0) * 2, "
       "CASE WHEN GROUPING(FRegion) = 1 THEN 101 WHEN GROUPING(FBank) = 1 THEN 102 ELSE 0 END "
       "FROM t_Sale WHERE FAmt > 1 GROUP BY FRegion, FBank WITH ROLLUP",
       "('-:2', 0, 0) ('-:2', 0, 102) ('N:3', 2, 0) ('N:2', 4, 0) ('N:4', 6, 102) ('S:2', 8, 0) ('S:2', 8, 102) "
       "('-:6', 14, 101)"},
      {"SELECT FRegion, SUM(FAmt) FROM t_Sale WHERE FAmt > 100 GROUP BY FRegion WITH ROLLUP", ""},
  });
}

TEST_F(SqliteRollup, HavingFiltersEveryLevel) {
  Expect({
      {"SELECT FRegion, FBank, SUM(FAmt) FROM t_Sale GROUP BY FRegion, FBank WITH ROLLUP HAVING SUM(FAmt) >= 7",
       "('N', 1, $13) ('N', NULL, $18) ('S', 1, $7) ('S', NULL, $7) (NULL, NULL, $28)"},
      {"SELECT FRegion, COUNT(*) FROM t_Sale GROUP BY FRegion, FBank WITH ROLLUP "
       "HAVING GROUPING(FBank) = 1 AND COUNT(FQty) > 1",
       "('N', 3) (NULL, 6)"},
      {"SELECT FRegion, SUM(FAmt) FROM t_Sale GROUP BY FRegion WITH ROLLUP HAVING MIN(FName) = 'a'",
       "('N', $18) (NULL, $28)"},
  });
}

// Text keys group by the collation (letter case and trailing blanks ignored); every row of the group
// counts on each level.
TEST_F(SqliteRollup, TextKeysGroupWithoutCaseOrTrailingBlanks) {
  db_.Run("INSERT INTO t_Sale VALUES ('n', 2, 'bb', 1, 1, 1, 1)\r\nINSERT INTO t_Sale VALUES ('n  ', 1, 'a0', 4, 1, 1, 1)");
  Expect({
      {"SELECT COUNT(*), SUM(FAmt), MAX(FName), GROUPING(FRegion), GROUPING(FBank) FROM t_Sale "
       "WHERE FRegion IS NOT NULL GROUP BY FRegion, FBank WITH ROLLUP",
       "(3, $17, 'b', u1:0, u1:0) (2, $6, 'c', u1:0, u1:0) (5, $23, 'c', u1:0, u1:1) (1, $7, 'd', u1:0, u1:0) "
       "(1, $7, 'd', u1:0, u1:1) (6, $30, 'd', u1:1, u1:1)"},
  });
}

// AVG, DISTINCT aggregates and floating sums are taken over the rows of each level, beside the others.
TEST_F(SqliteRollup, AggregatesNotMadeOfTheirPartsStayExact) {
  Expect({
      {"SELECT FRegion, AVG(FQty), AVG(FAmt), SUM(FAmt) FROM t_Sale GROUP BY FRegion WITH ROLLUP",
       "(NULL, 1, $1.5, $3) ('N', 1, $6, $18) ('S', 4, $7, $7) (NULL, 2, $4.6667, $28)"},
      {"SELECT FRegion, COUNT(DISTINCT FBank), COUNT(FBank) FROM t_Sale GROUP BY FRegion WITH ROLLUP",
       "(NULL, 1, 1) ('N', 2, 3) ('S', 1, 1) (NULL, 2, 5)"},
      {"SELECT FRegion, SUM(FReal) FROM t_Sale GROUP BY FRegion WITH ROLLUP",
       "(NULL, r:2) ('N', r:0.75) ('S', r:1) (NULL, r:3.75)"},
  });
}

TEST_F(SqliteRollup, UsedInOrderedQueriesSubqueriesInsertsAndUnions) {
  Expect({
      {"SELECT TOP 3 FRegion, SUM(FAmt) AS s FROM t_Sale GROUP BY FRegion WITH ROLLUP ORDER BY s DESC",
       "(NULL, $28) ('N', $18) ('S', $7)"},
      {"SELECT COUNT(*), SUM(s) FROM (SELECT FRegion, SUM(FAmt) AS s FROM t_Sale GROUP BY FRegion WITH ROLLUP) x",
       "(4, $56)"},
      {"SELECT FRegion, SUM(FAmt) FROM t_Sale WHERE FRegion = 'S' GROUP BY FRegion WITH ROLLUP "
       "UNION ALL SELECT 'x', 1",
       "('S', $7) (NULL, $7) ('x', $1)"},
  });
  // Into a working table whose identity numbers the rows in the order the rollup gives them.
  Expect({
      {"CREATE TABLE #R (FID int IDENTITY(1,1) NOT NULL, FRegion varchar(10) NULL, FAmt money NULL, FSort int NULL)\r\n"
       "INSERT INTO #R (FRegion, FAmt, FSort) SELECT FRegion, SUM(FAmt), GROUPING(FRegion) FROM t_Sale "
       "GROUP BY FRegion WITH ROLLUP\r\n"
       "SELECT FID, FRegion, FAmt, FSort FROM #R ORDER BY FID",
       "(1, NULL, $3, 0) (2, 'N', $18, 0) (3, 'S', $7, 0) (4, NULL, $28, 1)"},
  });
}

// A sum that fits in every group but not in a total fails as SQL Server's does.
TEST_F(SqliteRollup, TotalsOverflowAsTheirType) {
  db_.Run("CREATE TABLE #Big (k int NULL, v int NULL)\r\nINSERT INTO #Big VALUES (1, 2000000000)\r\n"
          "INSERT INTO #Big VALUES (2, 2000000000)");
  EXPECT_EQ(db_.Error("SELECT k, SUM(v) FROM #Big GROUP BY k WITH ROLLUP"),
            "Arithmetic overflow error converting expression to data type int.");
  EXPECT_EQ(db_.Rows("SELECT k, COUNT(*), SUM(CAST(v AS bigint)) FROM #Big GROUP BY k WITH ROLLUP"),
            "(1, 1, i8:2000000000) (2, 1, i8:2000000000) (NULL, 2, i8:4000000000)");
}

}  // namespace
}  // namespace tallo::engine
