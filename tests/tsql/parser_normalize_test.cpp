// The translation-cache key: texts that differ only in cacheable literals, spacing, keyword case, comments
// or name quoting share one key; texts that differ in anything the translation depends on do not.

#include <gtest/gtest.h>

#include <string>

#include "tsql/parser/parser.h"

namespace tallo::tsql {
namespace {

struct Pair {
  const char* a;
  const char* b;
};

TEST(ParserNormalize, SameShapeSameKey) {
  const Pair pairs[] = {
      {"Select FPackageID From t_BK_Payment Where FPackageID='P''1'",
       "SELECT  FPackageID\r\n  FROM t_BK_Payment WHERE FPackageID = 'other'"},
      {"Update t_BK_Payment Set FCheckerID=-5,FCheckTime=Null Where FInterID=42",
       "update t_BK_Payment set FCheckerID=-7,FCheckTime=null where FInterID=1"},
      {"SELECT [FName] FROM [t_User] WHERE \"FUserID\" = 1", "select FName from t_User where FUserID=2"},
      {"SELECT a FROM t WITH (NOLOCK) WHERE b = 1 -- trailing note", "SELECT a FROM t with (nolock) /* x */ WHERE b = 9"},
      {"SELECT a FROM t WHERE b IN ('x','y') AND c > 100.50", "SELECT a FROM t WHERE b IN ('','z''') AND c > 999.99"},
      {"SELECT 2147483647", "SELECT 0"},
      {"SELECT N'a'", "SELECT N'总计'"},
      {"SELECT 0x00", "SELECT 0xFFFF"},
      {"SELECT 1.5e3", "SELECT 2E-1"},
      {"SELECT @@rowcount", "SELECT @@ROWCOUNT"},
      {"Select IsNull(Max(x), GetDate()-5) From t", "SELECT ISNULL(MAX(x), getdate()-6) FROM t"},
      {"Select FBankType=s.FID From t s", "Select 'FBankType'=s.FID From t s"},
      {"SELECT a AS x FROM t", "SELECT a AS [x] FROM t"},
      {"UPDATE #Data SET FFrameworkName='小计' WHERE FSumSort=102",
       "UPDATE #Data SET FFrameworkName='Subtotal' WHERE FSumSort=101"},
  };
  for (const auto& p : pairs) {
    EXPECT_EQ(NormalizeBatch(p.a), NormalizeBatch(p.b)) << p.a << "\n" << p.b;
  }
}

TEST(ParserNormalize, DifferentShapeDifferentKey) {
  const Pair pairs[] = {
      {"SELECT TOP 5 a FROM t", "SELECT TOP 6 a FROM t"},
      {"SELECT CONVERT(char(8),d,112) FROM t", "SELECT CONVERT(char(8),d,120) FROM t"},
      {"SELECT CONVERT(char(8),d,112) FROM t", "SELECT CONVERT(char(10),d,112) FROM t"},
      {"SELECT a, b FROM t ORDER BY 1", "SELECT a, b FROM t ORDER BY 2"},
      {"IF OBJECT_ID('tempdb..#Data')<>0 DROP TABLE #Data", "IF OBJECT_ID('tempdb..#X')<>0 DROP TABLE #Data"},
      {"CREATE TABLE #d (a int DEFAULT 1)", "CREATE TABLE #d (a int DEFAULT 3)"},
      {"SELECT a FROM t WHERE b = 5", "SELECT a FROM t WHERE b = '5'"},
      {"SELECT a FROM t WHERE b = 'x'", "SELECT a FROM t WHERE b = N'x'"},
      {"SELECT a FROM t WHERE b = 1", "SELECT a FROM t WHERE b = NULL"},
      {"SELECT a FROM t WHERE b = 1", "SELECT a FROM t WHERE b = ?"},
      {"SELECT a FROM t WHERE b = 1", "SELECT a FROM t WHERE b = 2147483648"},
      {"SELECT a FROM t WHERE b = 1", "SELECT a FROM t WHERE b = 1.0"},
      {"SELECT a FROM t WHERE b = 1", "SELECT a FROM t WHERE b = 1e0"},
      {"SELECT 1.5", "SELECT 10.25"},
      {"SELECT 1.5", "SELECT 1.50"},
      {"SELECT a FROM t WHERE b IN (1,2)", "SELECT a FROM t WHERE b IN (1,2,3)"},
      {"SELECT a AS x FROM t", "SELECT a AS y FROM t"},
      {"SELECT a FROM t", "SELECT A FROM t"},
      {"SELECT a FROM t WHERE b = 1", "SELECT a FROM u WHERE b = 1"},
      {"SELECT a FROM t WHERE b = -1", "SELECT a FROM t WHERE b = 1"},
      {"SELECT a FROM t; SELECT b FROM t", "SELECT a FROM t SELECT b FROM t"},
      {"SELECT [a b] FROM t", "SELECT a b FROM t"},
      {"SELECT [a] FROM t", "SELECT 'a' FROM t"},
      {"SELECT 'a' FROM t", "SELECT 'a' b FROM t"},
  };
  for (const auto& p : pairs) {
    EXPECT_NE(NormalizeBatch(p.a), NormalizeBatch(p.b)) << p.a << "\n" << p.b;
  }
}

// The literal values a cached translation is run with come back in the order of the key's placeholders.
TEST(ParserNormalize, LiteralsLineUpWithPlaceholders) {
  Batch b = ParseBatch("UPDATE t SET a='x', b=5 WHERE c IN (1.5, N'y') AND d = CONVERT(char(8), e, 112)");
  ASSERT_EQ(b.literals.size(), 4u);
  EXPECT_EQ(b.literals[0]->value, "x");
  EXPECT_EQ(b.literals[1]->value, "5");
  EXPECT_EQ(b.literals[2]->value, "1.5");
  EXPECT_EQ(b.literals[3]->value, "y");
  EXPECT_EQ(b.normalized_key,
            "UPDATE [t] SET [a] = {str} , [b] = {int} WHERE [c] IN ( {dec:2,1} , {nstr} ) AND [d] = CONVERT ( "
            "CHAR ( 8 ) , [e] , 112 )");
}

TEST(ParserNormalize, ShapeTextsStayInTheKey) {
  EXPECT_EQ(NormalizeBatch("if object_id('tempdb..#D''x')<>0 drop table #D"),
            "IF OBJECT_ID ( 'tempdb..#D''x' ) <> {int} DROP TABLE [#D]");
  EXPECT_EQ(NormalizeBatch("SELECT TOP 10 PERCENT x FROM t ORDER BY 1 DESC"),
            "SELECT TOP 10 PERCENT [x] FROM [t] ORDER BY 1 DESC");
  EXPECT_EQ(NormalizeBatch("SELECT 12345678901"), "SELECT {num:11}");
}

}  // namespace
}  // namespace tallo::tsql
