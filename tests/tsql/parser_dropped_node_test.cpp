// A node the parser drops while it reads a text (a column default written twice replaces the first) must
// leave nothing behind that the literal numbering or the cache key would read later. The sanitizer build
// is what shows a fault here: a dropped literal read afterwards is a use after free.

#include <gtest/gtest.h>

#include <string>

#include "tsql/parser/parser.h"

namespace tallo::tsql {
namespace {

struct DroppedCase {
  const char* text;
  const char* key;
};

TEST(ParserDroppedNodes, ReplacedDefaultsLeaveNothingBehind) {
  const DroppedCase cases[] = {
      // Found by the parser's fuzz target.
      {"CREATE TABLE dbo.t (FID int DEFAULT NN10__cxxabivimal(28,10) CONSTRAINT df DEFAULT (0), CONSTRAINT pk "
       "PRIMARY KEY CLUSTERED (FID DESC))",
       "CREATE TABLE [dbo] . [t] ( [FID] INT DEFAULT NN10__CXXABIVIMAL ( 28 , 10 ) CONSTRAINT [df] DEFAULT ( "
       "0 ) , CONSTRAINT [pk] PRIMARY KEY CLUSTERED ( [FID] DESC ) )"},
      {"CREATE TABLE t (a varchar(5) DEFAULT 'x' NOT NULL DEFAULT N'y', b int DEFAULT 1 + 2 DEFAULT 3)",
       "CREATE TABLE [t] ( [a] VARCHAR ( 5 ) DEFAULT 'x' NOT NULL DEFAULT N'y' , [b] INT DEFAULT 1 + 2 DEFAULT 3 "
       ")"},
      // The dropped default's literals sit among cacheable ones of later statements.
      {"CREATE TABLE #t (a int DEFAULT 7 DEFAULT 8) INSERT INTO #t (a) VALUES (5) SELECT a FROM #t WHERE a = 'z'",
       "CREATE TABLE [#t] ( [a] INT DEFAULT 7 DEFAULT 8 ) INSERT INTO [#t] ( [a] ) VALUES ( {int} ) SELECT [a] "
       "FROM [#t] WHERE [a] = {str}"},
  };
  for (const auto& c : cases) {
    Batch b = ParseBatch(c.text);
    EXPECT_EQ(b.normalized_key, c.key) << c.text;
    EXPECT_EQ(NormalizeBatch(c.text), c.key) << c.text;
    for (size_t i = 0; i < b.literals.size(); ++i) {
      EXPECT_EQ(b.literals[i]->literal_index, static_cast<int32_t>(i)) << c.text;
    }
  }
}

// Texts that differ only in what a dropped default held keep apart: the key never merges them.
TEST(ParserDroppedNodes, DroppedValuesStayInTheKey) {
  EXPECT_NE(NormalizeBatch("CREATE TABLE t (a int DEFAULT 1 DEFAULT 3)"),
            NormalizeBatch("CREATE TABLE t (a int DEFAULT 2 DEFAULT 3)"));
}

}  // namespace
}  // namespace tallo::tsql
